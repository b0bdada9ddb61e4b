// The argument checks of the iSCSI and DCB commands, without the dispatcher in front: the
// input is a list of arguments, one per line (argument 0 is the adapter address text, as
// in the invocation record), and the first byte picks the check. The checks print their
// messages (to /dev/null here) and must neither read outside an argument nor write
// outside the records they fill, whatever the lengths and characters.
#include "cna/dcb.h"
#include "fuzz_support.h"
#include "iscsi/options.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Validator = int (*)(int, const char* const*);

// The first byte indexes this table. The 36 entries take bytes 0 to 35, and the cases below start
// right after them, so adding, removing or reordering an entry shifts which byte reaches every
// later check.
const Validator kValidators[] = {
    validate_ShowTargetPortal,      validate_ShowTarget,           validate_SetTargetProperties,
    validate_SetTPLoginProperties,  validate_TargetLogin,          validate_TargetLogout,
    validate_AddTargetPortal,       validate_RemoveTargetPortal,   validate_AddTarget,
    validate_RemoveTarget,          validate_SetTargetLoginProperties, validate_GetInitiatorProperties,
    validate_SetInitiatorProperties, validate_GetiSCSILuns,        validate_ListSessions,
    validate_GetSessionInfo,        validate_GetNetworkConfiguration, validate_SetNetworkConfiguration,
    validate_ShowiSNSServers,       validate_DiscoveriSNSServers,  validate_AddiSNSServer,
    validate_RemoveiSNSServer,      validate_CleariSNSServer,      validate_SetiSNSState,
    validate_GetQoSInfo,            validate_SetNICQoSInfo,        validate_SetiSCSIQoSInfo,
    validate_ShowARPTable,          validate_AddARPTableEntry,     validate_DelARPTableEntry,
    validate_ShowRouteTable,        validate_AddRouteTableEntry,   validate_DelRouteTableEntry,
    validate_SetPortEnabled,        validate_GetiSCSIPortStats,    validate_iSCSIPing,
};
// Follows the table, so the switch below stays aligned when entries change.
constexpr size_t kValidatorCount = sizeof kValidators / sizeof kValidators[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // At least one byte is needed for the selector; libFuzzer keeps no input for which the target
    // returns -1.
    if (size < 1 || size > 4096)
        return -1;
    // The whole byte is used, not a remainder, so bytes 40 to 255 all reach the default case.
    const size_t which = data[0];
    // Each argument a string of its own, exactly as long as it is.
    std::vector<std::string> args;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // At most 16 arguments; text after the sixteenth line is dropped. A trailing newline gives a
    // last empty argument: "a\nb\n" becomes "a", "b", "".
    for (size_t start = 0; args.size() < 16;) {
        size_t end = text.find('\n', start);
        args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // argv points into args, which must not change from here on or the pointers would dangle.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // A null entry after argc arguments, as in a program's argv.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    // The result is ignored: only memory errors count here.
    if (which < kValidatorCount) {
        kValidators[which](argc, argv.data());
        return 0;
    }
    // For example, byte 37 gives 37 - 36 = 1, the auth options.
    switch (which - kValidatorCount) {
    case 0: {
        MX_ISCSI_LOGIN_OPTIONS record;
        std::memset(&record, 0, sizeof record);
        MX_ISCSI_LOGIN_OPTIONS* changed = nullptr;
        getLoginOptions(argc, argv.data(), &changed, &record);
        // The out pointer starts null; if it is set, it may only name the record that was passed
        // in.
        if (changed && changed != &record)
            fuzz::finding("getLoginOptions points elsewhere");
        break;
    }
    case 1: {
        MX_ISCSI_AUTH record;
        std::memset(&record, 0, sizeof record);
        MX_ISCSI_AUTH* changed = nullptr;
        getAuthOptions(argc, argv.data(), &changed, &record);
        if (changed && changed != &record)
            fuzz::finding("getAuthOptions points elsewhere");
        break;
    }
    case 2: {
        MX_IPINFO info;
        std::memset(&info, 0, sizeof info);
        getIpPortInfo(argc, argv.data(), &info);
        // One flag is shared by all the calls.
        uint8_t converted = 0;
        for (int row = 0; row < 5; ++row)  // row 4 is past the table: refused
            for (const std::string& a : args)
                getIPv6Value(a.c_str(), row, &info, &converted);
        break;
    }
    case 3: {
        char value[256];
        uint8_t index = 0;
        uint32_t number = 0;
        // Each option reader is tried for several row indexes with the same arguments.
        for (int row = 0; row < 2; ++row)
            getInitOptionValue(argc, argv.data(), row, value, &index);
        for (int row = 0; row < 5; ++row)
            getLoginOptionValue(argc, argv.data(), row, &number, &index);
        for (int row = 0; row < 5; ++row)
            getNetworkOptionValue(argc, argv.data(), row, &number, &index);
        getAuthOptionValue(argc, argv.data(), 0, &number, &index);
        int at = 0;
        isValidLoginAndAuthOpts(argv.data(), argc, &at);
        uint32_t mode = 0;
        isValidDHCP(argv.data(), argc, &mode);
        isValidVLAN(argv.data(), argc, &mode);
        break;
    }
    default:
        // Each argument through the single-value checks and the DCB priority readers.
        for (const std::string& a : args) {
            isValidIP(a.c_str());
            isValidPortNumber(a.c_str());
            isValidTargetName(a.c_str());
            isValidETO(a.c_str());
            isValidTSIH(a.c_str());
            isValidISID_Qual(a.c_str());
            isValidValueRange(a.c_str(), 0, 4094);
            validate_InitName(a.c_str());
            isValidInitiatorProperties(a.c_str());
            isValidLoginOption(a.c_str());
            uint32_t method = 0;
            isValidAuthOption(a.c_str(), &method);
            // A bitmap of priorities 0 to 7 fits in 0xFF; only the invalid marker may exceed it.
            uint32_t bitmap = kestro::cna::ConvertPGPriString(a.c_str());
            if (bitmap != kestro::cna::kInvalidPriorities && bitmap > 0xFF)
                fuzz::finding("a priority list beyond priority 7");
            uint32_t priority = 0;
            if (kestro::cna::readPriority(a.c_str(), priority) && priority > 7)
                fuzz::finding("a priority above 7");
        }
        break;
    }
    return 0;
}
