// Channel management (multichannel): umcgetparams, cmgetparams, umcenable, cmmode,
// umcsetlpvid/cmsetlpvid, umcsetbw/cmsetbw and the withdrawn umcenablechanlink.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "portcfg/portcfg.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace kestro;
using namespace kestro::portcfg;

namespace {

// Printed by queryProfiles just before the library's own error text whenever the profile feature
// query fails.
constexpr const char* kNoFeatureQuery = "\nError: unable to query feature management.\n";
// Upper bound on the number of channels any command here reads, prints or writes, whatever count
// the adapter reports.
constexpr uint32_t kMaxChannels = 16;

// Caps the adapter's reported channel count at kMaxChannels: a count of 20 reads as 16, and a
// count of 4 stays 4. Every loop over info.channels in this file takes its bound from here, and so
// do the argument-count checks of the two set commands.
uint32_t channelCountOf(const MX_CHANNEL_MGMT_PORT_INFO& info)
{
    return info.channelCount < kMaxChannels ? info.channelCount : kMaxChannels;
}

// Column text for a channel type. Any type value outside the four known ones prints as "None".
const char* channelTypeName(uint32_t type)
{
    switch (type) {
    case MX_CHAN_NIC: return "NIC";
    case MX_CHAN_FCOE: return "FCoE";
    case MX_CHAN_ISCSI: return "iSCSI";
    case MX_CHAN_ROCE: return "NIC+RoCE";
    default: return "None";
    }
}

// NIC+RoCE counts as a NIC channel here. Both kinds show a VLAN ID in the reports and take an
// LPVID in umcsetlpvid, while FCoE and iSCSI channels show N/A and must be given 0.
bool isNicChannel(uint32_t type) { return type == MX_CHAN_NIC || type == MX_CHAN_ROCE; }

// The adapter facts every command of the family asks.
struct CmFacts {
    // Zero-initialised and filled by readCna in the commands that need it.
    MX_CHANNEL_MGMT_CNA_INFO cna{};
    bool multiMode = true;   // feature 438: a failed query counts as several modes
    bool profiles = false;   // feature 436
};

// Clears the record before the query so that any field the library leaves unset reads as zero.
// port.call is passed Failure{nullptr} and returns the library status, which the handlers then
// return as their own exit status.
MX_STATUS readCna(Port& port, MX_CHANNEL_MGMT_CNA_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_GetChannelMgmtCNAInfo(proxy, address, &info);
    });
}

// Returns false only when the feature query succeeds and reports something other than supported.
// For example, MX_OK with the supported value gives true, a failed query gives true, and MX_OK
// with any other value gives false.
bool queryMultiMode(Port& port)
{
    uint32_t value = 0;
    return !(port.feature(MX_FEATURE_CM_MULTI_MODE, value) == MX_OK && value != MX_FEATURE_SUPPORTED);
}

// Feature 436; a failed query prints the feature-management line and the library's text.
MX_STATUS queryProfiles(Port& port, bool& profiles)
{
    uint32_t value = 0;
    MX_STATUS status = port.feature(MX_FEATURE_PROFILE_MGMT, value);
    // Unlike queryMultiMode, a failed query here ends the calling command with that status after
    // printing both texts.
    if (status != MX_OK) {
        std::printf("%s", kNoFeatureQuery);
        displayRMerror(status);
        return status;
    }
    // Written only on success. On failure `profiles` keeps the caller's value, which every caller
    // initialises to false.
    profiles = value == MX_FEATURE_SUPPORTED;
    return MX_OK;
}

// Same pattern as readCna, but for this port's per-channel table.
MX_STATUS readPortInfo(Port& port, MX_CHANNEL_MGMT_PORT_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_GetChannelMgmtPortInfo(proxy, address, &info);
    });
}

// Whether the port stays after the reboot (IsPortEnabled); a failure shows the library's
// text and ends the command with its status.
MX_STATUS portStays(Port& port, bool& stays)
{
    // Starts at 1 so that stays reads true if open fails before IsPortEnabled is reached. Every
    // caller still ends on the nonzero status returned.
    uint32_t enabled = 1;
    // The port is opened to obtain the proxy and address that the free function IsPortEnabled
    // takes; that function then builds its own Port from them.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = IsPortEnabled(port.proxy(), port.address(), enabled);
    if (status != MX_OK)
        displayRMerror(status);
    stays = enabled != 0;
    return status;
}

// Prints the six bytes as two-digit lowercase hex joined by hyphens, then `after`, which the
// tables use as column padding.
void printMac(const uint8_t* mac, const char* after)
{
    std::printf("%02x-%02x-%02x-%02x-%02x-%02x%s", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], after);
}

// The warnings about NIC channels that have bandwidth but no LPVID.
void printLpvidWarnings(const MX_CHANNEL_MGMT_PORT_INFO& info, const char* line)
{
    // storage and roce are gathered over every channel, not only warned ones, because they choose
    // the closing advice text.
    bool any = false, storage = false, roce = false;
    for (uint32_t i = 0; i < channelCountOf(info); ++i) {
        const MX_CHANNEL_ENTRY& c = info.channels[i];
        storage = storage || c.type == MX_CHAN_FCOE || c.type == MX_CHAN_ISCSI;
        roce = roce || c.type == MX_CHAN_ROCE;
        // Only plain NIC channels are warned about. A NIC+RoCE channel with bandwidth and VLAN 0
        // gets no warning line, though its presence changes the advice text.
        if (c.type == MX_CHAN_NIC && c.minBandwidth != 0 && c.vlanId == 0) {
            // `line` is a printf format whose single %d takes the channel index; the callers pass
            // two slightly different wordings.
            std::printf(line, static_cast<int>(i));
            any = true;
        }
    }
    // With no warned channel the advice lines are skipped, even when storage or RoCE channels
    // exist.
    if (!any)
        return;
    std::printf(storage ? "\nYou should now assign LPVIDs for all non-storage channels on this port.\n"
                        : "\nYou should now assign LPVIDs for all channels on this port.\n");
    std::printf(roce ? "The LPVID for NIC and NIC+RoCE channels must be between 2 and 4094.\n"
                     : "The LPVID for NIC channels must be between 2 and 4094.\n");
    if (storage)
        std::printf("The LPVID for FCoE and iSCSI channels must be 0.\n");
}

// Warning format shared by umcgetparams and cmgetparams; cmsetbw passes its own wording instead.
constexpr const char* kReportWarning = "Warning: Channel %d has been allocated bandwidth, but LPVID = 0.\n";

// Summed in 64 bits so that sixteen 32-bit bandwidths cannot wrap. For example, minimums 25, 25,
// 50 and 0 give 100, which the callers accept, while 30 and 30 give 60 and trigger their warning.
uint64_t minimumSum(const MX_CHANNEL_MGMT_PORT_INFO& info)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < channelCountOf(info); ++i)
        sum += info.channels[i].minBandwidth;
    return sum;
}

// The UMC table of both reports: umcgetparams writes the MAC address and the bandwidths
// of NIC+RoCE channels its own way.
void printUmcTable(const MX_CHANNEL_MGMT_PORT_INFO& info, bool umcReport)
{
    // The %% in these headers prints a literal percent sign through printf.
    std::printf("                                           MinBW  MaxBW\n");
    std::printf("Func#  Type      MAC Address        LPVID   (%%)    (%%)\n");
    std::printf("-----  -----     -----------------  -----  -----  -----\n");
    for (uint32_t i = 0; i < channelCountOf(info); ++i) {
        const MX_CHANNEL_ENTRY& c = info.channels[i];
        std::printf("%-7d", static_cast<int>(c.pciFunction));
        std::printf("%-10s", channelTypeName(c.type));
        // Both layouts end at the same column. The UMC report puts the two spaces before the LPVID
        // field, while the CM report puts them after the MAC.
        if (umcReport) {
            printMac(c.mac, "");
            if (isNicChannel(c.type))
                std::printf("  %-7d", static_cast<int>(c.vlanId));
            else
                std::printf("  %-7s", "N/A");
        } else {
            printMac(c.mac, "  ");
            if (isNicChannel(c.type))
                std::printf("%-7d", static_cast<int>(c.vlanId));
            else
                std::printf("%-7s", "N/A");
        }
        // Only umcgetparams hides the bandwidths of NIC+RoCE channels; cmgetparams prints the
        // numbers for every type.
        if (umcReport && c.type == MX_CHAN_ROCE)
            std::printf("%-7s%-7s\n", "N/A", "N/A");
        else
            std::printf("%-7d%-7d\n", static_cast<int>(c.minBandwidth), static_cast<int>(c.maxBandwidth));
    }
}

// Picks between two hint texts: profile-managed adapters are pointed at SetAdapterPortConfig,
// others at CMMode.
void printCmHint(bool profiles, const char* cmMode, const char* sapc)
{
    std::printf("%s", profiles ? sapc : cmMode);
}

// ---- setting the mode ---------------------------------------------------------------------

// Feature 436 for the mode-setting commands: 0 to go on, else the status to end with.
MX_STATUS refuseProfileManaged(Port& port)
{
    // Used by umcenable and cmmode before they read anything else. A failed feature query ends the
    // command with that status. A profile-managed adapter ends it with
    // MX_ERR_FUNCTION_NOT_SUPPORTED after pointing at SetAdapterPortConfig.
    bool profiles = false;
    if (MX_STATUS status = queryProfiles(port, profiles); status != MX_OK)
        return status;
    if (!profiles)
        return MX_OK;
    std::printf("\nThis command is not supported on VQ14000 series adapters.\n");
    std::printf("\nUse the SetAdapterPortConfig command.\n");
    return MX_ERR_FUNCTION_NOT_SUPPORTED;
}

// A failed query and any value other than supported both count as SR-IOV off, so the enable
// commands go on when the feature cannot be read.
bool sriovEnabled(Port& port)
{
    uint32_t value = 0;
    return port.feature(MX_FEATURE_SRIOV_ENABLED, value) == MX_OK && value == MX_FEATURE_SUPPORTED;
}

// Writes the whole adapter record, so callers first read it with readCna and change only the
// configured fields.
MX_STATUS writeCna(Port& port, const MX_CHANNEL_MGMT_CNA_INFO& info)
{
    return port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetChannelMgmtCNAInfo(proxy, address, &info);
    });
}

// One word accepted by cmmode: the configured mode it selects and the capability bit the adapter
// must report for it.
struct ModeWord {
    const char* name;
    uint32_t mode;
    uint32_t capability;
};
// "vNIC2" is an alias of "SIMode": both select MX_MC_SIMODE and check the SIMode capability.
// "None" needs no capability and switches channel management off.
constexpr ModeWord kModeWords[] = {
    {"None", MX_MC_NONE, 0},
    {"UMC", MX_MC_UMC, MX_CMCAP_UMC},
    {"vNIC1", MX_MC_VNIC1, MX_CMCAP_VNIC1},
    {"SIMode", MX_MC_SIMODE, MX_CMCAP_SIMODE},
    {"vNIC2", MX_MC_SIMODE, MX_CMCAP_SIMODE},
    {"UFP", MX_MC_UFP, MX_CMCAP_UFP},
    {"NPar", MX_MC_NPAR, MX_CMCAP_NPAR},
};

// ---- bandwidths -----------------------------------------------------------------------------

void printBandwidthRules(bool npar)
{
    // cmsetbw passes npar true only when the configured mode is NPar on a multi-mode adapter. Rule
    // 3 then demands exactly 100.
    std::printf("\nERROR: Invalid input. The minimum and maximum bandwidths for each channel\nmust meet the following criteria:\n");
    std::printf("    1. The minimum bandwidth must be >= 0 and <= maximum bandwidth.\n");
    std::printf("    2. The maximum bandwidth must be >= minimum bandwidth and <= 100.\n");
    std::printf(npar ? "    3. The minimum bandwidths for all channels must add up to 100.\n"
                     : "    3. The minimum bandwidths for all channels must add up to 0 or 100.\n");
}

// A bandwidth as typed: a decimal number with an optional sign, read with overflow
// checks; anything that is no such number counts as out of range.
bool bandwidthValue(const std::string& text, uint32_t& value)
{
    // Only values from 0 to 100 pass the range test here. For example, "40" gives 40, while "-1",
    // "101" and text that parseSigned rejects all return false and leave `value` untouched.
    int64_t v = 0;
    if (!parseSigned(text.c_str(), NumberBase::Decimal, INT64_MIN / 2, INT64_MAX / 2, v) || v < 0 || v > 100)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// ---- whether a port stays after the reboot --------------------------------------------------------

namespace {

// Two addresses match when all eight bytes are equal, or when the first six are equal and the
// function's last two bytes are zero.
bool sameAddress(const MX_WWN& function, const MX_WWN& address)
{
    if (std::memcmp(function.wwn, address.wwn, sizeof address.wwn) == 0)
        return true;
    // A MAC address typed with or without its number.
    return std::memcmp(function.wwn, address.wwn, 6) == 0 && function.wwn[6] == 0 && function.wwn[7] == 0;
}

}  // namespace

// Sets enabled to 0 when the adapter's reboot configuration drops this port, using one of two
// schemes chosen by feature flags. It leaves enabled at 1 when neither flag is set or no address
// matches. A failure status is returned only when the allocation or the configuration read fails.
MX_STATUS IsPortEnabled(const MX_WWN& proxy, const MX_WWN& adapter, uint32_t& enabled)
{
    enabled = 1;
    Port port(proxy, adapter);
    uint32_t removal = 0, removalByCount = 0;
    // Each scheme counts as on only when its feature query succeeds and returns exactly 1; a
    // failed query turns that scheme off.
    bool byFunction = port.feature(MX_FEATURE_PORT_REMOVAL_MC, removal) == MX_OK && removal == 1;
    bool byCount = port.feature(MX_FEATURE_PORT_REMOVAL_COUNT, removalByCount) == MX_OK && removalByCount == 1;
    // Allocated with nothrow new, so a failed allocation returns MX_ERR_NO_MEMORY instead of
    // throwing. The unique_ptr frees the record on every return path.
    auto record = std::unique_ptr<MX_ADAPTER_PORT_CONFIG>(new (std::nothrow) MX_ADAPTER_PORT_CONFIG);
    if (!record)
        return MX_ERR_NO_MEMORY;
    std::memset(record.get(), 0, sizeof *record);
    MX_STATUS status = MX_GetAdapterPortConfig(proxy, adapter, record.get());
    if (status != MX_OK)
        return status;
    // `reboot` is the set that takes effect after restart; it is compared with `active` below.
    const MX_PORTCFG_SET& next = record->reboot;
    // Count scheme: when the reboot set has fewer ports than the active set, the port counts as
    // gone. It is kept only if a function of the first reboot port has a protocol and carries this
    // address. For example, with 2 active ports and 1 reboot port, only an address listed on
    // ports[0] keeps enabled at 1. This branch returns, so the function scheme is not consulted.
    if (byCount && portCountOf(record->active) > portCountOf(next)) {
        enabled = 0;
        if (portCountOf(next) > 0) {
            const MX_PORTCFG_PORT& first = next.ports[0];
            for (uint32_t f = 0; f < functionCountOf(first); ++f)
                if (first.functions[f].protocol != MX_PROTO_NONE && sameAddress(first.functions[f].address, adapter))
                    enabled = 1;
        }
        return MX_OK;
    }
    // Function scheme: reboot ports from index 1 on whose first function has no protocol count as
    // removed, and any of their functions matching the address turns enabled off. Port 0 is never
    // examined, and ports with no functions are skipped.
    if (byFunction)
        for (uint32_t p = 1; p < portCountOf(next); ++p) {
            const MX_PORTCFG_PORT& removed = next.ports[p];
            if (functionCountOf(removed) == 0 || removed.functions[0].protocol != MX_PROTO_NONE)
                continue;
            for (uint32_t f = 0; f < functionCountOf(removed); ++f)
                if (sameAddress(removed.functions[f].address, adapter))
                    enabled = 0;
        }
    return MX_OK;
}

// Shows the UMC or SIMode state and channel table. It exits with 4 without a record, 2 when the
// port is in another mode or will be disabled, 1 when no channels are reported, 0 otherwise, or a
// library status on a failed read.
KESTRO_HANDLER(KESTRO_UmcGetParams)
{
    if (!record)
        return 4;
    Port port(record->address);
    CmFacts f;
    // The CNA record is read first because its configured and active modes decide whether the
    // command applies at all.
    if (MX_STATUS status = readCna(port, f.cna); status != MX_OK)
        return status;
    f.multiMode = queryMultiMode(port);
    // On a multi-mode adapter the configured mode is checked, and MX_MC_NONE also passes so a
    // disabled state can still be shown. A single-mode adapter instead needs UMC to be the active
    // mode now.
    if (f.multiMode) {
        uint32_t m = f.cna.configuredMode;
        if (m != MX_MC_NONE && m != MX_MC_UMC && m != MX_MC_SIMODE && m != MX_MC_UMC2) {
            std::printf("\nERROR: This port is not currently configured for UMC or SIMode mode. This");
            std::printf("\n       command can only be used on ports configured for UMC or SIMode. Use");
            std::printf("\n       the CMGetParams command to view parameters for all channel management");
            std::printf("\n       modes.\n");
            return 2;
        }
    } else if (f.cna.activeMode != MX_MC_UMC) {
        std::printf("\nERROR: This port is not currently configured for UMC or SIMode. This command");
        std::printf("\n       can only be used on ports configured for UMC or SIMode mode. Use the");
        std::printf("\n       CMMode command to set the channel management mode.\n");
        return 2;
    }
    if (MX_STATUS status = queryProfiles(port, f.profiles); status != MX_OK)
        return status;
    uint32_t removal = 0;
    // The removal check runs only on profile-managed adapters that also report the per-function
    // removal feature. It reaches IsPortEnabled through portStays.
    if (f.profiles && port.feature(MX_FEATURE_PORT_REMOVAL_MC, removal) == MX_OK && removal == 1) {
        bool stays = true;
        if (MX_STATUS status = portStays(port, stays); status != MX_OK)
            return status;
        if (!stays) {
            std::printf("\nERROR: This port is configured to be disabled after reboot. Channel Management");
            std::printf("\nproperties are unavailable.\n");
            return 2;
        }
    }
    MX_CHANNEL_MGMT_PORT_INFO info;
    if (MX_STATUS status = readPortInfo(port, info); status != MX_OK)
        return status;
    // The label follows the SIMode capability bit rather than the configured mode, so an adapter
    // reporting that bit is always labelled SIMode.
    const char* name = (f.cna.capabilities & MX_CMCAP_SIMODE) ? "SIMode" : "UMC";
    std::printf("\nActive %s state:     %s", name, f.cna.activeState ? "Enabled" : "Disabled");
    std::printf("\nConfigured %s state: %s\n", name, f.cna.configuredState ? "Enabled" : "Disabled");
    // Compared as booleans so that any two nonzero state values count as equal.
    if ((f.cna.activeState != 0) != (f.cna.configuredState != 0))
        std::printf("\nA reboot is required to change %s state.\n", name);
    // When the state is configured off, only the state lines are printed and the command exits 0.
    if (!f.cna.configuredState)
        return 0;
    if (channelCountOf(info) == 0) {
        std::printf("\nERROR: No %s channels found.", name);
        return 1;
    }
    printUmcTable(info, true);
    std::printf("\n");
    printLpvidWarnings(info, kReportWarning);
    // The sum check accepts 0 (nothing allocated) or 100. Anything else, such as 30 plus 30, adds
    // the reallocation warning but the command still exits 0.
    uint64_t sum = minimumSum(info);
    if (sum != 0 && sum != 100) {
        std::printf("Warning: Sum of minimum bandwidths for all channels does not equal 0 or\n");
        std::printf("         100. You should reallocate the bandwidths for all channels on\n");
        std::printf("         this port.\n");
    }
    return 0;
}

// Shows the channel management mode and the channel table for whatever mode is configured. Unlike
// umcgetparams, it checks removal before reading the records, and a failed multi-mode query here
// ends the command instead of counting as multi-mode.
KESTRO_HANDLER(KESTRO_CMGetParams)
{
    if (!record)
        return 4;
    Port port(record->address);
    CmFacts f;
    // Profiles are queried first, so on a profile-managed adapter a port slated for removal is
    // refused before the CNA and port records are read.
    if (MX_STATUS status = queryProfiles(port, f.profiles); status != MX_OK)
        return status;
    if (f.profiles) {
        bool stays = true;
        if (MX_STATUS status = portStays(port, stays); status != MX_OK)
            return status;
        if (!stays) {
            std::printf("\nERROR: This port is configured to be removed after reboot. Channel Management");
            std::printf("\nproperties are unavailable.\n");
            return 2;
        }
    }
    if (MX_STATUS status = readCna(port, f.cna); status != MX_OK)
        return status;
    MX_CHANNEL_MGMT_PORT_INFO info;
    if (MX_STATUS status = readPortInfo(port, info); status != MX_OK)
        return status;
    uint32_t value = 0;
    MX_STATUS status = port.feature(MX_FEATURE_CM_MULTI_MODE, value);
    if (status != MX_OK) {
        std::printf("\nError: unable to determine if adapter supports channel management.\n");
        displayRMerror(status);
        return status;
    }
    f.multiMode = value == MX_FEATURE_SUPPORTED;
    const MX_CHANNEL_MGMT_CNA_INFO& c = f.cna;
    // A zero state prints "None" whatever the mode value; single-mode adapters always show "UMC".
    auto modeName = [&](uint32_t state, uint32_t mode) {
        if (!state)
            return "None";
        return f.multiMode ? mcTypeName(mode) : "UMC";
    };
    std::printf("\nActive mode:      %s", modeName(c.activeState, c.activeMode));
    std::printf("\nConfigured mode:  %s", modeName(c.configuredState, c.configuredMode));
    std::printf("\nAvailable modes: ");
    if (f.multiMode) {
        // Entry i names capability bit 1 << i. For example, capabilities 0x5 list "UMC, SIMode".
        // Bits beyond the array's length are not shown.
        static const char* const kCapabilityNames[] = {"UMC", "vNIC1", "SIMode", "UFP", "NPar", "UMC"};
        bool first = true;
        for (uint32_t bit = 0; bit < std::size(kCapabilityNames); ++bit)
            if (c.capabilities & (1u << bit)) {
                std::printf(first ? " %s" : ", %s", kCapabilityNames[bit]);
                first = false;
            }
    } else {
        std::printf(" UMC");
    }
    std::printf("\n\n");
    // A mode difference counts only on multi-mode adapters, since single-mode ones always display
    // UMC.
    if ((c.activeState != 0) != (c.configuredState != 0) || (f.multiMode && c.activeMode != c.configuredMode))
        std::printf("\nA reboot is required to change the Channel Management state.\n\n");
    if (!c.configuredState)
        return 0;
    uint32_t mode = c.configuredMode;
    if (channelCountOf(info) == 0) {
        std::printf("\nERROR: No channels found on this port.");
        return 1;
    }
    // Flex modes print one line and exit 0 before any table.
    if (mode == MX_MC_FLEX || mode == MX_MC_FLEXQBG) {
        std::printf("Configured channel data is not available for %s mode\n", mcTypeName(mode));
        return 0;
    }
    // Single-mode adapters use the UMC table for every mode except vNIC1 and UFP; multi-mode
    // adapters use it only for UMC, UMC2 and SIMode. Other modes, such as NPar, fall to the plain
    // table without an LPVID column.
    bool umcTable = !f.multiMode ? (mode != MX_MC_VNIC1 && mode != MX_MC_UFP)
                                 : (mode == MX_MC_UMC || mode == MX_MC_UMC2 || mode == MX_MC_SIMODE);
    // vNIC1 and UFP share one layout with an outer VLAN column and a name column; vNIC1 adds its
    // own LPVID column before them.
    if (mode == MX_MC_UFP || mode == MX_MC_VNIC1) {
        bool vnic1 = mode == MX_MC_VNIC1;
        if (vnic1) {
            std::printf("                                       Outer\n");
            std::printf("                                       VLAN  MinBW MaxBW\n");
            std::printf("Func# Type     MAC Address       LPVID ID     (%%)   (%%)  Name\n");
            std::printf("----- -----    ----------------- ----- ----- ----- ----- ----------------------\n");
        } else {
            std::printf("                                 Outer\n");
            std::printf("                                 VLAN  MinBW MaxBW\n");
            std::printf("Func# Type     MAC Address       ID     (%%)   (%%)  Name\n");
            std::printf("----- -----    ----------------- ----- ----- ----- ----------------------------\n");
        }
        for (uint32_t i = 0; i < channelCountOf(info); ++i) {
            const MX_CHANNEL_ENTRY& ch = info.channels[i];
            std::printf("%-6d", static_cast<int>(ch.pciFunction));
            std::printf("%-9s", channelTypeName(ch.type));
            printMac(ch.mac, " ");
            if (vnic1) {
                if (isNicChannel(ch.type))
                    std::printf("%-6d", static_cast<int>(ch.vnic1Lpvid));
                else
                    std::printf("%-6s", "N/A");
            }
            if (isNicChannel(ch.type))
                std::printf("%-6d", static_cast<int>(ch.vlanId));
            else
                std::printf("%-6s", "N/A");
            // The channel name goes through fieldText with the name field's full size.
            std::printf("%-6d%-6d%s\n", static_cast<int>(ch.minBandwidth), static_cast<int>(ch.maxBandwidth),
                        fieldText(ch.name, sizeof ch.name).c_str());
        }
    } else if (umcTable) {
        printUmcTable(info, false);
    } else {
        std::printf("                                    MinBW  MaxBW\n");
        std::printf("Func#  Type      MAC Address         (%%)    (%%)\n");
        std::printf("-----  -----     -----------------  -----  -----\n");
        for (uint32_t i = 0; i < channelCountOf(info); ++i) {
            const MX_CHANNEL_ENTRY& ch = info.channels[i];
            std::printf("%-7d%-10s", static_cast<int>(ch.pciFunction), channelTypeName(ch.type));
            printMac(ch.mac, "  ");
            std::printf("%-7d%-7d\n", static_cast<int>(ch.minBandwidth), static_cast<int>(ch.maxBandwidth));
        }
    }
    std::printf("\n");
    // LPVID warnings are printed only for UMC-like modes. NPar still gets the bandwidth sum check
    // below but no LPVID warnings.
    bool umcLike = !f.multiMode || mode == MX_MC_UMC || mode == MX_MC_UMC2 || mode == MX_MC_SIMODE;
    if (umcLike)
        printLpvidWarnings(info, kReportWarning);
    uint64_t sum = minimumSum(info);
    if ((umcLike || mode == MX_MC_NPAR) && sum != 0 && sum != 100) {
        std::printf("Warning: Sum of minimum bandwidths for all channels does not equal 0 or 100.\n\n");
        std::printf("You should reallocate the bandwidths for the channels on this port so that\n");
        std::printf("the sum of the minimum bandwidths equal 0 or 100.\n\n");
    }
    return 0;
}

// Enables (argument "1") or disables (argument "0") UMC or SIMode; any other argument exits 4 with
// the help text. Profile-managed adapters are refused before the argument is examined.
KESTRO_HANDLER(KESTRO_UmcEnable)
{
    if (!record)
        return 4;
    Port port(record->address);
    if (MX_STATUS status = refuseProfileManaged(port); status != MX_OK)
        return status;
    const char* word = record->argv[1];
    if (std::strcmp(word, "0") != 0 && std::strcmp(word, "1") != 0) {
        std::printf("\nERROR: Invalid state: %s\n\n", word);
        std::printf("%s", HELP_UMC_ENABLE);
        return 4;
    }
    uint32_t wanted = word[0] == '1' ? 1 : 0;
    // Checked for both requests, so a "0" is refused too while SR-IOV is on.
    if (sriovEnabled(port)) {
        std::printf("\nERROR: SR-IOV is enabled on at least one of the ports on this adapter. It must");
        std::printf("\n       be disabled on all ports before UMC or SIMode can be enabled.\n");
        return 1;
    }
    MX_CHANNEL_MGMT_CNA_INFO info;
    if (MX_STATUS status = readCna(port, info); status != MX_OK)
        return status;
    // Multi-mode adapters need the UMC or SIMode capability; single-mode adapters need UMC to be
    // active now.
    if (queryMultiMode(port)) {
        if (!(info.capabilities & (MX_CMCAP_UMC | MX_CMCAP_SIMODE))) {
            std::printf("\nERROR: UMC and SIMode are not available for this port. Use the CMGetParams");
            std::printf("\n       command to view available channel management modes and use the CMMode");
            std::printf("\n       command to enable a supported mode.\n");
            return 2;
        }
    } else if (info.activeMode != MX_MC_UMC) {
        std::printf("\nERROR: This adapter is not currently configured for UMC or SIMode mode.\n");
        return 2;
    }
    // When the adapter reports the SIMode capability, SIMode is used both in the messages and as
    // the mode written.
    bool simode = (info.capabilities & MX_CMCAP_SIMODE) != 0;
    const char* name = simode ? "SIMode" : "UMC";
    const char* done = wanted ? "enabled" : "disabled";
    // Reported as "already" only when the configured state matches and the configured mode is UMC
    // or SIMode. For example, a port configured for NPar and enabled, asked for "1", is rewritten
    // to UMC or SIMode.
    if ((info.configuredState != 0) == (wanted != 0) &&
        (info.configuredMode == MX_MC_UMC || info.configuredMode == MX_MC_SIMODE)) {
        std::printf("\n%s is already %s.\n", name, done);
        return 0;
    }
    // Disabling writes MX_MC_NONE with state 0; enabling writes state 1 with SIMode or UMC. All
    // other fields go back as read.
    info.configuredState = wanted;
    info.configuredMode = !wanted ? MX_MC_NONE : simode ? MX_MC_SIMODE : MX_MC_UMC;
    if (MX_STATUS status = writeCna(port, info); status != MX_OK)
        return status;
    std::printf("\n%s successfully %s. ", name, done);
    // The reboot notice is left out only when the active state and active mode already match the
    // request.
    bool running = (info.activeState != 0) == (wanted != 0) &&
                   (info.activeMode == MX_MC_UMC || info.activeMode == MX_MC_SIMODE);
    std::printf(running ? "\n" : "Reboot system to activate change.\n");
    return 0;
}

// Sets the configured channel management mode from a word in kModeWords. It exits with 4 for an
// unknown or unsupported word, 1 with SR-IOV on, and the library status on a failed write.
KESTRO_HANDLER(KESTRO_CMMode)
{
    if (!record)
        return 4;
    Port port(record->address);
    if (MX_STATUS status = refuseProfileManaged(port); status != MX_OK)
        return status;
    if (sriovEnabled(port)) {
        std::printf("\nERROR: SR-IOV is enabled on at least one of the ports on this adapter. It must\n");
        std::printf("       be disabled on all ports before channel management can be enabled.\n");
        return 1;
    }
    // The result matters only below, where it lets single-mode adapters choose UMC without the
    // capability bit.
    bool multiMode = queryMultiMode(port);
    MX_CHANNEL_MGMT_CNA_INFO info;
    if (MX_STATUS status = readCna(port, info); status != MX_OK)
        return status;
    const char* word = record->argv[1];
    const ModeWord* chosen = nullptr;
    for (const ModeWord& m : kModeWords)
        if (strncasecmp(word, m.name, 9) == 0 && std::strlen(m.name) == std::strlen(word))
            chosen = &m;
    if (!chosen) {
        std::printf("\nERROR: %s is not a recognized channel management mode. Use the CMGetParams", word);
        std::printf("\n       command to view the modes available for this device.\n");
        return 4;
    }
    // A mode is allowed when it is None, when the adapter reports its capability bit, or when it
    // is UMC on a single-mode adapter.
    bool allowed = chosen->mode == MX_MC_NONE || (info.capabilities & chosen->capability) != 0 ||
                   (chosen->mode == MX_MC_UMC && !multiMode);
    if (!allowed) {
        std::printf("\nERROR: %s is a valid channel management mode, but is not supported by this", chosen->name);
        std::printf("\n       device. Use the CMGetParams command to view the available modes.\n");
        return 4;
    }
    // "None" writes state 0; any other mode writes state 1.
    uint32_t state = chosen->mode != MX_MC_NONE ? 1 : 0;
    // Nothing is written when both the configured mode and the configured state already match; the
    // message names the configured mode.
    if (info.configuredMode == chosen->mode && (info.configuredState != 0) == (state != 0)) {
        std::printf("\nThe channel management mode is already set to ");
        std::printf("%s.\n", mcTypeName(info.configuredMode));
        return 0;
    }
    // The change is made in a copy, leaving `info` as it was read for the messages below.
    MX_CHANNEL_MGMT_CNA_INFO next = info;
    next.configuredMode = chosen->mode;
    next.configuredState = state;
    // Called directly rather than through port.call so that the speed error gets its own message;
    // any other failure prints the library text below.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_SetChannelMgmtCNAInfo(port.proxy(), port.address(), &next);
    if (status == MX_ERR_MC_SPEED) {
        std::printf("\nERROR: Channel management cannot be enabled on an adapters with ports running");
        std::printf("\n       at less than 10Gb/s. Please adjust port speed settings before attempting");
        std::printf("\n       to enable channel management.\n");
        return status;
    }
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    if (state) {
        std::printf("\nChannel management mode successfully set to %s.\n", mcTypeName(chosen->mode));
        // The reboot notice is skipped only when the chosen mode is already the active mode and
        // the active state is on.
        if (!(info.activeMode == chosen->mode && info.activeState != 0))
            std::printf("Reboot system to activate change.\n");
        if (chosen->mode == MX_MC_VNIC1 || chosen->mode == MX_MC_UFP) {
            std::printf("\nNOTE: Use of IBM Virtual Fabric Mode (vNIC-1) or IBM Unified Fabric Port");
            std::printf("\nMode (UFP) requires that the switch supports the respective functionality.\n");
        }
    } else {
        std::printf("\nChannel management successfully disabled%s",
                    info.activeState ? ". Reboot system to activate change.\n" : ".\n");
    }
    return 0;
}

// Sets each channel's LPVID from one argument per channel, in channel order; FCoE and iSCSI
// channels must be given "0". In vNIC1 mode the values go to the vNIC1 LPVID field instead of the
// VLAN ID.
KESTRO_HANDLER(KESTRO_UmcSetLPVID)
{
    if (!record)
        return 4;
    Port port(record->address);
    MX_CHANNEL_MGMT_CNA_INFO cna;
    if (MX_STATUS status = readCna(port, cna); status != MX_OK)
        return status;
    bool multiMode = queryMultiMode(port);
    bool profiles = false;
    if (MX_STATUS status = queryProfiles(port, profiles); status != MX_OK)
        return status;
    uint32_t mode = cna.configuredMode;
    // Multi-mode adapters check the configured mode; single-mode adapters check that UMC is the
    // active mode.
    if (multiMode) {
        if (mode != MX_MC_UMC && mode != MX_MC_SIMODE && mode != MX_MC_VNIC1 && mode != MX_MC_UMC2) {
            std::printf("\nERROR: This port is not currently configured for UMC, SIMode or vNIC1. Port");
            std::printf("\n       VLAN IDs (LPVIDs) can only be set for ports running in these modes.");
            printCmHint(profiles, "\n       Use the CMMode command to set the channel management mode.\n",
                        "\n       Use the SetAdapterPortConfig command to set the channel management mode.\n");
            return 2;
        }
    } else if (cna.activeMode != MX_MC_UMC) {
        std::printf("\nERROR: This port is not currently configured for UMC or SIMode mode. Logical");
        std::printf("\n       Port VLAN IDs (LPVIDs) can only be set for ports running in UMC or");
        std::printf("\n       SIMode mode.\n");
        return 2;
    }
    if (!cna.configuredState) {
        if (multiMode) {
            std::printf("\nERROR: %s mode must be enabled before LPVID values can be changed.",
                        (cna.capabilities & MX_CMCAP_UMC) ? "UMC" : "SIMode or vNIC1");
            printCmHint(profiles, "\n       Use the CMMode command to set the channel management mode.\n",
                        "\n       Use the SetAdapterPortConfig command to set the channel management mode.\n");
        } else {
            std::printf("\nERROR: UMC must be enabled before LPVID values can be changed.");
            printCmHint(profiles, "\n       Use the CMMode command to enable UMC.\n",
                        "\n       Use the SetAdapterPortConfig command to enable UMC.\n");
        }
        // Exit status 70 is also used by cmsetbw when channel management is configured off.
        return 70;
    }
    if (profiles) {
        bool stays = true;
        if (MX_STATUS status = portStays(port, stays); status != MX_OK)
            return status;
        if (!stays) {
            std::printf("\nERROR: This port is configured to be removed after reboot. LPVID values can");
            std::printf("\nonly be set on ports that will be available after reboot.\n");
            return 2;
        }
    }
    MX_CHANNEL_MGMT_PORT_INFO info;
    if (MX_STATUS status = readPortInfo(port, info); status != MX_OK)
        return status;
    bool vnic1 = mode == MX_MC_VNIC1;
    // vNIC1 mode writes a different field and requires a different permission flag in the port
    // record.
    uint32_t needed = vnic1 ? MX_CMPORT_VNIC1_LPVID : MX_CMPORT_LPVID;
    if (!(info.flags & needed)) {
        std::printf("\nERROR: Logical Port VLAN IDs (LPVIDs) cannot be configured for this port.\n");
        return 2;
    }
    uint32_t n = channelCountOf(info);
    // Values start at argv[1], so a port reporting 4 channels needs an argc of 5.
    if (static_cast<uint32_t>(record->argc - 1) != n) {
        std::printf("\nERROR: Invalid number of arguments. Enter Logical Port VLAN IDs (LPVIDs) for the");
        std::printf("\n       %d configurable channels on this port.\n", static_cast<int>(n));
        return 4;
    }
    // Every value is checked before any is used; values of 0 and beyond the range stay
    // apart from the valid ones without overflowing.
    std::vector<uint32_t> values(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = record->argv[i + 1];
        if (!isNicChannel(info.channels[i].type)) {
            if (std::strcmp(text, "0") != 0) {
                std::printf("\nERROR: '0' must be entered for iSCSI and FCoE channels.\n");
                return 4;
            }
            continue;
        }
        uint32_t v = 0;
        // NIC channels accept 2 to 4094, plus 0 in vNIC1 mode. For example, "1" and "4095" are
        // refused, and "0" is accepted only in vNIC1 mode.
        bool number = parseU32(text, NumberBase::Decimal, v);
        bool ok = number && ((v >= 2 && v <= 4094) || (vnic1 && v == 0));
        if (!ok) {
            if (vnic1)
                std::printf("\nERROR: Invalid LPVID: %s. The valid range is 0, %d-%d.\n\n", text, 2, 4094);
            else
                std::printf("\nERROR: Invalid LPVID: %s. The valid range is %d-%d.\n\n", text, 2, 4094);
            std::printf("%s", HELP_CM_SET_LPVID);
            return 4;
        }
        values[i] = v;
    }
    // Duplicates are sought only among nonzero NIC values, so several vNIC1 channels may all be 0.
    // Storage channels, which are always 0, take no part.
    for (uint32_t i = 0; i < n; ++i) {
        if (!isNicChannel(info.channels[i].type) || values[i] == 0)
            continue;
        for (uint32_t j = i + 1; j < n; ++j)
            if (isNicChannel(info.channels[j].type) && values[j] == values[i]) {
                std::printf(vnic1 ? "\nERROR: Duplicate LPVID entries. The non-zero LPVID entries for each channel\nmust be unique.\n\n"
                                  : "\nERROR: Duplicate LPVID entries. The LPVID for each NIC channel must be unique.\n\n");
                return 4;
            }
    }
    // Each new value is compared with the one read, so re-entering the current LPVIDs writes
    // nothing.
    bool changed = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!isNicChannel(info.channels[i].type))
            continue;
        uint32_t& field = vnic1 ? info.channels[i].vnic1Lpvid : info.channels[i].vlanId;
        changed = changed || field != values[i];
        field = values[i];
    }
    if (!changed) {
        std::printf("\nThe specified settings match the existing configuration. No changes made.\n");
        return 0;
    }
    // flags is overwritten with only the permission bit checked above before the record is written
    // back.
    info.flags = needed;
    MX_STATUS status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetChannelMgmtPortInfo(proxy, address, &info);
    });
    if (status != MX_OK)
        return status;
    std::printf("\nSuccessfully updated Logical Port VLAN IDs (LPVIDs).\n\n");
    // The reboot notice depends on the active state read at the start of the command.
    if (!cna.activeState) {
        std::printf("Channel Management is currently configured, but not yet active.\n");
        std::printf("You must reboot the system for it to become active, and for the\nLPVID changes to take effect.\n");
    }
    return 0;
}

// Sets each channel's minimum and maximum bandwidth from one "min,max" pair per channel. The
// minimums must total exactly 100 for NPar on a multi-mode adapter, and 0 or 100 otherwise.
KESTRO_HANDLER(KESTRO_CMSetBW)
{
    if (!record)
        return 4;
    Port port(record->address);
    bool multiMode = queryMultiMode(port);
    MX_CHANNEL_MGMT_CNA_INFO cna;
    if (MX_STATUS status = readCna(port, cna); status != MX_OK)
        return status;
    bool profiles = false;
    if (MX_STATUS status = queryProfiles(port, profiles); status != MX_OK)
        return status;
    uint32_t mode = cna.configuredMode;
    if (multiMode) {
        // On multi-mode adapters channel management must be configured and enabled, and vNIC1, UFP
        // and Flex modes take no bandwidths.
        if (mode == MX_MC_NONE || !cna.configuredState) {
            std::printf("\nERROR: Channel management must be enabled before the bandwidth can be");
            std::printf("\n       allocated.\n");
            return 70;
        }
        if (mode == MX_MC_VNIC1 || mode == MX_MC_UFP || mode == MX_MC_FLEX) {
            std::printf("\nERROR: Cannot set channel bandwidths for the configured channel management mode.\n");
            return 2;
        }
    } else if (!cna.configuredState) {
        std::printf("\nERROR: Channel management must be enabled before the bandwidth can be allocated.");
        printCmHint(profiles, "\n       Use the CMMode command to enable channel management.\n",
                    "\n       Use the SetAdapterPortConfig command to enable channel management.\n");
        return 70;
    }
    if (profiles) {
        bool stays = true;
        if (MX_STATUS status = portStays(port, stays); status != MX_OK)
            return status;
        if (!stays) {
            std::printf("\nERROR: This port is configured to be removed after reboot. Bandwidth values");
            std::printf("\ncan only be set on ports that will be available after reboot.\n");
            return 2;
        }
    }
    MX_CHANNEL_MGMT_PORT_INFO info;
    if (MX_STATUS status = readPortInfo(port, info); status != MX_OK)
        return status;
    if (!(info.flags & MX_CMPORT_BANDWIDTH)) {
        std::printf("\nERROR: Channel bandwidths cannot be configured for this port.\n");
        return 2;
    }
    uint32_t n = channelCountOf(info);
    if (static_cast<uint32_t>(record->argc - 1) != n) {
        std::printf("\nERROR: Invalid number of arguments. Enter Min,Max bandwidth pairs for the %d", static_cast<int>(n));
        std::printf("\n       configurable channels on this port.\n");
        return 4;
    }
    bool npar = mode == MX_MC_NPAR;
    bool invalid = false, changed = false;
    uint64_t sum = 0;
    std::vector<uint32_t> mins(n, 0), maxs(n, 0);
    for (uint32_t i = 0; i < n && !invalid; ++i) {
        std::string pair = record->argv[i + 1];
        size_t comma = pair.find(',');
        // A missing comma, or nothing before or after it, ends the command at once with the help
        // text. For example, "20,", ",50" and "30" are all refused.
        if (comma == std::string::npos || comma == 0 || comma + 1 == pair.size()) {
            std::printf("\nERROR: Invalid Min,Max bandwidth entry: %s\n", record->argv[i + 1]);
            std::printf("%s", HELP_CM_SET_BW);
            return 4;
        }
        uint32_t min = 0, max = 0;
        bool minOk = bandwidthValue(pair.substr(0, comma), min);
        bool maxOk = bandwidthValue(pair.substr(comma + 1), max);
        // In NPar mode a zero maximum is refused, with its own message, for any channel whose type
        // is nonzero. This check runs before the generic rule check.
        if (npar && maxOk && max == 0 && info.channels[i].type != 0) {
            std::printf("\nERROR: The maximum bandwidth for each channel must be greater than 0.\n");
            return 4;
        }
        // A bad number, or a minimum above the maximum, stops the loop and falls through to the
        // rules text without naming the entry. For example, "60,40" is refused this way.
        if (!minOk || !maxOk || min > max) {
            invalid = true;
            break;
        }
        sum += min;
        mins[i] = min;
        maxs[i] = max;
        changed = changed || min != info.channels[i].minBandwidth || max != info.channels[i].maxBandwidth;
    }
    // The conditional groups as (npar && multiMode) ? ... : .... For example, two NPar pairs of
    // 50,100 total 100 and pass. Pairs of 0,100 on every channel total 0 and pass only outside
    // multi-mode NPar.
    if (invalid || (npar && multiMode ? sum != 100 : (sum != 0 && sum != 100))) {
        printBandwidthRules(npar && multiMode);
        return 4;
    }
    // Nothing is written when every pair equals the values read.
    if (!changed) {
        std::printf("\nThe specified settings match the existing configuration. No changes made.\n");
        return 0;
    }
    // Every channel in range is overwritten, including those whose values did not change.
    for (uint32_t i = 0; i < n; ++i) {
        info.channels[i].minBandwidth = mins[i];
        info.channels[i].maxBandwidth = maxs[i];
    }
    // Only the bandwidth permission bit is left in flags before the write.
    info.flags = MX_CMPORT_BANDWIDTH;
    MX_STATUS status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetChannelMgmtPortInfo(proxy, address, &info);
    });
    if (status != MX_OK)
        return status;
    std::printf("\nSuccessfully updated channel minimum and maximum bandwidths.\n\n");
    if (!cna.activeState) {
        std::printf("Channel management is currently configured, but not yet active.\n");
        std::printf("You must reboot the system for channel management to become active,\n");
        std::printf("and for the bandwidth changes to take effect.\n");
    }
    // The warnings are checked against the table as just written, so a channel given bandwidth
    // here but still holding LPVID 0 is reported.
    if (mode == MX_MC_UMC || mode == MX_MC_SIMODE || !multiMode)
        printLpvidWarnings(info, "Warning: Channel %d has been allocated bandwidth, but has LPVID = 0.\n");
    return 0;
}

// Prints a pointer to CMSetBW and exits 2 without contacting the adapter.
KESTRO_HANDLER(KESTRO_UmcEnableChanLink)
{
    if (!record)
        return 4;
    std::printf("\nERROR: The UmcEnableChanLink command is no longer supported. Use the CMSetBW\n");
    std::printf("       command to set the channel link state.\n");
    return 2;
}
