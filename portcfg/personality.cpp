// Personalities and profiles: showpersonalities, changepersonality (by name, or on
// adapters with profile management by protocol and profile), listprofiles, setprofileid.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "portcfg/portcfg.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace kestro;
using namespace kestro::portcfg;

namespace {

constexpr const char* kNoProfileQuery = "\nError: unable to determine if adapter supports Profile Management.\n";
// Marks that no PID argument was given; changeProfileManaged keeps pid at this value when argc is
// 2, and NIC or RoCE changes then write it as the profile id.
constexpr int32_t kNoPid = -1;
// Inclusive bounds checked by KESTRO_SetProfileID, so 16 and 99 are accepted while 15 and 100 are
// refused with status 4.
constexpr long kFirstProfileId = 16;
constexpr long kLastProfileId = 99;

// Allocation uses nothrow, so a failure yields an empty pointer and callers return
// MX_ERR_OUT_OF_MEMORY instead of throwing; the record is zeroed before the adapter fills it.
std::unique_ptr<MX_ADAPTER_PORT_CONFIG> newRecord()
{
    auto record = std::unique_ptr<MX_ADAPTER_PORT_CONFIG>(new (std::nothrow) MX_ADAPTER_PORT_CONFIG);
    if (record)
        std::memset(record.get(), 0, sizeof *record);
    return record;
}

void printChangeUsage() { std::printf("%s\n", HELP_CHANGE_PERSONALITY); }

// Which personalities the adapter has and how it keeps them: features 422 and 436.
// `profiles` is set for adapters with profile management; a status other than 0 ends
// the command.
MX_STATUS personalityKind(Port& port, bool& profiles)
{
    profiles = false;
    uint32_t value = 0;
    // Only a successful query that reports 0 refuses the adapter; if this query itself fails, the
    // code goes on to the profile-management query.
    if (port.feature(MX_FEATURE_PERSONALITIES, value) == MX_OK && value == 0) {
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    MX_STATUS status = port.feature(MX_FEATURE_PROFILE_MGMT, value);
    if (status != MX_OK) {
        std::printf("%s", kNoProfileQuery);
        displayRMerror(status);
        return status;
    }
    // Any value other than MX_FEATURE_SUPPORTED, including a nonzero one, selects the name-based
    // path in the callers.
    profiles = value == MX_FEATURE_SUPPORTED;
    return MX_OK;
}

// ---- personalities of adapters with profile management ------------------------------------------

enum Personality { kNone = 0, kNic = 1, kIscsi = 2, kFcoe = 3, kRoce = 4 };

// Counts the functions of every port by protocol, then matches the mix: NIC alone gives kNic; any
// RoCE without iSCSI or FCoE gives kRoce, with or without NIC; NIC plus exactly one storage
// protocol gives kIscsi or kFcoe; any other mix, including no functions, gives kNone. Example: two
// ports each with a NIC and an FCoE function yield nic=2, fcoe=2, so kFcoe.
Personality personalityOf(const MX_PORTCFG_SET& set)
{
    // Protocol values of 5 or more are skipped rather than counted, which keeps every index inside
    // these five slots.
    unsigned count[5] = {};
    for (uint32_t p = 0; p < portCountOf(set); ++p)
        for (uint32_t f = 0; f < functionCountOf(set.ports[p]); ++f)
            if (set.ports[p].functions[f].protocol < 5)
                ++count[set.ports[p].functions[f].protocol];
    unsigned nic = count[MX_PROTO_NIC], roce = count[MX_PROTO_ROCE], iscsi = count[MX_PROTO_ISCSI],
             fcoe = count[MX_PROTO_FCOE];
    if (nic && !roce && !iscsi && !fcoe)
        return kNic;
    if (roce && !iscsi && !fcoe)
        return kRoce;
    if (nic && iscsi && !roce && !fcoe)
        return kIscsi;
    if (nic && fcoe && !roce && !iscsi)
        return kFcoe;
    return kNone;
}

// argv[0] is parsed as the adapter address and its port configuration is read once; NIC is always
// listed, the other personalities only when the record allows them, each tagged by comparing it
// with the active and reboot sets.
int32_t showProfileManaged(InvocationRecord* record, Port& port)
{
    MX_WWN address;
    if (str2HBAName(&address, record->argv[0]) != 0) {
        printInvalidAddressFormat();
        // Status 5 reports a malformed address, as in changeProfileManaged.
        return 5;
    }
    auto config = newRecord();
    if (!config)
        return MX_ERR_OUT_OF_MEMORY;
    MX_STATUS status = MX_GetAdapterPortConfig(port.proxy(), address, config.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    Personality active = personalityOf(config->active);
    Personality configured = personalityOf(config->reboot);
    // One line can carry both tags; when a set classifies as kNone, no line gets that set's tag.
    auto line = [&](const char* name, Personality which) {
        std::printf("  %s%s%s\n", name, active == which ? " (active)" : "", configured == which ? " (configured)" : "");
    };
    std::printf("\nAdapter Personalities:\n");
    line("NIC", kNic);
    if (config->adapterFlags & MX_APC_ROCE_ALLOWED)
        line("NIC+RoCE", kRoce);
    if (config->maxIscsiFunctions != 0)
        line("iSCSI", kIscsi);
    if (config->maxFcoeFunctions != 0)
        line("FCoE", kFcoe);
    if (config->reboot.profileId == kUnsupportedIscsiProfile)
        printIscsiProfileWarning();
    return 0;
}

// How many profiles of the list have a flag.
unsigned profilesWith(const MX_WWN& proxy, const MX_WWN& adapter, uint32_t flag)
{
    ProfileList list;
    // A failed read counts as zero, so the callers' "more than one" checks pass and no PID is
    // demanded.
    if (!readProfiles(proxy, adapter, list).ok())
        return 0;
    unsigned n = 0;
    for (uint32_t i = 0; i < list.count(); ++i)
        n += (list[i].flags & flag) != 0;
    return n;
}

// Returns 4, the status this file uses for rejected arguments and configurations.
int32_t refuse(const char* message)
{
    std::printf("%s", message);
    return 4;
}

// The speed check of FCoE and NIC+RoCE: no port may be configured below 10Gb/s.
MX_STATUS checkPortSpeeds(const MX_WWN& proxy, const MX_ADAPTER_PORT_CONFIG& config, const char* protocol)
{
    // Only ports present in both sets are checked, because the speed is read through the functions
    // of the active set.
    for (uint32_t p = 0; p < portCountOf(config.reboot) && p < portCountOf(config.active); ++p) {
        AttrBlock block(kPortAttributes);
        if (!block) {
            std::printf("\nERROR: KESTRO_ChangePersonalityKitefin: Unable to allocate buffer.\n");
            return MX_ERR_NO_MEMORY;
        }
        const MX_PORTCFG_PORT& running = config.active.ports[p];
        bool read = false;
        // The block is filled through the first function with a protocol whose query succeeds; if
        // no function answers, the port is skipped rather than refused.
        for (uint32_t f = 0; f < functionCountOf(running) && !read; ++f) {
            if (running.functions[f].protocol == MX_PROTO_NONE)
                continue;
            Port fn(proxy, running.functions[f].address);
            read = fn.fill(block) == MX_OK;
        }
        if (!read)
            continue;
        AttrValue speed = block.get(MX_PORTATTR_CONFIGURED_PORT_SPEED);
        if (!speed.present())
            continue;
        std::string text = speed.text();
        // A speed is refused only if the helper rejects it and its text contains "1Gb" or "Mb";
        // for example "10Gb/s" contains neither substring and passes.
        if (!isFcoeRoceSupported(text.c_str(), text.size()) &&
            (text.find("1Gb") != std::string::npos || text.find("Mb") != std::string::npos)) {
            std::printf("\nERROR: The %s protocol cannot be configured on ports running at less than", protocol);
            std::printf("\n       10Gb/s.\n");
            return 4;
        }
    }
    return MX_OK;
}

// Order matters: open, argument and PID rules, CNA info, PID validation, config read, multichannel
// rules, clearing, speed check, protocol assignment, write, then re-read; every refusal before the
// write leaves the adapter unchanged.
int32_t changeProfileManaged(InvocationRecord* record, Port& port)
{
    if (MX_STATUS status = port.open(Failure{nullptr}))
        return status;
    const MX_WWN& proxy = port.proxy();
    // Expects argv[0] as the address, argv[1] as the protocol name and an optional argv[2] as the
    // PID.
    if (record->argc < 2 || record->argc > 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        printChangeUsage();
        return 4;
    }
    int type = protocolFromName(record->argv[1]);
    // Results at or below MX_PROTO_NONE mean the name was not recognised.
    if (type <= MX_PROTO_NONE)
        return refuse("\nERROR: Invalid protocol.\n");
    int32_t pid = kNoPid;
    if (record->argc == 3) {
        long v = readDecimal(record->argv[2]);
        // readDecimal returning 0 is treated as a bad value, so PID 0 cannot be given explicitly.
        if (v == 0) {
            std::printf("\nERROR: Bad Parameter Value\n\n");
            printChangeUsage();
            return 4;
        }
        pid = static_cast<int32_t>(v);
    }
    MX_WWN address;
    if (str2HBAName(&address, record->argv[0]) != 0) {
        printInvalidAddressFormat();
        return 5;
    }

    // Storage protocols always write profile id 0 below, which is why an explicit PID is refused
    // for them.
    bool storage = type == MX_PROTO_ISCSI || type == MX_PROTO_FCOE;
    // A PID is demanded for RoCE only when more than one profile carries the RoCE flag; with zero
    // or one, pid stays kNoPid.
    if (type == MX_PROTO_ROCE && pid == kNoPid && profilesWith(proxy, address, MX_PROFILE_ROCE) > 1)
        return refuse("\nERROR: For NIC+RoCE configuration, PID must be specified.\n");
    if (storage && pid != kNoPid)
        return refuse("\nERROR: For storage configurations, PID must not be specified.\n");
    if (type == MX_PROTO_NIC && pid == kNoPid && profilesWith(proxy, address, MX_PROFILE_NIC_ONLY) > 1)
        return refuse("\nERROR: For NIC-Only configuration, PID must be specified.\n");

    MX_CHANNEL_MGMT_CNA_INFO cna;
    std::memset(&cna, 0, sizeof cna);
    MX_STATUS status = MX_GetChannelMgmtCNAInfo(proxy, address, &cna);
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    // A given PID must be confirmed by the helper returning exactly 1; any other result refuses
    // it.
    if (type == MX_PROTO_ROCE && pid != kNoPid && KESTRO_PM_isValidRocePid(proxy, address, pid) != 1)
        return refuse("\nERROR: Invalid PID. Does not support RoCE.\n");
    if (type == MX_PROTO_NIC && pid != kNoPid && KESTRO_PM_isValidNicOnlyPid(proxy, address, pid) != 1)
        return refuse("\nERROR: Invalid PID. Does not support NIC-only.\n");

    auto config = newRecord();
    if (!config)
        return MX_ERR_OUT_OF_MEMORY;
    status = MX_GetAdapterPortConfig(proxy, address, config.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    MX_PORTCFG_SET& next = config->reboot;
    uint32_t mcType = setType(next);
    // On an NPAR-capable adapter that is not in NPAR mode, iSCSI and FCoE are refused.
    if ((cna.capabilities & MX_CMCAP_NPAR) && mcType != MX_MC_NPAR && storage)
        return refuse("\nERROR: iSCSI and FCoE protocols cannot be selected when NPAR is disabled on an NPAR capable "
                      "adapter.\n");
    if (mcType != MX_MC_NONE && type == MX_PROTO_ROCE)
        return refuse("\nERROR: The NIC+RoCE protocol is not supported when MultiChannel is enabled.\n");

    // Clears the reboot set's protocols for as many functions per port as the active set has;
    // ports absent from the active set keep theirs.
    for (uint32_t p = 0; p < portCountOf(next); ++p) {
        uint32_t functions = p < portCountOf(config->active) ? functionCountOf(config->active.ports[p]) : 0;
        for (uint32_t f = 0; f < functions; ++f)
            next.ports[p].functions[f].protocol = MX_PROTO_NONE;
    }
    // Runs after the reboot set is cleared in memory but before any write, so a slow port refuses
    // without changing the adapter.
    if (type == MX_PROTO_FCOE || type == MX_PROTO_ROCE) {
        status = checkPortSpeeds(proxy, *config, type == MX_PROTO_FCOE ? "FCoE" : "NIC+RoCE");
        if (status != MX_OK)
            return status;
    }

    // NIC and RoCE write the given PID or kNoPid as the profile id.
    next.profileId = storage ? 0 : pid;
    for (uint32_t p = 0; p < portCountOf(next); ++p) {
        MX_PORTCFG_FUNCTION* fn = next.ports[p].functions;
        // Without multichannel, FCoE on each port becomes NIC on function 0 and FCoE on function
        // 1, while NIC or RoCE uses only function 0. With multichannel, NIC fills every function,
        // and storage puts its protocol on function 1 with NIC on 0, 2 and 3; RoCE never reaches
        // that branch because it was refused above.
        if (mcType == MX_MC_NONE) {
            fn[0].protocol = storage ? uint32_t(MX_PROTO_NIC) : static_cast<uint32_t>(type);
            if (storage)
                fn[1].protocol = static_cast<uint32_t>(type);
        } else if (type == MX_PROTO_NIC) {
            for (uint32_t f = 0; f < functionCountOf(next.ports[p]); ++f)
                fn[f].protocol = MX_PROTO_NIC;
        } else {
            fn[0].protocol = MX_PROTO_NIC;
            fn[1].protocol = static_cast<uint32_t>(type);
            fn[2].protocol = MX_PROTO_NIC;
            fn[3].protocol = MX_PROTO_NIC;
        }
    }

    // The whole record is written back, including every field read above that this code did not
    // change.
    status = MX_SetAdapterPortConfig(proxy, address, config.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    std::printf("\nAdapter configuration successfully set to new configuration.\n");
    auto after = newRecord();
    if (!after)
        return MX_ERR_OUT_OF_MEMORY;
    // A fresh read reports rebootPending as the adapter sees it after the write.
    status = MX_GetAdapterPortConfig(proxy, address, after.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    if (after->rebootPending)
        std::printf("\nSystem reboot required to activate it.\n");
    // Runs only for a nonzero version with an NPAR reboot set, and its result does not change the
    // returned status.
    if (after->version != 0 && setType(after->reboot) == MX_MC_NPAR)
        KESTRO_SAPC_InitializeMultiChannelSettings(proxy, *after);
    return MX_OK;
}

}  // namespace

KESTRO_HANDLER(KESTRO_ShowAdptrPersonalities)
{
    if (!record)
        return 4;
    Port port(record->address);
    bool profiles = false;
    // A nonzero status from personalityKind has already been printed there, so it is returned as
    // is.
    if (MX_STATUS status = personalityKind(port, profiles))
        return status;
    if (profiles)
        return showProfileManaged(record, port);

    PersonalityList list;
    ListRead read = readPersonalities(port.proxy(), port.address(), list);
    // Allocation failure returns without printing a message.
    if (read.allocFailed)
        return MX_ERR_OUT_OF_MEMORY;
    if (!read.ok()) {
        std::printf("\nERROR: Failed to get adapter's personality information.");
        displayRMerror(read.status);
        return read.status;
    }
    // An empty list still prints the header, with no entries under it.
    if (list.count() == 0)
        std::printf("\nThere are no personalities for this adapter\n");
    std::printf("\nAdapter Personalities:\n");
    // Positions in the list, compared with each entry's index to choose its tag.
    uint32_t active = list.activeIndex(), configured = list.configuredIndex();
    for (uint32_t i = 0; i < list.count(); ++i) {
        std::string name = fieldText(list[i].text, sizeof list[i].text);
        if (i == active && i == configured)
            std::printf("%s (active & configured)\n", name.c_str());
        else
            std::printf("%s%s\n", name.c_str(), i == configured ? " (configured)" : i == active ? " (active)" : "");
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_ChangeAdptrPersonality)
{
    if (!record)
        return 4;
    // Too few arguments returns -1 here, not the 4 used elsewhere in this file.
    if (record->argc < 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        printChangeUsage();
        return -1;
    }
    Port port(record->address);
    bool profiles = false;
    if (MX_STATUS status = personalityKind(port, profiles))
        return status;
    if (profiles)
        return changeProfileManaged(record, port);

    // argv[1] is passed through unchanged as the personality name.
    MX_STATUS changed = MX_ChangeAdapterPersonality(port.proxy(), port.address(), record->argv[1]);
    if (changed != MX_OK) {
        std::printf("\nERROR: Failed to change adapter personality.");
        displayRMerror(changed);
        return changed;
    }
    PersonalityList list;
    ListRead read = readPersonalities(port.proxy(), port.address(), list);
    // If the re-read fails, the reboot-required message is printed.
    if (read.ok() && list.configuredIndex() == list.activeIndex())
        std::printf("Successfully changed adapter personality.\n");
    else
        std::printf("Successfully changed adapter personality. System reboot required to activate it.\n");
    // Here changed is always MX_OK.
    return changed;
}

KESTRO_HANDLER(KESTRO_ListProfiles)
{
    if (!record)
        return 4;
    Port port(record->address);
    uint32_t value = 0;
    MX_STATUS status = port.feature(MX_FEATURE_PROFILE_MGMT, value);
    if (status != MX_OK) {
        std::printf("%s", kNoProfileQuery);
        displayRMerror(status);
        return status;
    }
    // Both profile management and a nonzero profiles feature are required before the list is read.
    if (value != MX_FEATURE_SUPPORTED) {
        std::printf("\nProfile Management not supported on this adapter.\n");
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    if (port.feature(MX_FEATURE_PROFILES, value) != MX_OK || value == 0) {
        std::printf("\nERROR in KESTRO_ListProfiles: Feature not supported by hardware or software! \n");
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    ProfileList list;
    ListRead read = readProfiles(port.proxy(), port.address(), list);
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_ListProfiles: Unable to allocate buffer\n");
        // Allocation failure returns 1, unlike the out-of-memory status in the other handlers.
        return 1;
    }
    if (!read.ok()) {
        displayRMerror(read.status);
        return read.status;
    }
    std::printf("\nActive Profile ID:     %i\n", list.activeId());
    std::printf("Configured Profile ID: %i\n\n", list.configuredId());
    std::printf("Available Profiles\n\n");
    std::printf("ID  Description\n");
    std::printf("--  -----------------------------------\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        std::string description = fieldText(list[i].description, sizeof list[i].description);
        // IDs are zero-padded to two digits, so 7 prints as 07.
        std::printf("%02i  %s", static_cast<int>(list[i].id), description.c_str());
        std::printf("\n");
    }
    if (list.activeId() != list.configuredId())
        std::printf("\n\nWarning: A reboot is required to activate the configured profile\n");
    if (list.configuredId() == kUnsupportedIscsiProfile)
        printIscsiProfileWarning();
    return 0;
}

KESTRO_HANDLER(KESTRO_SetProfileID)
{
    if (!record)
        return 4;
    // The range check runs before any adapter query, so an out-of-range ID never reaches the
    // adapter.
    long id = readDecimal(record->argv[1]);
    if (id < kFirstProfileId || id > kLastProfileId) {
        std::printf("\nERROR: The Profile ID # must be >= %d and <= %d \n", static_cast<int>(kFirstProfileId),
                    static_cast<int>(kLastProfileId));
        return 4;
    }
    Port port(record->address);
    uint32_t value = 0;
    if (port.feature(MX_FEATURE_PROFILES, value) != MX_OK || value == 0) {
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    // Passes 0 and the checked ID; on success the reboot warning is always printed and MX_OK
    // returned.
    MX_STATUS status = MX_SetPortProtocols(port.proxy(), port.address(), 0, static_cast<int32_t>(id));
    if (status != MX_OK) {
        std::printf("\nUnable to set port protocols\n");
        displayRMerror(status);
        return status;
    }
    std::printf("\nWarning: A reboot is required to activate this profile change");
    return status;
}
