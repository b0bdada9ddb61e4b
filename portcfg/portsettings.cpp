// Port-level settings: setphyportspeed, sriovenable, listvfuncs, vepaenable, fecenable,
// setpfcthrottle, setportenabled, getlinkconfig and setlinkconfig.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "iscsi/options.h"
#include "portcfg/portcfg.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace kestro;
using namespace kestro::portcfg;

namespace {

// Passed to readGrowingList as the starting entry room for the virtual-function list read by
// listvfuncs.
constexpr uint32_t kVfListRoom = 64;
// Upper bound on the link entries getlinkconfig prints, however large the count the library
// reports.
constexpr uint32_t kMaxLinkEntries = 32;

// Returns a zero-filled port configuration record, or an empty pointer when the nothrow allocation
// fails. Callers print an allocation error and return 8 in that case.
std::unique_ptr<MX_ADAPTER_PORT_CONFIG> newPortConfig()
{
    auto record = std::unique_ptr<MX_ADAPTER_PORT_CONFIG>(new (std::nothrow) MX_ADAPTER_PORT_CONFIG);
    if (record)
        std::memset(record.get(), 0, sizeof *record);
    return record;
}

// Reads the adapter port configuration, showing the library's text on failure.
MX_STATUS readPortConfig(Port& port, MX_ADAPTER_PORT_CONFIG& record)
{
    return port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_GetAdapterPortConfig(proxy, address, &record);
    });
}

// Writes one 32-bit adapter attribute through Port::call. The value is passed by address together
// with its size, so `value` must stay a uint32_t for the size to match.
MX_STATUS writeAttribute(Port& port, uint32_t attribute, uint32_t value, const Failure& failure)
{
    return port.call(failure, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetAdapterAttribute(proxy, address, attribute, &value, sizeof value);
    });
}

// The state argument of the on/off commands: exactly "0" or "1". Prints the error and
// the usage otherwise.
bool stateArgument(const InvocationRecord& record, const char* usage, uint32_t& state)
{
    // Only argc is checked before argv[1] is read, so a record with argc of 2 or more must carry a
    // valid argv[1].
    if (record.argc < 2) {
        std::printf("\nERROR: Missing argument.\n");
        std::printf("%s", usage);
        return false;
    }
    const char* word = record.argv[1];
    // Whole-string compares reject longer words, so "01", "1 " and "10" all fail here. The FEC and
    // PFC throttle handlers differ: they look only at the first character.
    if (std::strcmp(word, "0") != 0 && std::strcmp(word, "1") != 0) {
        std::printf("\nERROR: Bad argument.\n");
        std::printf("%s", usage);
        return false;
    }
    state = word[0] == '1' ? 1 : 0;
    return true;
}

// The speed text names a speed below 10Gb/s.
bool slowSpeed(const std::string& speed)
{
    std::string upper = speed;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Case is folded first, so "1Gb", "1gb" and "100Mb" all count as slow. "10Gb" and "25Gb" do
    // not, since neither contains "1GB" or "MB". The empty speed of the default mode never counts
    // as slow.
    return upper.find("1GB") != std::string::npos || upper.find("MB") != std::string::npos;
}

// The protocols of the port of `set` one of whose functions has the address (6 bytes).
void protocolsOfPort(const MX_PORTCFG_SET& set, const MX_WWN& address, bool& fcoe, bool& roce)
{
    // Both flags are cleared first, so when no port holds the address they stay false and the
    // caller goes on as if the port had no FCoE or RoCE.
    fcoe = roce = false;
    for (uint32_t p = 0; p < portCountOf(set); ++p) {
        const MX_PORTCFG_PORT& port = set.ports[p];
        bool mine = false;
        // Only the first 6 bytes of each address are compared; any bytes after them are ignored.
        for (uint32_t f = 0; f < functionCountOf(port); ++f)
            mine = mine || std::memcmp(port.functions[f].address.wwn, address.wwn, 6) == 0;
        if (!mine)
            continue;
        // Once a port is found to own the address, the protocols of every function on that port
        // count, not just the matching one.
        for (uint32_t f = 0; f < functionCountOf(port); ++f) {
            fcoe = fcoe || port.functions[f].protocol == MX_PROTO_FCOE;
            roce = roce || port.functions[f].protocol == MX_PROTO_ROCE;
        }
        // The search stops at the first port that owns the address.
        return;
    }
}

// The checks of a speed below 10Gb/s: 0 to go on, else the status to end with.
MX_STATUS checkSlowSpeed(Port& port)
{
    // Two paths. Adapters with profile management have their active and reboot port configuration
    // checked. The others are checked only through the channel-management information, and only
    // when the speed-check feature reports 1.
    uint32_t profiles = 0;
    bool profileManaged = port.feature(MX_FEATURE_PROFILE_MGMT, profiles) == MX_OK && profiles == MX_FEATURE_SUPPORTED;
    if (!profileManaged) {
        uint32_t check = 0;
        // The feature query or its value failing means no check is made, and the speed change goes
        // ahead.
        if (!(port.feature(MX_FEATURE_SPEED_CHECK, check) == MX_OK && check == 1))
            return MX_OK;
        MX_CHANNEL_MGMT_CNA_INFO info;
        std::memset(&info, 0, sizeof info);
        // A failed open or information read also lets the change go ahead, rather than ending the
        // command.
        if (port.open() != MX_OK || MX_GetChannelMgmtCNAInfo(port.proxy(), port.address(), &info) != MX_OK)
            return MX_OK;
        // The configured state is tested before the active state. When both have multichannel on,
        // the user sees the "configured with" wording.
        if (info.configuredState && info.configuredMode != MX_MC_NONE) {
            std::printf("\nERROR: The speed cannot be set to less than 10Gb/s on ports configured with");
            std::printf("\n       MultiChannel enabled.\n");
            return 4;
        }
        if (info.activeState && info.activeMode != MX_MC_NONE) {
            std::printf("\nERROR: The speed cannot be set to less than 10Gb/s on ports with");
            std::printf("\n       MultiChannel enabled.\n");
            return 4;
        }
        return MX_OK;
    }
    auto record = newPortConfig();
    if (!record) {
        std::printf("\nERROR: Unable to allocate memory for configuration data.\n");
        return 8;
    }
    // A failed read ends the command with the library's status, which Port::call has already
    // shown.
    if (MX_STATUS status = readPortConfig(port, *record); status != MX_OK)
        return status;
    bool fcoe = false, roce = false;
    // The active set is checked first, multichannel before protocols. Its messages read "on ports
    // with", while those for the reboot set read "configured with".
    if (setType(record->active) != MX_MC_NONE) {
        std::printf("\nERROR: The speed cannot be set to less than 10Gb/s on ports with MultiChannel");
        std::printf("\n       enabled.\n");
        return 4;
    }
    protocolsOfPort(record->active, port.address(), fcoe, roce);
    if (fcoe || roce) {
        // When a port has both FCoE and RoCE functions, only FCoE is named.
        std::printf(fcoe ? "\nERROR: The speed cannot be set to less than 10Gb/s on ports with FCoE"
                         : "\nERROR: The speed cannot be set to less than 10Gb/s on ports with NIC+RoCE");
        std::printf("\n       functions.\n");
        return 4;
    }
    if (setType(record->reboot) != MX_MC_NONE) {
        std::printf("\nERROR: The speed cannot be set to less than 10Gb/s on ports configured with");
        std::printf("\n       MultiChannel enabled.\n");
        return 4;
    }
    protocolsOfPort(record->reboot, port.address(), fcoe, roce);
    if (fcoe || roce) {
        std::printf("\nERROR: The speed cannot be set to less than 10Gb/s on ports configured with");
        std::printf(fcoe ? "\n       FCoE functions.\n" : "\n       NIC+RoCE functions.\n");
        return 4;
    }
    return MX_OK;
}

// Any nonzero state reads as "enabled".
const char* enabledWord(uint32_t state) { return state ? "enabled" : "disabled"; }

}  // namespace

KESTRO_HANDLER(KESTRO_SetPhyPortSpeed)
{
    if (!record)
        return 4;
    // A missing mode word becomes the empty string, which matches none of the three choices and so
    // takes the bad-mode path.
    const char* modeWord = record->argc > 1 ? record->argv[1] : "";
    uint32_t mode = 0;
    if (std::strcmp(modeWord, "0") == 0)
        mode = MX_SPEED_MODE_DEFAULT;
    else if (std::strcmp(modeWord, "1") == 0)
        mode = MX_SPEED_MODE_AUTONEG;
    else if (std::strcmp(modeWord, "2") == 0)
        mode = MX_SPEED_MODE_FORCE;
    // The mode is still 0 when the word was not exactly "0", "1" or "2", so "01" and "2x" are
    // rejected.
    if (mode == 0) {
        std::printf("\nERROR: Bad mode argument.\n");
        std::printf("%s", HELP_SET_PHY_PORT_SPEED);
        return 4;
    }
    std::string speed;
    int32_t length = -1;
    // Default mode takes no speed and leaves the length at -1. Any further arguments are ignored.
    if (mode != MX_SPEED_MODE_DEFAULT) {
        if (record->argc < 3) {
            std::printf("\nERROR: Speed argument required for Mode.\n\n");
            std::printf("%s", HELP_SET_PHY_PORT_SPEED);
            return 4;
        }
        // The speed text is cut at 255 characters.
        speed.assign(record->argv[2], strnlen(record->argv[2], 255));
        // The DAC cable length is read only in force mode, and only when a fourth argument is
        // given. Otherwise the length stays -1.
        if (mode == MX_SPEED_MODE_FORCE && record->argc > 3) {
            const char* text = record->argv[3];
            // A single leading '-' is skipped for the digit check, so the number can reach the
            // range test. For example, "-3" passes this check, parses to -3 and is rejected below,
            // and "-" alone leaves an empty number and fails here.
            const char* number = text + (text[0] == '-');
            if (*number == '\0' || std::strspn(number, "0123456789") != std::strlen(number)) {
                std::printf("\nERROR: Bad DAC cable length argument.\n\n");
                std::printf("%s", HELP_SET_PHY_PORT_SPEED);
                return 4;
            }
            // A number too large to read is out of range like any other beyond 10.
            int64_t value = 11;
            parseSigned(text, NumberBase::Decimal, -100, 100, value);
            // Worked cases: "7" gives 7 and is kept; "12" gives 12 and is rejected; "99999999999"
            // is outside -100..100, so the value keeps its preset 11 and is rejected.
            if (value < 0 || value > 10) {
                std::printf("\nERROR: DAC cable length must be between 0 and 10.\n\n");
                std::printf("%s", HELP_SET_PHY_PORT_SPEED);
                return 4;
            }
            length = static_cast<int32_t>(value);
        }
    }
    Port port(record->address);
    // The slow-speed checks run before the speed is set, and any nonzero status from them ends the
    // command without setting it.
    if (slowSpeed(speed))
        if (MX_STATUS status = checkSlowSpeed(port); status != MX_OK)
            return status;
    MX_STATUS status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetPhyPortSpeedSettings(proxy, address, speed.c_str(), mode, length);
    });
    if (status != MX_OK)
        return status;
    std::printf("Successfully changed speed settings on port.\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_SetSRIOVEnable)
{
    if (!record)
        return 4;
    uint32_t state = 0;
    // The checks run in a fixed order: OS support, then whether the state can be set, then profile
    // management. Each failed query is shown and its status returned.
    if (!stateArgument(*record, HELP_SRIOV_ENABLE, state))
        return 4;
    Port port(record->address);
    uint32_t value = 0;
    MX_STATUS status = port.feature(MX_FEATURE_OS_SRIOV, value);
    if (status != MX_OK) {
        std::printf("\nError: unable to determine if operating system supports SR-IOV.\n");
        displayRMerror(status);
        return status;
    }
    if (value == 0) {
        std::printf("\nSR-IOV not supported on this operating system. Operation disallowed.\n");
        return MX_ERR_NOT_SUPPORTED;
    }
    status = port.feature(MX_FEATURE_SRIOV_SETTABLE, value);
    if (status != MX_OK) {
        std::printf("\nError: unable to determine if SR-IOV state is settable.\n");
        displayRMerror(status);
        return status;
    }
    if (value == 0) {
        std::printf("\nSR-IOV not settable on this adapter or current adapter configuration.\n");
        return MX_ERR_NOT_SUPPORTED;
    }
    status = port.feature(MX_FEATURE_PROFILE_MGMT, value);
    if (status != MX_OK) {
        std::printf("\nError: unable to determine if adapter supports Profile Management.\n");
        displayRMerror(status);
        return status;
    }
    // Without profile management, SR-IOV is a single adapter attribute write, and no port
    // configuration is read or changed.
    if (value != MX_FEATURE_SUPPORTED) {
        status = writeAttribute(port, MX_ADAPTERATTR_SRIOV, state, Failure{nullptr});
        if (status == MX_OK)
            std::printf("\nSR-IOV successfully %s. A system reboot is required.\n", enabledWord(state));
        return status;
    }
    // Only disabling is refused while the configured profile is a NED profile, as
    // KESTRO_PM_isNedPid reports. That case returns 2.
    if (state == 0) {
        ProfileList profiles;
        ListRead read = readProfiles(port.proxy(), port.address(), profiles);
        if (!read.ok()) {
            displayRMerror(read.status);
            return read.status;
        }
        if (KESTRO_PM_isNedPid(port.proxy(), port.address(), profiles.configuredId())) {
            std::printf("\nNIC ETS Disabled profile must be deconfigured before SR-IOV can be disabled.\n");
            return 2;
        }
    }
    auto config = newPortConfig();
    if (!config) {
        std::printf("\nERROR: Unable to allocate memory for configuration data.\n");
        return 8;
    }
    if ((status = readPortConfig(port, *config)) != MX_OK)
        return status;
    // Only the reboot set is edited. The whole record read above, active set included, is then
    // written back unchanged apart from these flags.
    MX_PORTCFG_SET& next = config->reboot;
    // Multichannel types other than none and NPAR block the change before any flag is touched.
    if (setType(next) != MX_MC_NONE && setType(next) != MX_MC_NPAR) {
        std::printf("\nError: SRIOV cannot cannot be configured if multichannel is enabled.\n");
        return 4;
    }
    // A RoCE function on any port of the reboot set blocks the change, even on ports other than
    // the one addressed.
    for (uint32_t p = 0; p < portCountOf(next); ++p)
        for (uint32_t f = 0; f < functionCountOf(next.ports[p]); ++f)
            if (next.ports[p].functions[f].protocol == MX_PROTO_ROCE) {
                std::printf("\nError: If NIC+RoCE is configured, SR-IOV cannot be set.\n");
                return 4;
            }
    for (uint32_t p = 0; p < portCountOf(next); ++p) {
        MX_PORTCFG_PORT& pp = next.ports[p];
        // A port is skipped when it has no functions, when its first function is not NIC, or when
        // its own multichannel type is other than none or NPAR. Only function 0 of the remaining
        // ports gets the SR-IOV flag set or cleared.
        if (functionCountOf(pp) == 0 || pp.functions[0].protocol != MX_PROTO_NIC ||
            (pp.multichannelType != MX_MC_NONE && pp.multichannelType != MX_MC_NPAR))
            continue;
        if (state)
            pp.functions[0].flags |= MX_PCF_SRIOV;
        else
            pp.functions[0].flags &= ~MX_PCF_SRIOV;
    }
    status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetAdapterPortConfig(proxy, address, config.get());
    });
    if (status == MX_OK)
        std::printf("\nSR-IOV successfully %s in all ports. A system reboot is required.\n", enabledWord(state));
    return status;
}

KESTRO_HANDLER(KESTRO_ListVirtFuncs)
{
    if (!record)
        return 4;
    // argv[0] is required because it names the port in the heading printed below.
    if (record->argc < 1) {
        std::printf("\nERROR: Missing argument.\n");
        std::printf("%s", HELP_LIST_VFUNCS);
        return 4;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    GrowingList<MX_VFUNC_ENTRY> list(MX_VFUNC_LIST_HEADER);
    // The callback is handed the list so each read can use the list's current buffer.
    ListRead read = readGrowingList(list, kVfListRoom, [&](GrowingList<MX_VFUNC_ENTRY>& l) {
        return MX_GetVirtualFunctionList(port.proxy(), port.address(), l.buffer());
    });
    if (read.allocFailed) {
        std::printf("\nERROR: Unable to allocate memory to get virtual function addresses\n");
        return 8;
    }
    if (!read.ok()) {
        std::printf("\nERROR: %d getting virtual function addresess\n", read.status);
        displayRMerror(read.status);
        return read.status;
    }
    if (list.count() == 0) {
        std::printf("\nNo virtual functions found.\n");
        return 0;
    }
    std::printf("\nVirtual functions for %s\n", record->argv[0]);
    for (uint32_t i = 0; i < list.count(); ++i) {
        const uint8_t* mac = list[i].mac;
        std::printf("\nVirtual Func. Address : ");
        std::printf("%02x-%02x-%02x-%02x-%02x-", mac[0], mac[1], mac[2], mac[3], mac[4]);
        std::printf("%02x\n", mac[5]);
        // The WWN is zero-filled and the 6-byte MAC is copied into its front, so the properties
        // query is addressed by the virtual function's own MAC.
        MX_WWN vf{};
        std::memcpy(vf.wwn, mac, 6);
        MX_VFUNC_PROPERTIES properties;
        std::memset(&properties, 0, sizeof properties);
        // The version field is set after the zero fill so the query sees version 1.
        properties.version = 1;
        MX_STATUS s = MX_GetVirtualFunctionProperties(port.proxy(), vf, &properties);
        // A failed properties query is reported for that function alone, and the loop goes on to
        // the next one.
        if (s != MX_OK) {
            std::printf("Error %d - unable to get virtual func. properties\n", s);
            continue;
        }
        std::printf("VLAN ID               : %d\n", static_cast<int>(properties.vlanId));
        std::printf("Transmit Rate         : %s\n", fieldText(properties.transmitRate, sizeof properties.transmitRate).c_str());
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_SetVEPAEnable)
{
    if (!record)
        return 4;
    uint32_t state = 0;
    if (!stateArgument(*record, HELP_VEPA_ENABLE, state))
        return 4;
    Port port(record->address);
    uint32_t value = 0;
    // VEPA support is judged by the profile-management feature.
    MX_STATUS status = port.feature(MX_FEATURE_PROFILE_MGMT, value);
    if (status != MX_OK) {
        std::printf("\nError: unable to determine if adapter supports VEPA.\n");
        displayRMerror(status);
        return status;
    }
    if (value != MX_FEATURE_SUPPORTED) {
        std::printf("\nVEPA not supported on this adapter.\n");
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    // This multichannel check is best effort. A failed allocation, open or read makes the
    // condition false, and the VEPA write goes ahead. Only a reboot set with multichannel on
    // blocks the write.
    if (auto config = newPortConfig(); config && port.open() == MX_OK &&
                                       MX_GetAdapterPortConfig(port.proxy(), port.address(), config.get()) == MX_OK &&
                                       setType(config->reboot) != MX_MC_NONE) {
        displayRMerror(MX_ERR_MULTICHANNEL_CONFIGURED);
        return MX_ERR_MULTICHANNEL_CONFIGURED;
    }
    status = writeAttribute(port, MX_ADAPTERATTR_VEPA, state, Failure{nullptr});
    if (status == MX_OK)
        std::printf("VEPA successfully %s.\n", enabledWord(state));
    return status;
}

KESTRO_HANDLER(KESTRO_FecEnable)
{
    if (!record)
        return 4;
    // Only the first character is tested, so "1abc" enables FEC and "0x" disables it. A missing
    // argument gives '\0' and is rejected.
    char first = record->argc > 1 ? record->argv[1][0] : '\0';
    if (first != '0' && first != '1') {
        std::printf("\nERROR: Bad value for FEC enable!\n");
        std::printf("%s\n", HELP_FEC_ENABLE);
        return 1;
    }
    uint32_t state = first == '1' ? 1 : 0;
    Port port(record->address);
    MX_STATUS status = writeAttribute(port, MX_ADAPTERATTR_FEC, state, Failure{"\nERROR: Failed to set FEC."});
    if (status == MX_OK)
        std::printf("FEC has been %s.\n", enabledWord(state));
    return status;
}

KESTRO_HANDLER(KESTRO_SetPfcThrottle)
{
    if (!record)
        return 4;
    char first = record->argc > 1 ? record->argv[1][0] : '\0';
    if (first != '0' && first != '1') {
        std::printf("\nERROR: Bad value for PFC Throttle!\n");
        std::printf("%s\n", HELP_SET_PFC_THROTTLE);
        return 1;
    }
    uint32_t state = first == '1' ? 1 : 0;
    Port port(record->address);
    // The written value is not the state itself. An argument starting with '1' writes 2, and one
    // starting with '0' writes 1.
    MX_STATUS status =
        writeAttribute(port, MX_ADAPTERATTR_PFC_THROTTLE, state ? 2 : 1, Failure{"\nERROR: Failed to set PFC throttle."});
    if (status == MX_OK)
        std::printf("PFC throttle has been %s.\n", enabledWord(state));
    return status;
}

KESTRO_HANDLER(KESTRO_SetPortEnabled)
{
    if (!record)
        return 4;
    // Exactly one argument after the port is accepted. It must then pass validate_SetPortEnabled
    // and parse as a decimal 0 or 1.
    if (record->argc != 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s", HELP_SET_PORT_ENABLED);
        return 1;
    }
    if (validate_SetPortEnabled(record->argc, record->argv) != 0) {
        std::printf("\n%s\n", HELP_SET_PORT_ENABLED);
        return 1;
    }
    uint32_t state = 0;
    if (!parseU32(record->argv[1], NumberBase::Decimal, state) || state > 1) {
        std::printf("\n%s\n", HELP_SET_PORT_ENABLED);
        return 1;
    }
    Port port(record->address);
    // The library fills this value. Only 5 leads to the request to reset the HBA.
    uint8_t action = 0;
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    status = MX_SetPortEnabled(port.proxy(), port.address(), state, &action);
    if (status == MX_OK) {
        std::printf("\nKESTRO_SetPortEnabled:Success\n");
        if (action == 5)
            std::printf("Please reset the HBA to activate the new setting\n");
        return 0;
    }
    std::printf("\nERROR: KESTRO_SetPortEnabled: ");
    // A boot-enabled status gets its own advice, and every other failure gets the generic message.
    // Both are followed by the library's error text.
    if (status == MX_ERR_PORT_BOOT_ENABLED) {
        std::printf("One or more Port Functions have Boot Code enabled. ");
        std::printf("Please disable Boot Code and try again.\n");
    } else {
        std::printf("MX_SetPortEnabled() Failed.\n");
    }
    displayRMerror(status);
    return status;
}

KESTRO_HANDLER(KESTRO_GetLinkConfig)
{
    if (!record)
        return 4;
    // Allocated with nothrow and zero-filled before the query, so an allocation failure ends the
    // command with 8 and no library call is made.
    auto info = std::unique_ptr<MX_LINK_RECONFIG_INFO>(new (std::nothrow) MX_LINK_RECONFIG_INFO);
    if (!info) {
        std::printf("\nError: Unable to allocate memory for configuration data.\n");
        return 8;
    }
    std::memset(info.get(), 0, sizeof *info);
    Port port(record->address);
    MX_STATUS status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_GetPortLinkReConfigInfo(proxy, address, info.get());
    });
    if (status != MX_OK)
        return status;
    std::printf("\nActive Link ID:     %d\n", static_cast<int>(info->activeLinkId));
    std::printf("Configured Link ID: %d\n\n", static_cast<int>(info->configuredLinkId));
    std::printf("Available Link Configurations\n\n");
    std::printf("ID Description\n");
    std::printf("-- ---------------------------------\n");
    // For example, a reported count of 40 prints only the first 32 entries.
    uint32_t count = info->count < kMaxLinkEntries ? info->count : kMaxLinkEntries;
    for (uint32_t i = 0; i < count; ++i)
        std::printf("%d   %s \n", static_cast<int>(info->entries[i].linkId),
                    fieldText(info->entries[i].description, sizeof info->entries[i].description).c_str());
    return 0;
}

KESTRO_HANDLER(KESTRO_SetLinkConfig)
{
    if (!record)
        return 4;
    const char* word = record->argv[1];
    // "default" is matched without regard to case. In that case linkId stays 0 and only the flag
    // tells the library to use the default.
    uint8_t useDefault = strcasecmp(word, "default") == 0 ? 1 : 0;
    uint32_t linkId = 0;
    // Any other word must parse as a decimal unsigned number, so "2" is accepted and "two" or "2a"
    // are rejected.
    if (!useDefault && !parseU32(word, NumberBase::Decimal, linkId)) {
        std::printf("\nERROR: LinkID must be an integer value. \n\n");
        std::printf("%s", HELP_SET_LINK_CONFIG);
        return 4;
    }
    Port port(record->address);
    // Both the link ID and the default flag are passed. The library is given both even when the
    // flag makes the ID unused.
    MX_STATUS status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetPortLinkReConfigInfo(proxy, address, linkId, useDefault);
    });
    if (status != MX_OK)
        return status;
    std::printf("\nLink configuration successfully changed. \n\n%s\n%s\n%s",
                "A reboot is required to activate the new link configuration. ",
                "However, before rebooting you can run the GetAdapterPortConfig and ",
                "SetAdapterPortConfig commands to view/change the default link configuration. \n\n");
    return 0;
}
