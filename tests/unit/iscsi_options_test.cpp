// iSCSI options and validators, and the address text forms: pure functions, tested as
// tables of argument vectors against their message and result.
#include "iscsi/addrtext.h"
#include "iscsi/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Argument 0 of every vector below is this adapter address.
const std::string kMac = "00-90-fa-5e-10-20";
const std::string kTarget = "iqn.2001-04.com.example:storage.disk1";
// The expected messages include their leading and trailing newlines, because outputs are compared
// byte for byte.
const std::string kCount = "\nERROR: Incorrect number of parameters\n\n";
const std::string kBadName = "\nThe iSCSI Target Name length is invalid. The supported\nlength is between 11 and 223 characters.\n";
const std::string kNoPort = "\nA valid Port Number must be specified as the\nnext parameter after the IP Address.\n";
// The refused port text is echoed back after the fixed message.
std::string badPort(const std::string& p)
{
    return "\nAn invalid port number was specified after the\nIP Address.\n\nInvalid Port: " + p + "\n";
}
std::string invalidOption(const std::string& o) { return "\nInvalid option: \"" + o + "\"\n"; }

// Runs `fn` over an argument vector (argument 0 is the adapter address) and captures what
// it prints.
template <typename Fn>
int run(Fn fn, const std::vector<std::string>& args, std::string& out)
{
    // The pointers point into args, which outlives the call to fn.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // Capture starts before the call so that everything fn prints lands in out. GetCapturedStdout
    // ends the capture.
    testing::internal::CaptureStdout();
    int result = fn(static_cast<int>(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    return result;
}

// result is the validator's return value: 0 accepts and 1 refuses in every table here. out is the
// exact text it prints.
struct ValidatorCase {
    const char* what;
    IscsiValidator validator;
    std::vector<std::string> args;  // after the adapter address
    int result;
    std::string out;
};

// The adapter address is prepended, so each table lists only the arguments after it.
void check(const std::vector<ValidatorCase>& cases)
{
    for (const ValidatorCase& c : cases) {
        std::vector<std::string> args{kMac};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(run(c.validator, args, out), c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
}

}  // namespace

// Counts include argument 0. For a row with min 3, the vectors tried have 2 and max+1 entries.
// Filling the rest with "x" means only a count-first check can yield kCount.
TEST(IscsiValidators, ArgumentCountsFollowTheTable)
{
    // Each command's row: one argument fewer than its minimum and one more than its
    // maximum are refused with the count message, before any other check.
    for (const ValidArgCount& row : VALID_NUM_OF_ARGS) {
        SCOPED_TRACE(static_cast<int>(row.command));
        // min - 1 can be 0 for a command with min 1. No vector of size 0 is built, because args[0]
        // must hold the adapter.
        for (int n : {row.min - 1, row.max + 1}) {
            if (n < 1)
                continue;
            std::vector<std::string> args(static_cast<size_t>(n), "x");
            args[0] = kMac;
            std::string out;
            EXPECT_EQ(run(row.validator, args, out), 1);
            EXPECT_EQ(out, kCount);
        }
    }
    // Rows in command-number order, each with its own validator.
    for (size_t i = 0; i < ISCSI_COMMAND_COUNT; ++i)
        EXPECT_EQ(VALID_NUM_OF_ARGS[i].command, i);
    // These two rows pin the table's bounds for one long command and one command with a high
    // minimum.
    EXPECT_EQ(VALID_NUM_OF_ARGS[ISCSI_TARGET_LOGIN].max, 14);
    EXPECT_EQ(VALID_NUM_OF_ARGS[ISCSI_SET_NETWORK_CONFIGURATION].min, 3);
}

// Ports run from 1 to 65535 and are read as decimal only, so "0x10" and "123456" are refused.
// Login option names ignore case, accept a blank inside ("header digest") and have short forms
// such as HD, ID and DD. CHAP secrets must have 12 to 16 characters. Auth=2 needs four following
// arguments, while Auth=1 needs two.
TEST(IscsiValidators, PortalsAndLoginOptions)
{
    check({
        {"show all portals", validate_ShowTargetPortal, {}, 0, ""},
        {"show one portal", validate_ShowTargetPortal, {"10.1.1.2", "3260"}, 0, ""},
        {"portal address malformed", validate_ShowTargetPortal, {"10.1.1", "3260"}, 1,
         "\nInvalid format for IP Address: 10.1.1\n"},
        {"portal without port", validate_ShowTargetPortal, {"10.1.1.2"}, 1, "\nPort number must be specified.\n"},
        {"port 0", validate_ShowTargetPortal, {"10.1.1.2", "0"}, 1, badPort("0")},
        {"port 65536", validate_ShowTargetPortal, {"10.1.1.2", "65536"}, 1, badPort("65536")},
        {"port 123456", validate_ShowTargetPortal, {"10.1.1.2", "123456"}, 1, badPort("123456")},
        {"port 65535", validate_ShowTargetPortal, {"fe80::1", "65535"}, 0, ""},
        {"HD and headerdigest and a blank in the name", validate_AddTargetPortal,
         {"10.1.1.2", "3260", "HD=1", "headerdigest=0", "header digest=1", "ID=0", "dd=1"}, 0, ""},
        {"digest out of range", validate_AddTargetPortal, {"10.1.1.2", "3260", "HeaderDigest=2"}, 1,
         "\nAn invalid value was provided for the following option:\nInvalid Login Option: HeaderDigest=2\n"},
        {"digest as text", validate_AddTargetPortal, {"10.1.1.2", "3260", "HeaderDigest=yes"}, 1,
         invalidOption("HeaderDigest=yes")},
        {"word without =", validate_SetTPLoginProperties, {"10.1.1.2", "3260", "digest"}, 1, invalidOption("digest")},
        {"address last", validate_SetTPLoginProperties, {"HD=1", "10.1.1.2"}, 1, kNoPort},
        {"port after address not a number", validate_SetTPLoginProperties, {"10.1.1.2", "iscsi"}, 1, badPort("iscsi")},
        {"one-way CHAP, 12-character secret", validate_AddTargetPortal,
         {"10.1.1.2", "3260", "Auth=1", "tgtuser", "abcdefghijkl"}, 0, ""},
        {"mutual CHAP", validate_SetTPLoginProperties,
         {"10.1.1.2", "3260", "au=2", "tgtuser", "abcdefghijkl", "iniuser", "0123456789abcdef", "DD=1"}, 0, ""},
        {"11-character secret", validate_AddTargetPortal, {"10.1.1.2", "3260", "Auth=1", "tgtuser", "abcdefghijk"}, 1,
         "\nERROR: One of the provided authentication options\ncontains an invalid string length.\n"},
        {"17-character secret", validate_AddTargetPortal,
         {"10.1.1.2", "3260", "Auth=2", "t", "abcdefghijklmnopq", "i", "abcdefghijkl"}, 1,
         "\nERROR: One of the provided authentication options\ncontains an invalid string length.\n"},
        {"mutual CHAP with three arguments", validate_AddTargetPortal,
         {"10.1.1.2", "3260", "Auth=2", "t", "abcdefghijkl", "i"}, 1,
         "\nAuthentication: Invalid number of options provided.\n"},
        {"Auth out of range", validate_AddTargetPortal, {"10.1.1.2", "3260", "Auth=3"}, 1,
         "\nAn invalid Authentication value was provided.\n\nInvalid Authentication Option: Auth=3\n"},
        {"remove portal", validate_RemoveTargetPortal, {"10.1.1.2", "3260"}, 0, ""},
        {"remove portal by option", validate_RemoveTargetPortal, {"HD=1", "3260"}, 1, invalidOption("HD=1")},
        {"remove portal bad port", validate_RemoveTargetPortal, {"10.1.1.2", "0x10"}, 1, badPort("0x10")},
    });
}

// A name must have 11 to 223 characters: 10 and 224 are refused, 11 and 223 accepted. "fast" is
// neither a keyword nor a name of valid length, so it gets the name-length message. ETO accepts 0
// to 3600 or empty, but "01000" is refused by its five digits even though its value fits. A TSIH
// of 0 or with trailing text is refused, as is an ISID qualifier of 65536.
TEST(IscsiValidators, TargetsAndSessions)
{
    std::string name10(10, 'n'), name11(11, 'n'), name223(223, 'n'), name224(224, 'n');
    check({
        {"names only", validate_ShowTarget, {"QUICK"}, 0, ""},
        {"refresh and quick", validate_ShowTarget, {"Quick", "RefreshTargets"}, 0, ""},
        {"unknown word", validate_ShowTarget, {"quick", "slow"}, 1, "Invalid argument 'slow'.\n"},
        {"short word", validate_ShowTarget, {"fast"}, 1, kBadName},
        {"one target", validate_ShowTarget, {kTarget}, 0, ""},
        {"10 characters", validate_RemoveTarget, {name10}, 1, kBadName},
        {"11 characters", validate_RemoveTarget, {name11}, 0, ""},
        {"223 characters", validate_GetiSCSILuns, {name223}, 0, ""},
        {"224 characters", validate_ListSessions, {name224}, 1, kBadName},
        {"ETO", validate_SetTargetProperties, {kTarget, "3600"}, 0, ""},
        {"empty ETO", validate_SetTargetProperties, {kTarget, ""}, 0, ""},
        {"ETO too large", validate_SetTargetProperties, {kTarget, "3601"}, 1,
         "\nThe ETO value provided is invalid.\nValid range is 0-3600\n"},
        {"ETO of 5 digits", validate_SetTargetProperties, {kTarget, "01000"}, 1,
         "\nThe ETO value provided is invalid.\nValid range is 0-3600\n"},
        {"login with portal and options", validate_TargetLogin, {kTarget, "10.1.1.2", "3260", "HD=1", "Auth=0"}, 0, ""},
        {"login with bad option", validate_TargetLogin, {kTarget, "Digest=1"}, 1, invalidOption("Digest=1")},
        {"add target", validate_AddTarget, {"10.1.1.2", "3260", kTarget, "Login=0", "Boot=1"}, 0, ""},
        {"add target, short name", validate_AddTarget, {"10.1.1.2", "3260", "disk1"}, 1, kBadName},
        {"TSIH 0x1F", validate_TargetLogout, {kTarget, "0x1F"}, 0, ""},
        {"TSIH 0", validate_TargetLogout, {kTarget, "0"}, 1, "\nInvalid value specified for TSIH: \"0\"\n"},
        {"TSIH with trailing text", validate_GetSessionInfo, {kTarget, "12ab"}, 1,
         "\nInvalid value specified for TSIH: \"12ab\"\n"},
        {"ISID qualifier 0", validate_GetSessionInfo, {kTarget, "0", "10.1.1.2"}, 0, ""},
        {"ISID qualifier too large", validate_GetSessionInfo, {kTarget, "65536", "10.1.1.2"}, 1,
         "\nInvalid value specified for ISID Qualifier: \"65536\"\n"},
        {"session target address", validate_TargetLogout, {kTarget, "7", "10.1.1"}, 1,
         "\nInvalid value specified for target IP address: \"10.1.1\"\n"},
        {"target login options", validate_SetTargetLoginProperties, {kTarget, "DD=1", "Auth=1", "u", "abcdefghijkl"}, 0,
         ""},
        {"target login bad option", validate_SetTargetLoginProperties, {kTarget, "Boot"}, 1, invalidOption("Boot")},
        {"initiator name and alias", validate_SetInitiatorProperties,
         {"initiator_name=iqn.2001-04.com.example:host1", "IA=", "hd=1"}, 0, ""},
        {"alias too long", validate_SetInitiatorProperties, {"HD=0", "initiator_alias=" + std::string(32, 'a')}, 1,
         "\nInvalid string length:\n   Argument[3]: initiator_alias=" + std::string(32, 'a') + "\" \n"},
        {"empty initiator name", validate_SetInitiatorProperties, {"in="}, 1,
         "\nInvalid string length:\n   Argument[2]: in=\" \n"},
        {"initiator unknown option", validate_SetInitiatorProperties, {"name=x"}, 1, invalidOption("name=x")},
    });
}

// Network settings need VLAN_Enabled. VLAN_ID needs Priority and VLAN on, and 4095 is out of
// range. DHCP=1 takes no static address. For iSCSI QoS IOs, 4294967446 is 2^32 + 150, so a 32-bit
// reading would wrap it to 150. The refusal shows the full value is checked.
TEST(IscsiValidators, NetworkCommands)
{
    check({
        {"static address", validate_SetNetworkConfiguration,
         {"VLAN_Enabled=0", "DHCP=0", "10.1.1.5", "255.255.255.0"}, 0, ""},
        {"VLAN with DHCP", validate_SetNetworkConfiguration, {"ve=1", "vi=100", "pr=3", "dh=1"}, 0, ""},
        {"no VLAN_Enabled", validate_SetNetworkConfiguration, {"DHCP=1", "AA=1"}, 1,
         "\n\"VLAN_ENABLED=\" option missing.\n"},
        {"VLAN_ID without Priority", validate_SetNetworkConfiguration, {"VLAN_Enabled=1", "VLAN_ID=5"}, 1,
         "\nVLAN: Wrong number of options specified.\n"},
        {"VLAN_ID with VLAN off", validate_SetNetworkConfiguration, {"VLAN_Enabled=0", "VLAN_ID=5"}, 1,
         "\nVLAN: Wrong number of options specified.\n"},
        {"VLAN_ID too large", validate_SetNetworkConfiguration, {"VE=1", "VI=4095", "PR=1"}, 1,
         "\nInvalid value specified in VLAN settings.\n"},
        {"DHCP with an address", validate_SetNetworkConfiguration, {"VE=0", "DHCP=1", "10.1.1.5"}, 1,
         "\nDHCP: Wrong number of options specified.\n"},
        {"DHCP=2", validate_SetNetworkConfiguration, {"VE=0", "DHCP=2"}, 1, "\nInvalid value specified for DHCP.\n"},
        {"iSNS server", validate_AddiSNSServer, {"10.1.1.9", "3205"}, 0, ""},
        {"iSNS server address", validate_AddiSNSServer, {"isns1", "3205"}, 1,
         "\nInvalid format for IP Address: isns1\n"},
        {"iSNS server port", validate_AddiSNSServer, {"10.1.1.9", "99999"}, 1, badPort("99999")},
        {"remove iSNS server", validate_RemoveiSNSServer, {"10.1.1.300"}, 1,
         "\nInvalid format for IP Address: 10.1.1.300\n"},
        {"ping", validate_iSCSIPing, {"::1"}, 0, ""},
        {"ping name", validate_iSCSIPing, {"localhost"}, 1, "\nInvalid format for IP Address: localhost\n"},
        {"iSNS state", validate_SetiSNSState, {"1"}, 0, ""},
        {"iSNS state 2", validate_SetiSNSState, {"2"}, 1, "\nInvalid value specified for iSNS state: 2"},
        {"NIC QoS", validate_SetNICQoSInfo, {"1000"}, 0, ""},
        {"NIC QoS below 10", validate_SetNICQoSInfo, {"9"}, 1,
         "\nInvalid value specified for Maximum Bits per second: 9\n"},
        {"iSCSI QoS", validate_SetiSCSIQoSInfo, {"1280", "0"}, 0, ""},
        {"iSCSI QoS bytes", validate_SetiSCSIQoSInfo, {"1281", "0"}, 1,
         "\nInvalid value specified for Maximum Bytes per second: 1281\n"},
        {"iSCSI QoS IOs in 64 bits", validate_SetiSCSIQoSInfo, {"0", "4294967446"}, 1,
         "\nInvalid value specified for Maximum IOs per second: 4294967446\n"},
        {"ARP entry", validate_AddARPTableEntry, {"00-1b-21-0a-64-07", "10.1.1.7"}, 0, ""},
        {"ARP entry MAC", validate_AddARPTableEntry, {"00-1b-21-0a-64", "10.1.1.7"}, 1,
         "\nInvalid format for destination MAC Address: 00-1b-21-0a-64\n"},
        {"ARP entry WWPN for MAC", validate_DelARPTableEntry, {"10:00:00:90:fa:c7:11:20", "10.1.1.7"}, 1,
         "\nInvalid format for destination MAC Address: 10:00:00:90:fa:c7:11:20\n"},
        {"ARP add address", validate_AddARPTableEntry, {"00-1b-21-0a-64-07", "10.1.1"}, 1,
         "\nInvalid format for destination IP Address: 10.1.1\n"},
        {"ARP delete address", validate_DelARPTableEntry, {"00-1b-21-0a-64-07", "10.1.1"}, 1,
         "\nInvalid format for IP Address: 10.1.1\n"},
        {"route", validate_AddRouteTableEntry, {"203.0.113.0", "255.255.255.0", "10.1.1.1"}, 0, ""},
        {"route destination", validate_AddRouteTableEntry, {"203.0.113", "255.255.255.0", "10.1.1.1"}, 1,
         "\nInvalid format for IP Address: 203.0.113\n"},
        {"route mask", validate_DelRouteTableEntry, {"203.0.113.0", "/24", "10.1.1.1"}, 1,
         "\nInvalid format for Subnet Mask: /24\n"},
        {"route gateway", validate_DelRouteTableEntry, {"2001:db8::", "ffff:ffff::", "gw"}, 1,
         "\nInvalid format for Gateway: gw\n"},
        {"port state", validate_SetPortEnabled, {"0"}, 0, ""},
        {"port state on", validate_SetPortEnabled, {"on"}, 1, "\nInvalid value for \"state\" specified: on\n"},
        {"count only", validate_GetNetworkConfiguration, {}, 0, ""},
    });
}

// value starts at 9 so an unchanged output can be told apart. HD=1 is found at index 1. "Data
// Digest=0", with its blank, matches the data digest option at index 2.
TEST(IscsiOptions, LookupsByNameAndShortName)
{
    std::vector<const char*> argv = {kMac.c_str(), "HD=1", "Data Digest=0", "auth=abc", "login=1", "lo=0"};
    int argc = static_cast<int>(argv.size());
    uint32_t value = 9;
    uint8_t index = 0;
    EXPECT_EQ(getLoginOptionValue(argc, argv.data(), LOGIN_HEADER_DIGEST, &value, &index), OPTION_FOUND);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(getLoginOptionValue(argc, argv.data(), LOGIN_DATA_DIGEST, &value, &index), OPTION_FOUND);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(index, 2);
    // A text value is not a number; a name is not a prefix of another ("lo" is no short name).
    EXPECT_EQ(getAuthOptionValue(argc, argv.data(), 0, &value, &index), OPTION_NOT_FOUND);
    // The first name that fully matches wins, so index 4 ("login=1") is reported.
    EXPECT_EQ(getLoginOptionValue(argc, argv.data(), LOGIN_LOGIN, &value, &index), OPTION_FOUND);
    EXPECT_EQ(index, 4);
    char text[256];
    // The name is matched regardless of case, and the raw text after "=" is copied out.
    EXPECT_EQ(getOptionString(argc, argv.data(), "AUTH", text, &index), OPTION_FOUND);
    EXPECT_STREQ(text, "abc");
    // 7 names no login option, so the lookup fails instead of matching anything.
    EXPECT_EQ(getLoginOptionValue(argc, argv.data(), 7, &value, &index), OPTION_NOT_FOUND);

    // 0 means found. The name is also validated: "iqn.20" is too short, so the lookup returns 1
    // even though the option is present.
    std::vector<const char*> init = {kMac.c_str(), "IN=iqn.2001-04.com.example:h1", "initiator_alias=1234"};
    EXPECT_EQ(getInitOptionValue(3, init.data(), INIT_PROPS_NAME, text, &index), 0);
    EXPECT_STREQ(text, "iqn.2001-04.com.example:h1");
    EXPECT_EQ(getInitOptionValue(3, init.data(), INIT_PROPS_ALIAS, text, &index), 0);
    EXPECT_STREQ(text, "1234");
    init[1] = "in=iqn.20";
    EXPECT_EQ(getInitOptionValue(3, init.data(), INIT_PROPS_NAME, text, &index), 1);
}

// IP and port are read as decimal. "03260" is 3260, and "08" is 8 rather than an octal error. An
// option before the address is skipped. Port 0 or 65536 prints a conversion error, while "0x10", a
// missing port or a missing address returns 1 silently. The port and the four address bytes are
// checked only for successful rows.
TEST(IscsiOptions, IpAndPortAreReadAsDecimal)
{
    struct {
        std::vector<const char*> args;
        int result;
        uint16_t port;
        std::string out;
    } cases[] = {
        {{"HD=1", "10.1.1.2", "03260"}, 0, 3260, ""},
        {{"10.1.1.2", "08"}, 0, 8, ""},
        {{"10.1.1.2", "0"}, 1, 0, "\nERROR: Unbale to convert port string to value."},
        {{"10.1.1.2", "65536"}, 1, 0, "\nERROR: Unbale to convert port string to value."},
        {{"10.1.1.2", "0x10"}, 1, 0, ""},
        {{"10.1.1.2"}, 1, 0, ""},
        {{"HD=1"}, 1, 0, ""},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{kMac};
        for (const char* a : c.args)
            args.push_back(a);
        MX_IPINFO info{};
        std::string out;
        int result = run([&](int argc, const char* const* argv) { return getIpPortInfo(argc, argv, &info); }, args, out);
        EXPECT_EQ(result, c.result) << c.args.back();
        EXPECT_EQ(out, c.out) << c.args.back();
        if (result == 0) {
            EXPECT_EQ(info.port, c.port);
            EXPECT_EQ(std::memcmp(info.ip, "\x0a\x01\x01\x02", 4), 0);
        }
    }
}

TEST(IscsiOptions, LoginOptionsPointAtTheRecordOnlyWhenSomethingChanges)
{
    // The later checks show immediateData and headerDigest start at 1 in this record.
    MX_ISCSI_LOGIN_OPTIONS record{0, 1, 1, 0};
    MX_ISCSI_LOGIN_OPTIONS* changed = nullptr;
    std::vector<const char*> same = {kMac.c_str(), "ImmediateData=1", "hd=1"};
    // Both options equal what the record already holds, so changed stays null.
    EXPECT_EQ(getLoginOptions(3, same.data(), &changed, &record), 0);
    EXPECT_EQ(changed, nullptr);
    std::vector<const char*> other = {kMac.c_str(), "DataDigest=1", "hd=0"};
    EXPECT_EQ(getLoginOptions(3, other.data(), &changed, &record), 0);
    // The record is updated in place and changed points at it. immediateData, which no option
    // names, keeps its 1.
    EXPECT_EQ(changed, &record);
    EXPECT_EQ(record.immediateData, 1);
    EXPECT_EQ(record.headerDigest, 0);
    EXPECT_EQ(record.dataDigest, 1);
    // 1 for the vector with DataDigest=1, and 0 for the other even though it sets hd=1.
    EXPECT_EQ(userSetDigestToCrc(3, other.data()), 1);
    EXPECT_EQ(userSetDigestToCrc(3, same.data()), 0);
}

// method starts at 99 as a marker: a vector without Auth, and every refused vector, leave it
// there. changed starts at the record, so a null afterwards shows the function cleared it. "short"
// has 5 characters, below the 12-character minimum for secrets. A 256-character name is one past
// the 255 limit.
TEST(IscsiOptions, AuthenticationOptions)
{
    struct {
        std::vector<std::string> args;
        int result;
        uint32_t method;
        std::string out;
    } cases[] = {
        {{"HD=1"}, 0, 99, ""},
        {{"Auth=0"}, 0, 0, ""},
        {{"au=1", "tname", "abcdefghijkl"}, 0, 1, ""},
        {{"auth=2", "tname", "abcdefghijkl", "iname", "0123456789abcdef"}, 0, 2, ""},
        {{"Auth=3"}, 1, 99, "\nInvalid value specified for AuthMethod"},
        {{"Auth=1", "tname"}, 1, 99, "\nTarget CHAP Name and Target Secret must be specified.\n"},
        {{"Auth=1", "tname", "short"}, 1, 99,
         "\nCHAP Name length must not exceed 255 characters \nSecret length must be between 12 and 16 characters.\n"},
        {{"Auth=2", "t", "abcdefghijkl", "i"}, 1, 99,
         "\nTarget CHAP Name, Target Secret, Initiator CHAP Name \nand Initiator Secret must all be specified.\n"},
        {{"Auth=2", std::string(256, 't'), "abcdefghijkl", "i", "abcdefghijkl"}, 1, 99,
         "\nCHAP Name length must not exceed 255 characters and\nSecret length must be between 12 and 16 "
         "characters.\n\n"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{kMac};
        args.insert(args.end(), c.args.begin(), c.args.end());
        MX_ISCSI_AUTH record{};
        record.method = 99;
        std::strcpy(record.targetSecret, "an old secret!!");
        MX_ISCSI_AUTH* changed = &record;
        std::string out;
        int result =
            run([&](int argc, const char* const* argv) { return getAuthOptions(argc, argv, &changed, &record); }, args, out);
        EXPECT_EQ(result, c.result) << c.args[0];
        EXPECT_EQ(out, c.out) << c.args[0];
        EXPECT_EQ(record.method, c.method) << c.args[0];
        if (c.result == 0) {
            EXPECT_EQ(changed, c.method == 99 ? nullptr : &record);
        }
        if (c.method == 1) {
            EXPECT_STREQ(record.targetChapName, "tname");
            EXPECT_STREQ(record.targetSecret, "abcdefghijkl");  // nothing of the old secret is left
            EXPECT_EQ(record.hasTargetSecret, 1);
            EXPECT_EQ(record.hasInitiatorSecret, 0);
        }
        if (c.method == 2) {
            EXPECT_STREQ(record.initiatorChapName, "iname");
            EXPECT_STREQ(record.initiatorSecret, "0123456789abcdef");
            // All three presence flags must be set for mutual CHAP, so their sum is 3.
            EXPECT_EQ(record.hasInitiatorChapName + record.hasInitiatorSecret + record.hasTargetChapName, 3);
        }
    }
}

TEST(IscsiOptions, SingleValueChecks)
{
    EXPECT_EQ(isValidTSIH("0x1F"), 0);
    EXPECT_EQ(isValidTSIH("017"), 0);  // octal, as strtol reads it
    EXPECT_EQ(isValidTSIH("0"), 1);
    // Length is checked as well as value.
    EXPECT_EQ(isValidTSIH("1000000"), 1);  // 7 characters
    EXPECT_EQ(isValidISID_Qual("0"), 0);
    EXPECT_EQ(isValidISID_Qual(""), 1);
    EXPECT_EQ(isValidETO(""), 0);
    EXPECT_EQ(isValidETO("0010"), 0);
    // A negative ETO is refused even though its text is short.
    EXPECT_EQ(isValidETO("-1"), 1);
    // The bound 4294967295 itself is accepted. Leading zeros ("08") are read as decimal, and empty
    // text is refused.
    EXPECT_EQ(isValidValueRange("9999999999", 0, 4294967295u), 1);  // 10 digits, beyond 32 bits
    EXPECT_EQ(isValidValueRange("4294967295", 0, 4294967295u), 0);
    EXPECT_EQ(isValidValueRange("12345678901", 0, UINT64_MAX), 1);  // 11 digits
    EXPECT_EQ(isValidValueRange("", 0, 1), 1);
    EXPECT_EQ(isValidValueRange("08", 0, 10), 0);
    EXPECT_EQ(isValidPortNumber("03260"), 0);
    // Any nonzero result refuses the name; this one has 10 characters, one below the minimum.
    EXPECT_EQ(isValidTargetName("0123456789"), 6);
    EXPECT_EQ(isValidIP("2001:db8::1"), 0);
    // Brackets and MAC text are not IP addresses.
    EXPECT_EQ(isValidIP("[2001:db8::1]"), 1);
    EXPECT_EQ(isValidIP("00-90-fa-5e-10-20"), 1);
}

// iqn names need a four-digit year, "-", and a month from 01 to 12. eui. needs exactly 16 hex
// digits, and naa. needs 16 or 32, so 18 is refused. The prefix must be lowercase. An empty name
// fails, while a null pointer gets its own code.
TEST(IscsiOptions, InitiatorNames)
{
    struct {
        const char* name;
        int result;
    } cases[] = {
        {"iqn.2001-04.com.example:disk1", 0},
        {"iqn.2001-04", 0},
        {"iqn.01-04.com", 1},        // year
        {"iqn.2001-24.com", 1},      // month
        {"iqn.2001.04.com", 1},      // no "-" after the year
        {"iqn.20", 1},               // short: refused before its characters are read
        {"iqn.", 1},
        {"iqn.2001-04.com_ex", 1},   // "_" is not allowed
        {"eui.0123456789ABCDEF", 0},
        {"eui.0123456789ABCDEG", 1},
        {"eui.0123456789abcde", 1},
        {"naa.0123456789abcdef", 0},
        {"naa.0123456789abcdef0123456789ABCDEF", 0},
        {"naa.0123456789abcdef01", 1},
        {"IQN.2001-04.com", 1},
        {"", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(validate_InitName(c.name), c.result) << c.name;
    EXPECT_EQ(validate_InitName(nullptr), INIT_NAME_MISSING);
    // "iqn.2001-04." has 12 characters; 212 more make 224, one over the limit, and popping one
    // gives 223.
    std::string longName = "iqn.2001-04." + std::string(212, 'a');
    EXPECT_EQ(validate_InitName(longName.c_str()), 1);  // 224 characters
    longName.pop_back();
    EXPECT_EQ(validate_InitName(longName.c_str()), 0);
}

TEST(IscsiOptions, DhcpAndVlanModes)
{
    // isValidDHCP and isValidVLAN take the vector before the count, the reverse of the other calls
    // here.
    auto dhcp = [](std::vector<const char*> args, uint32_t& mode) {
        args.insert(args.begin(), kMac.c_str());
        return isValidDHCP(args.data(), static_cast<int>(args.size()), &mode);
    };
    auto vlan = [](std::vector<const char*> args, uint32_t& mode) {
        args.insert(args.begin(), kMac.c_str());
        return isValidVLAN(args.data(), static_cast<int>(args.size()), &mode);
    };
    uint32_t mode = 0;
    // DHCP off with address, mask and gateway gives mode 4. DHCP on with only an IPv6 link-local
    // option gives mode 1.
    EXPECT_EQ(dhcp({"DH=0", "10.1.1.5", "255.0.0.0", "10.1.1.1"}, mode), 0);
    EXPECT_EQ(mode, 4u);
    EXPECT_EQ(dhcp({"dhcp=1", "LL=fe80::1"}, mode), 0);
    EXPECT_EQ(mode, 1u);
    // A missing DHCP option and a non-numeric value both read as not found.
    EXPECT_EQ(dhcp({"VE=0"}, mode), OPTION_NOT_FOUND);
    EXPECT_EQ(dhcp({"DHCP=on"}, mode), OPTION_NOT_FOUND);
    // VLAN off alone gives mode 1, and VLAN on with ID and priority gives 3. Priority 8 is one
    // past the accepted 7. PR with VLAN off is a wrong count rather than out of range.
    EXPECT_EQ(vlan({"VE=0"}, mode), 0);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(vlan({"VLAN_ENABLED=1", "VLAN_ID=4094", "PRIORITY=7"}, mode), 0);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(vlan({"VE=1", "VI=5", "PR=8"}, mode), OPTION_OUT_OF_RANGE);
    EXPECT_EQ(vlan({"VE=2"}, mode), OPTION_OUT_OF_RANGE);
    EXPECT_EQ(vlan({"VE=0", "PR=1"}, mode), OPTION_WRONG_COUNT);
}

TEST(IscsiOptions, Ipv6OptionsMatchByPrefixAndConvertAfterTheEqualsSign)
{
    // converted counts the addresses stored so far and rises with each successful conversion.
    MX_IPINFO info{};
    uint8_t converted = 0;
    EXPECT_EQ(getIPv6Value("LL=fe80::1", IPV6_LL, &info, &converted), 0);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(info.flags & MX_HOSTADDR_IPV6, MX_HOSTADDR_IPV6);
    EXPECT_EQ(getIPv6Value("gw6=fe80::2", IPV6_GW6, &info, &converted), 0);
    EXPECT_EQ(converted, 2);
    // Without "=" the option names the row but nothing is converted or read past the text.
    EXPECT_EQ(getIPv6Value("RA1", IPV6_RA1, &info, &converted), 0);
    // An unparsable address after "=" is not an error, but it is not counted either.
    EXPECT_EQ(getIPv6Value("ra2=not-an-address", IPV6_RA2, &info, &converted), 0);
    EXPECT_EQ(converted, 2);
    // The name must match the row asked for: RA1 text against the RA2 row fails, and row 4 is not
    // a row.
    EXPECT_EQ(getIPv6Value("RA1=fe80::1", IPV6_RA2, &info, &converted), 1);
    EXPECT_EQ(getIPv6Value("LL=fe80::1", 4, &info, &converted), 1);
}

// Only a run of at least two zero groups is compressed. In "1:0:1:0:0:1:1:1" the single 0 stays
// and the following pair becomes "::". "0:1:2:3:4:5:6:0" has no such run and is written in full.
// IPv4 text round-trips unchanged.
TEST(IscsiAddressText, Ipv6FormsCompressTheFirstRunOfZeroGroups)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"fe80::1", "fe80::1"},
        {"2001:db8::1", "2001:db8::1"},
        {"1::1:0:0:1:1", "1::1:0:0:1:1"},
        {"1:0:1:0:0:1:1:1", "1:0:1::1:1:1"},
        {"a0b:0:0:0:0:0:0:f0", "a0b::f0"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"1:0:0:1:0:0:0:1", "1::1:0:0:0:1"},  // the first run, not the longest
        {"::", "::"},
        {"1::", "1::"},
        {"::ffff:1", "::ffff:1"},
        {"0:1:2:3:4:5:6:0", "0:1:2:3:4:5:6:0"},
        {"198.51.100.20", "198.51.100.20"},
        {"0.0.0.0", "0.0.0.0"},
    };
    for (auto& c : cases) {
        MX_IPINFO info{};
        // The port is preset to show that parsing the address leaves it alone.
        info.port = 3260;
        ASSERT_EQ(ipAddr2IpInfo(c.in, &info), 0) << c.in;
        EXPECT_EQ(info.port, 3260);
        char text[kIpTextSize];
        ASSERT_EQ(ipAddr2String(&info, text), 0);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    MX_IPINFO info{};
    // The low flag bit is preset. Parsing IPv6 text adds 0x8000 to it, and a failed parse changes
    // nothing.
    info.flags = 0x0001;
    EXPECT_EQ(ipAddr2IpInfo("fe80::1", &info), 0);
    EXPECT_EQ(info.flags, 0x8001);  // the other flag bits are kept
    EXPECT_EQ(ipAddr2IpInfo("10.1.1", &info), 1);
    EXPECT_EQ(info.flags, 0x8001);
    EXPECT_FALSE(isIpv6AddressAllZeros(&info));
    char small[8];
    // "fe80::1" is 7 characters plus the terminator, so 8 bytes fit and 7 are refused.
    EXPECT_EQ(ipAddr2String(&info, small, sizeof small), 0);
    EXPECT_EQ(ipAddr2String(&info, small, 7), 1);
}

TEST(IscsiAddressText, MacAndByteArrays)
{
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    char text[kMacTextSize];
    // MAC text is 17 characters plus the terminator, so a size of 17 is refused.
    EXPECT_EQ(MAC2String(mac, text), 0);
    EXPECT_STREQ(text, "02-11-22-33-44-55");
    EXPECT_EQ(MAC2String(mac, text, 17), 1);

    const uint8_t bytes[16] = {254, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    char out[255];
    // The bytes are written in decimal joined by the separator, and the count picks how many are
    // used.
    EXPECT_EQ(intArray2String(bytes, out, ".", 16, sizeof out), 0);
    EXPECT_STREQ(out, "254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1");
    EXPECT_EQ(intArray2String(bytes, out, ".", 4, sizeof out), 0);
    EXPECT_STREQ(out, "254.128.0.0");
    // The text is cut where it would reach the size.
    EXPECT_EQ(intArray2String(bytes, out, ".", 4, 7), 1);
    EXPECT_STREQ(out, "254.12");
    EXPECT_EQ(intArray2String(bytes, out, ".", 4, 11), 1);
    EXPECT_STREQ(out, "254.128.0.");
    EXPECT_EQ(intArray2String(bytes, out, ".", 4, 12), 0);
}
