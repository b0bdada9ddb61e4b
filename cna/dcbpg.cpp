// Priority groups: setdcbpriority (PFC priorities and group memberships), setpgbw (group
// bandwidths) and getpginfo (active and configured groups).
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cna/dcb.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kestro;
using namespace kestro::cna;

namespace {

constexpr MX_STATUS kNotSupported = 2;
constexpr MX_STATUS kBadArgument = 4;
// The argument positions used by the priority command (argv[2] to argv[9] for the groups, argv[10]
// for PG15) and the full-coverage mask 0xFF fit eight groups.
constexpr int kGroups = MX_DCB_PRIORITY_GROUPS;

// Whether the port's priority groups may be changed here: DCB and ETS supported, and no
// channel-management mode that leaves the groups to the switch.
bool groupsWritable(DcbPort& dcb)
{
    // channelMode returns 0 when the port cannot be opened or the mode query fails, so a failed
    // query does not block writes here.
    uint32_t mode = dcb.channelMode();
    return dcb.dcbSupported() && dcb.etsPgSupported() && mode != MX_CHANNEL_MODE_UFP && mode != MX_CHANNEL_MODE_NPAR;
}

// Prints the message with a blank line before and after; the priority command uses it for its
// argument-count errors.
void countError(const char* text)
{
    std::printf("\nERROR: %s\n\n", text);
}

// A bandwidth typed for a group: an unsigned decimal number. A value with a minus sign or
// too large for any range is out of range, never taken for a small number.
enum class Bandwidth { Ok, Bad, OutOfRange };
// Traces: "  42" gives Ok with 42; "-0" gives Ok with 0; "-5" gives OutOfRange; "12x", "", "+" and
// "42 " give Bad. `value` is written only on Ok.
Bandwidth readBandwidth(const char* text, uint32_t& value)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return Bandwidth::Bad;
    uint64_t n = 0;
    bool large = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Once past 100, n is pinned at 101, so n * 10 + 9 never exceeds 1019 and a long digit
        // string such as "99999999999999999999" cannot wrap into a small number.
        if (n > 100)
            large = true, n = 101;
    }
    // Trailing characters are tested before the range, so "200x" is reported as Bad rather than
    // OutOfRange.
    if (*p != '\0')
        return Bandwidth::Bad;
    if (large || (negative && n != 0))
        return Bandwidth::OutOfRange;
    value = static_cast<uint32_t>(n);
    return Bandwidth::Ok;
}

// Writes one row per group from the two parallel arrays; a group with no priorities shows "-" in
// the membership column.
void groupRows(const uint32_t* bandwidth, const uint32_t* membership)
{
    for (int g = 0; g < kGroups; ++g) {
        std::printf(" %d\t\t%d\t\t", g, static_cast<int>(bandwidth[g]));
        printBitmapOr(membership[g], "-");
        std::printf("\n");
    }
}

void groupHeading()
{
    // The percent sign is passed through %c so the format string needs no escaped percent.
    std::printf("\n PGID\t\tBandwidth%c\tPriority-Membership\n", '%');
    std::printf(" ----\t\t----------\t------------------\n");
}

// PG15 has no bandwidth of its own, so its bandwidth column is always "n/a".
void pg15Row(uint32_t membership)
{
    std::printf(" 15\t\tn/a\t\t");
    printBitmapOr(membership, "-");
    std::printf("\n");
}

// The configured labels carry one more tab than the active ones so they line up with the longer
// "Max Configurable PGs" label. RoCEv2 uses one label in both sections, and Other returns null, so
// its entries are not printed.
const char* appLabel(AppProtocol p, bool configured)
{
    switch (p) {
    case AppProtocol::Iscsi: return configured ? "\n iSCSI Priority\t\t\t: " : "\n iSCSI Priority\t\t: ";
    case AppProtocol::Fcoe: return configured ? "\n FCoE Priority\t\t\t: " : "\n FCoE Priority\t\t: ";
    case AppProtocol::Roce: return configured ? "\n RoCE Priority\t\t\t: " : "\n RoCE Priority\t\t: ";
    case AppProtocol::RoceV2: return "\n RoCEv2 Priority\t\t: ";
    case AppProtocol::Other: break;
    }
    return nullptr;
}

// The entries of a table up to the first empty one.
void appPriorities(const MX_CNA_APP_PRIORITY* entries, bool configured)
{
    // The walk stops at the first entry that appEntryEmpty reports (protocol 0 or no priorities),
    // so later entries are never shown. An entry of protocol Other is skipped without stopping the
    // walk.
    for (int i = 0; i < MX_DCB_APP_ENTRIES; ++i) {
        const MX_CNA_APP_PRIORITY& e = entries[i];
        if (appEntryEmpty(e))
            break;
        if (const char* label = appLabel(appProtocol(e), configured)) {
            std::fputs(label, stdout);
            printBitmapOr(e.priorities, "n/a");
        }
    }
}

}  // namespace

namespace kestro::cna {

// Unlike the two setters, this reader does not reject UFP or NPAR channel modes; it needs only DCB
// and ETS support. Classification must succeed before the parameters are fetched, because the port
// type decides whether application priorities are printed.
int32_t KESTRO_CNA_GetPgInfo(const MX_WWN& address)
{
    DcbPort dcb(address);
    if (!dcb.dcbSupported() || !dcb.etsPgSupported()) {
        std::printf("\nERROR: Priority groups not supported on this adapter or current adapter configuration.\n");
        return kNotSupported;
    }
    uint32_t mode = dcb.channelMode();
    MX_STATUS status = dcb.classify();
    if (status != MX_OK) {
        reportDcbFailure(status, "\nERROR: Unable to determine port type.\n");
        return status;
    }
    bool pg15 = dcb.pg15Supported();
    bool pfc = dcb.pfcSupported();
    MX_CNA_CEE_PARAMS cee;
    std::memset(&cee, 0, sizeof cee);
    status = dcbCall(dcb.port(), "\nERROR: Unable to get PG info.\n", [&](const MX_WWN& proxy, const MX_WWN& a) {
        return MX_CNA_GetCEE_Params(proxy, a, &cee);
    });
    if (status != MX_OK)
        return status;

    std::printf("\n\n Active Settings\n");
    std::printf(" ---------------\n");
    if (pfc) {
        // Only the value 1 reads as Enabled; any other value, including an unset one, prints
        // Disabled.
        std::printf(" PFC State\t\t: %s\n", cee.activePfcEnabled == 1 ? "Enabled" : "Disabled");
        std::printf(" PFC Priority\t\t: ");
        // The active bitmap can be MX_DCB_NOT_AVAILABLE, shown as "n/a"; the configured bitmap
        // below is printed without this test.
        if (cee.activePfcPriorities == MX_DCB_NOT_AVAILABLE)
            std::printf("n/a");
        else
            KESTRO_PrintBitmap(cee.activePfcPriorities);
    }
    // Application priorities are listed only for ports whose type reports a storage function.
    if (dcb.type().storage())
        appPriorities(cee.activeApp, false);
    std::printf("\n");
    groupHeading();
    groupRows(cee.activePgBandwidth, cee.activePgMembership);
    if (pg15)
        pg15Row(cee.activePg15Membership);

    // In NPAR mode only the active settings are shown. A failed mode query yields 0, so the
    // configured section still appears.
    if (mode != MX_CHANNEL_MODE_NPAR) {
        std::printf("\n\n Configured Settings\n");
        std::printf(" -------------------\n");
        if (pfc) {
            std::printf(" PFC State\t\t\t: %s\n", cee.pfcEnabled == 1 ? "Enabled" : "Disabled");
            std::printf(" PFC Priority\t\t\t: ");
            KESTRO_PrintBitmap(cee.pfcPriorities);
        }
        if (dcb.type().storage())
            appPriorities(cee.app, true);
        std::printf("\n Max Configurable PGs\t\t: %d\n", static_cast<int>(cee.maxPgs));
        groupHeading();
        groupRows(cee.pgBandwidth, cee.pgMembership);
        if (pg15)
            pg15Row(cee.pg15Membership);
    }
    return MX_OK;
}

}  // namespace kestro::cna

KESTRO_HANDLER(KESTRO_GetPgInfo)
{
    // A missing record returns 4, the same value as kBadArgument.
    if (!record)
        return 4;
    return KESTRO_CNA_GetPgInfo(record->address);
}

KESTRO_HANDLER(KESTRO_CNA_SetCeePriority)
{
    if (!record)
        return 4;
    // Expected layout: argv[1] is the PFC priority list, argv[2] to argv[9] are PG0 to PG7 (each a
    // comma list or "-"), and argv[10] is PG15 on ports that support it.
    int argc = record->argc;
    char** argv = record->argv;
    if (argc < 10) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s", HELP_TS_SET_DCB_PRIORITY);
        return kBadArgument;
    }
    DcbPort dcb(record->address);
    // Support and writability are checked before classification, so an unsupported port gets this
    // message even if classification would fail.
    if (!groupsWritable(dcb)) {
        std::printf("\nERROR: Priority groups not supported or read only on this adapter or current adapter "
                    "configuration.\n");
        return kNotSupported;
    }
    MX_STATUS status = dcb.classify();
    if (status != MX_OK) {
        reportDcbFailure(status, "\nERROR: Unable to determine port type.\n");
        return status;
    }
    const PortType& type = dcb.type();
    bool pfc = dcb.pfcSupported();
    bool pg15 = dcb.pg15Supported();

    // PG15 ports need exactly 11 arguments; other ports need exactly 10, since fewer were rejected
    // above. Traces: a PG15 port with 10 gets "must be specified"; a non-PG15 port with 11 gets
    // "cannot be specified"; any port with 12 or more gets "Too many".
    if (pg15 ? argc != 11 : argc >= 11) {
        if (argc > 11) {
            countError("Too many arguments (PGs) specified.");
            std::printf("%s", HELP_TS_SET_DCB_PRIORITY);
        } else {
            countError(pg15 ? "Priority Group 15 must be specified on this port."
                            : "PG15 cannot be specified on this port or current port configuration.");
        }
        return kBadArgument;
    }

    // Counts every group not given as "-", including text that is rejected later, because this
    // count is taken before the values are parsed.
    int nonEmpty = 0;
    for (int g = 0; g < kGroups; ++g)
        if (std::strcmp(argv[2 + g], "-") != 0)
            ++nonEmpty;
    MX_CNA_CEE_PARAMS cee;
    std::memset(&cee, 0, sizeof cee);
    // The existing settings supply maxPgs for the limit below and the current bandwidths for the
    // later zero-bandwidth warning.
    status = dcbCall(dcb.port(), "\nERROR: Unable to get existing PG settings.\n",
                     [&](const MX_WWN& proxy, const MX_WWN& a) { return MX_CNA_GetCEE_Params(proxy, a, &cee); });
    if (status != MX_OK)
        return status;
    // The group limit applies only to ports without PG15, and this error returns 1 rather than
    // kBadArgument.
    if (!pg15 && nonEmpty > static_cast<int>(cee.maxPgs)) {
        std::printf("\nERROR: Only %d priority groups can be configured on this port.\n", static_cast<int>(cee.maxPgs));
        return 1;
    }

    // The checks run in this order: the priority counts come before the value check, so an
    // invalid list meets the count messages first on ports that limit the count.
    uint32_t pfcBitmap = 0;
    if (pfc) {
        pfcBitmap = ConvertPGPriString(argv[1]);
        int count = priorityCount(pfcBitmap);
        // A port whose type has no storage function allows at most one PFC priority, and an FCoE
        // or iSCSI port allows at most two. A PFC list of "-" converts to 0, which passes both
        // limits and the validity check.
        if (!type.storage() && count >= 2) {
            std::printf("\nERROR: Only one PFC priority can be configured on this port.\n");
            return kBadArgument;
        }
        if ((type.fcoe || type.iscsi) && count > 2) {
            std::printf("\nERROR: Only two PFC priorities can be configured on this port.\n");
            return kBadArgument;
        }
        if (pfcBitmap == kInvalidPriorities) {
            std::printf("\nERROR: Invalid PFC priority. Valid range is 0 to 7");
            return kBadArgument;
        }
    }

    uint32_t groups[kGroups];
    bool bandwidthWarning = false;
    for (int g = 0; g < kGroups; ++g) {
        // "-" converts to 0, an empty group. The warning flag is set when a group gets priorities
        // while its currently configured bandwidth is 0.
        groups[g] = ConvertPGPriString(argv[2 + g]);
        if (groups[g] == kInvalidPriorities) {
            std::printf("\nERROR: Invalid priority for PG%d (must be 0-7).\n", g);
            return kBadArgument;
        }
        if (groups[g] != 0 && cee.pgBandwidth[g] == 0)
            bandwidthWarning = true;
    }
    uint32_t group15 = 0;
    if (pg15) {
        const char* text = argv[10];
        // PG15 takes exactly one character, so "3" is accepted and "3,4" is refused. "-" is also
        // one character and leaves PG15 empty.
        if (std::strlen(text) != 1) {
            std::printf("\nERROR: Only a single priority can be specified for PG15.\n");
            return kBadArgument;
        }
        group15 = ConvertPGPriString(text);
        if (group15 == kInvalidPriorities) {
            std::printf("\nERROR: Invalid priority for PG15 (must be 0-7).\n");
            return kBadArgument;
        }
    }

    // PG15 counts toward the union. Example: PG0 "0,1", PG1 "2,3", PG2 "4,5,6" and PG15 "7" OR
    // together to 0xFF and pass.
    uint32_t all = group15;
    for (uint32_t m : groups)
        all |= m;
    if (all != 0xFF) {
        std::printf("\nERROR: All priorities 0-7 must be assigned to a priority group (PG0-PG7).\n");
        return kBadArgument;
    }

    if (pfc) {
        for (int g = 0; g < kGroups; ++g)
            if ((groups[g] & pfcBitmap) != 0 && priorityCount(groups[g]) != 1) {
                std::printf("\nERROR: PG%d's priorities must be either a single PFC priority or non-PFC priorities.\n", g);
                return kBadArgument;
            }
        if ((group15 & pfcBitmap) != 0 && priorityCount(group15) != 1) {
            std::printf("\nERROR: PG15's priorities must be either a single PFC priority or non-PFC priorities.\n");
            return kBadArgument;
        }
    }

    for (int i = 0; i < kGroups; ++i)
        for (int j = i + 1; j < kGroups; ++j)
            if (groups[i] & groups[j]) {
                std::printf("\nERROR: Priority groups %d and %d have duplicate priorities.\n", i, j);
                return kBadArgument;
            }
    for (int i = 0; i < kGroups; ++i)
        if (groups[i] & group15) {
            std::printf("\nERROR: Priority groups %d and 15 have duplicate priorities.\n", i);
            return kBadArgument;
        }

    Port& port = dcb.port();
    MX_CNA_PG_BITMAPS_EXT membership;
    // Every byte starts as 0xFF, and only the group fields are overwritten. On a port without
    // PG15, pg15 keeps the all-ones bytes.
    std::memset(&membership, 0xFF, sizeof membership);
    for (int g = 0; g < kGroups; ++g)
        membership.pg[g] = groups[g];
    if (pg15)
        membership.pg15 = group15;
    // Memberships are written first, and PFC is written only if that succeeded. The membership
    // change is not undone if the PFC call then fails.
    status = MX_CNA_SetPGPriorityBitmapsExt(port.proxy(), port.address(), &membership);
    if (status == MX_OK && pfc) {
        MX_CNA_PFC_SET r;
        std::memset(&r, 0xFF, sizeof r);
        r.priorities = pfcBitmap;
        status = MX_CNA_SetPFC(port.proxy(), port.address(), &r);
        // The PFC line is skipped for the host-managed status. Either failure then reaches
        // reportDcbFailure below, which prints its line for any status except host-managed and
        // always shows the library's text.
        if (status != MX_OK && status != MX_ERR_DCB_HOST_MANAGED)
            std::printf("\nERROR: Unable to set port's PFC priority.\n");
    }
    if (status != MX_OK) {
        reportDcbFailure(status, "ERROR: Unable to set port's priority group priorities.\n");
        return status;
    }
    std::printf("\nSuccessfully set port's PFC and priority group priorities.\n");
    std::printf("These settings will only be used when not provided by the switch.\n");
    std::printf("If necessary, update any protocol priorities to align with new PFC and PG settings.\n");
    if (bandwidthWarning)
        std::printf("\nWarning: Update PG bandwidths for PGs assigned priorities, but 0 bandwidth.\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_CNA_SetPgBW)
{
    if (!record)
        return 4;
    // Exactly nine arguments are required: argv[1] to argv[8] are the bandwidths for PG0 to PG7. A
    // wrong count returns 1.
    if (record->argc != 9) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_TS_SET_PG_BW);
        return 1;
    }
    DcbPort dcb(record->address);
    if (!groupsWritable(dcb)) {
        std::printf("\nERROR: Priority groups not supported or read only on this adapter or current adapter "
                    "configuration.\n");
        return kNotSupported;
    }
    MX_STATUS status = dcb.classify();
    if (status != MX_OK) {
        reportDcbFailure(status, "\nERROR: Unable to determine port type.\n");
        return status;
    }
    MX_CNA_PG_BANDWIDTH bw;
    uint32_t sum = 0;
    for (int g = 0; g < kGroups; ++g) {
        // Every entry of bw.bandwidth is filled by readBandwidth before the sum is used, since any
        // failure returns at once. Each value is at most 100, so the sum of eight cannot overflow.
        switch (readBandwidth(record->argv[1 + g], bw.bandwidth[g])) {
        case Bandwidth::Bad: std::printf("\nERROR: Bad bandwidth value specified for PG%d", g); return kBadArgument;
        case Bandwidth::OutOfRange:
            std::printf("\nERROR: Bandwidth for PG%d must be between 0 to 100.", g);
            return kBadArgument;
        case Bandwidth::Ok: break;
        }
        sum += bw.bandwidth[g];
    }
    // "50 50 0 0 0 0 0 0" sums to 100 and passes; "60 50 0 0 0 0 0 0" sums to 110 and is rejected.
    if (sum != 100) {
        std::printf("\nERROR: Bad bandwidth values specified. All bandwidths must add up to 100%%\n");
        return kBadArgument;
    }
    Port& port = dcb.port();
    // The warning needs the memberships; without them it is left out.
    bool warning = false;
    uint32_t bitmaps[kGroups] = {};
    // The memberships are read before the new bandwidths are set, so each new bandwidth is
    // compared with the priorities as they currently are.
    if (MX_CNA_GetPGPriorityBitmaps(port.proxy(), port.address(), bitmaps, MX_PG_BITMAPS_CONFIGURED) == MX_OK)
        for (int g = 0; g < kGroups; ++g)
            if (bw.bandwidth[g] != 0 && bitmaps[g] == 0)
                warning = true;
    status = dcbCall(port, "\nERROR: Setting of PG bandwidths failed\n",
                     [&](const MX_WWN& proxy, const MX_WWN& a) { return MX_CNA_SetPGBandwidth(proxy, a, &bw); });
    if (status != MX_OK)
        return status;
    std::printf("\nSuccessfully set priority group bandwidths.\n");
    std::printf("These bandwidths will only be used when not provided by the switch.\n");
    if (warning)
        std::printf("\nWarning: Update priorities for the PGs assigned bandwidth, but no priorities.\n");
    return MX_OK;
}
