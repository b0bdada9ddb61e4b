// World wide name management: readwwn, getwwncap, changewwn, restorewwn.
#include "cli/addressing.h"
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/platform.h"
#include "cli/text.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kestro;

namespace {

// Retries count only the calls after the first, so a change that stays busy is made 301 times in
// all, with about 300 seconds of waiting, before its busy status is returned.
constexpr int kBusyRetries = 300;          // further calls while the library answers 97
// Microseconds, as platform::sleepMicroseconds takes them.
constexpr uint32_t kBusyWait = 1000000;    // one second between them
// Initial room given to readGrowingList for each vport list and target list read in the duplicate
// scan.
constexpr uint32_t kListRoom = 64;

// Each name prints as eight two-digit hex bytes joined by colons, the WWPN line before the WWNN
// line; bytes 0 to 6 carry a trailing colon and byte 7 ends the line, so bytes 1 through 8 print
// as 01:02:03:04:05:06:07:08.
void printNames(const MX_WWN& wwpn, const MX_WWN& wwnn)
{
    for (const auto& [label, name] : {std::pair{"WWPN: ", &wwpn}, std::pair{"WWNN: ", &wwnn}}) {
        std::printf("%s", label);
        for (int i = 0; i < 7; ++i)
            std::printf("%02x:", name->wwn[i]);
        std::printf("%02x\n", name->wwn[7]);
    }
}

// A type typed as a number; -1 after the bad-value message and the usage.
bool readType(const char* text, const char* usage, long& type)
{
    const char* end = nullptr;
    // A failed parse is treated as zero, and a zero is accepted only when the text starts with
    // '0': "3" gives 3, "0" gives 0, while "abc" and an empty argument fail. The range of an
    // accepted number is left to each handler.
    if (!readInteger(text, type, &end))
        type = 0;
    if (type == 0 && text[0] != '0') {
        std::printf("\nERROR: Bad Parameter Value\n\n");
        std::printf("%s\n", usage);
        return false;
    }
    return true;
}

// Calls a change while the library answers 97 (operation in progress), up to
// kBusyRetries more times, with a progress line and a wait between calls.
template <typename Fn>
MX_STATUS callWhileBusy(const char* progress, Fn&& fn)
{
    MX_STATUS status = fn();
    // The first call is made outside the loop, so any status other than MX_ERR_WWN_BUSY returns at
    // once with no progress text and no wait.
    for (int i = 0; status == MX_ERR_WWN_BUSY && i < kBusyRetries; ++i) {
        // The progress text prints once, before the first wait, and each later wait adds "...";
        // fflush makes the text appear before the process sleeps.
        std::printf("%s", i == 0 ? progress : "...");
        std::fflush(stdout);
        platform::sleepMicroseconds(kBusyWait);
        status = fn();
    }
    // This can still be MX_ERR_WWN_BUSY when every retry was busy; both callers then report it
    // through their generic failure branch.
    return status;
}

void printActivation(uint32_t state)
{
    // Only the four configured states print an activation hint, and the volatile ones add the
    // power-down note; any other state prints nothing.
    switch (state) {
    case MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT:
        std::printf("Please reboot to activate the new setting\n");
        std::printf("Volatile names will be active until system power-down or HBA power-cycle\n\n");
        break;
    case MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT:
        std::printf("Please reboot to activate the new setting\n\n");
        break;
    case MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART:
        std::printf("Please reset the HBA to activate the new setting\n");
        std::printf("Volatile names will be active until system power-down or HBA power-cycle\n\n");
        break;
    case MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART:
        std::printf("Please reset the HBA to activate the new setting\n");
        break;
    default: break;
    }
}

// ---- duplicate scan ---------------------------------------------------------------------

enum DuplicateKind {
    // Zero means no clash, so a scan result can be tested directly in an if; each WWNN kind is its
    // WWPN kind plus one, which targetClash relies on, and every value indexes kDuplicateMessages.
    kNoDuplicate = 0,
    kVportWwpn = 1,
    kVportWwnn = 2,
    kVportTargetWwpn = 3,
    kVportTargetWwnn = 4,
    kPhysicalTargetWwpn = 5,
    kPhysicalTargetWwnn = 6
};

// Compares all eight bytes of a raw name field in a library entry with a new name.
bool sameName(const uint8_t* a, const MX_WWN& b) { return std::memcmp(a, b.wwn, 8) == 0; }

using TargetList = GrowingList<MX_FCP_TARGET_ENTRY>;
using VportList = GrowingList<MX_VPORT_ENTRY>;

// The kind of the first clash of a target list with either new name.
int targetClash(TargetList& targets, const MX_WWN& wwpn, const MX_WWN& wwnn, int portKind)
{
    // Entries are checked in list order, and each entry's port name is checked before its node
    // name, against both new names; the first match wins. With portKind kVportTargetWwpn (3), a
    // node-name match returns 4; with kPhysicalTargetWwpn (5), it returns 6.
    for (uint32_t i = 0; i < targets.count(); ++i) {
        const MX_FCP_TARGET_ENTRY& t = targets[i];
        if (sameName(t.portWWN, wwpn) || sameName(t.portWWN, wwnn))
            return portKind;
        if (sameName(t.nodeWWN, wwpn) || sameName(t.nodeWWN, wwnn))
            return portKind + 1;
    }
    // An empty target list reports no clash.
    return kNoDuplicate;
}

// Compares both new names with one physical port's vports, their targets and the
// port's own targets. Lists that cannot be read have nothing to clash with.
int isDuplicateVportOrTarget(const MX_WWN& physical, const MX_WWN& wwpn, const MX_WWN& wwnn)
{
    // A zero-initialized name, passed as the first address of every listing call below.
    const MX_WWN local{};
    VportList vports(MX_VPORT_LIST_HEADER);
    ListRead read = readGrowingList(vports, kListRoom, [&](VportList& l) {
        return MX_VPList(local, physical, l.buffer());
    });
    // A vport's own names are checked before its targets are listed, so a clash with the vport
    // itself reports kVportWwpn or kVportWwnn even when one of its targets also clashes.
    if (read.ok()) {
        for (uint32_t i = 0; i < vports.count(); ++i) {
            const MX_VPORT_ENTRY& v = vports[i];
            if (sameName(v.wwpn, wwpn) || sameName(v.wwpn, wwnn))
                return kVportWwpn;
            if (sameName(v.wwnn, wwpn) || sameName(v.wwnn, wwnn))
                return kVportWwnn;
            // A vport's targets are listed by that vport's WWPN, copied from the entry's raw bytes
            // into an MX_WWN.
            MX_WWN vport{};
            std::memcpy(vport.wwn, v.wwpn, 8);
            TargetList targets(MX_TARGET_LIST_HEADER);
            // A vport whose target list cannot be read is passed over, and the scan goes on with
            // the next vport.
            if (readGrowingList(targets, kListRoom, [&](TargetList& l) {
                    return MX_VPListTargets(local, physical, vport, l.buffer());
                }).ok())
                if (int kind = targetClash(targets, wwpn, wwnn, kVportTargetWwpn))
                    return kind;
        }
    }
    // The physical port's own targets are reached only when no vport and no vport target clashed.
    TargetList targets(MX_TARGET_LIST_HEADER);
    if (readGrowingList(targets, kListRoom, [&](TargetList& l) {
            return MX_GetFcpTargetMapping(local, physical, l.buffer());
        }).ok())
        return targetClash(targets, wwpn, wwnn, kPhysicalTargetWwpn);
    return kNoDuplicate;
}

// Every local physical FC or FCoE port once (the adapter list's duplicate rule).
int scanDuplicates(const MX_WWN& wwpn, const MX_WWN& wwnn)
{
    GrowingList<uint32_t> instances;
    // When the instance list cannot be read, nothing is checked: kNoDuplicate is returned and the
    // change goes ahead.
    if (!readGrowingList(instances, 16, [](GrowingList<uint32_t>& l) {
             return MX_GetAllLocalHBAInstances(l.countWord(), l.records());
         }).ok())
        return kNoDuplicate;
    MX_WWN* seen = nullptr;
    uint32_t seenCount = 0;
    int kind = kNoDuplicate;
    // The loop stops at the first port that reports a clash, because kind is then nonzero.
    for (uint32_t i = 0; i < instances.count() && kind == kNoDuplicate; ++i) {
        MX_WWN handle{};
        // The instance number goes big-endian into bytes 4 to 7 of an otherwise zero handle:
        // instance 0x00000102 gives bytes 4 to 7 of 00 00 01 02.
        handle.wwn[4] = static_cast<uint8_t>(instances[i] >> 24);
        handle.wwn[5] = static_cast<uint8_t>(instances[i] >> 16);
        handle.wwn[6] = static_cast<uint8_t>(instances[i] >> 8);
        handle.wwn[7] = static_cast<uint8_t>(instances[i]);
        MX_AIB record;
        // The record is zeroed before the query fills it.
        std::memset(&record, 0, sizeof record);
        // Ports whose information cannot be read are skipped without a message.
        if (MX_GetLocalHBAInfoV4(handle, &record) != MX_OK)
            continue;
        // Records with any of the MX_PT_ISCSI, MX_PT_NIC or MX_PT_ROCE bits set take no part in
        // the scan.
        if (record.portTypeBits & (MX_PT_ISCSI | MX_PT_NIC | MX_PT_ROCE))
            continue;
        // isDuplicateEntryInWWPNList keeps the WWPNs already met in seen and seenCount, so a port
        // that appears under several instances is scanned once.
        if (isDuplicateEntryInWWPNList(&record, &seen, &seenCount))
            continue;
        MX_WWN physical{};
        std::memcpy(physical.wwn, record.portWWN, 8);
        kind = isDuplicateVportOrTarget(physical, wwpn, wwnn);
    }
    // seen is released with std::free after the loop, whether the loop ended on a clash or ran out
    // of instances.
    std::free(seen);
    return kind;
}

// Indexed by DuplicateKind; entry 0 is never printed, because messages are printed only for a
// nonzero kind.
const char* const kDuplicateMessages[] = {
    nullptr,
    "\nERROR: KESTRO_ChangeWWN: Duplication of vport WWPN detected.\n",
    "\nERROR: KESTRO_ChangeWWN: Duplication of vport WWNN detected.\n",
    "\nERROR: KESTRO_ChangeWWN: Duplication of vport target WWPN detected.\n",
    "\nERROR: KESTRO_ChangeWWN: Duplication of vport target WWNN detected.\n",
    "\nERROR: KESTRO_ChangeWWN: Duplication of physical target WWPN detected.\n",
    "\nERROR: KESTRO_ChangeWWN: Duplication of physical target WWNN detected.\n",
};

}  // namespace

KESTRO_HANDLER(KESTRO_ReadWWN)
{
    // A null record returns 4 with no output; the usage errors below return -1 instead.
    if (!record)
        return 4;
    if (record->argc < 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_READ_WWN);
        return -1;
    }
    long type = 0;
    // readType prints its own error message and the usage before returning false.
    if (!readType(record->argv[1], HELP_READ_WWN, type))
        return -1;
    static const char* const kAnnounce[] = {
        "\nReading Volatile WWNs...\n\n", "\nReading Non-Volatile WWNs...\n\n",
        "\nReading Factory Default WWNs...\n\n", "\nReading current WWNs...\n\n",
        "\nReading configured WWNs...\n\n"};
    // The range check must come before kAnnounce[type] is read, since the array holds five
    // entries, for types 0 to 4.
    if (type < 0 || type > 4) {
        // A read type that does not exist is a bad value: the status says so.
        std::printf("ERROR: KESTRO_ReadWWN: ReadType error!\n\n");
        return 1;
    }
    std::printf("%s", kAnnounce[type]);
    Port port(record->address);
    MX_WWN wwpn{}, wwnn{};
    uint32_t state = 0;
    // If opening the port fails, the read is skipped and the open status goes into the failure
    // branch below.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_ReadWWN(port.proxy(), port.address(), static_cast<uint32_t>(type), &wwpn, &wwnn, &state);
    if (status != MX_OK) {
        // The not-supported status has its own text only for volatile reads; for other types it
        // gets the generic failure text and displayRMerror.
        if (type == MX_WWN_READ_VOLATILE && status == MX_ERR_WWN_NOT_SUPPORTED) {
            std::printf("\nVolatile WWNs are NOT SUPPORTED on this adapter\n\n");
        } else if (status == MX_ERR_WWN_NOT_AVAILABLE) {
            std::printf("\nWWN Management is NOT AVAILABLE on this adapter\n\n");
        } else {
            std::printf("\nERROR: KESTRO_ReadWWN: MX_ReadWWN call failed (%d)\n", status);
            displayRMerror(status);
        }
        // The library status becomes the command's result.
        return status;
    }
    switch (type) {
    case MX_WWN_READ_VOLATILE:
        // A volatile read whose state is neither active nor none prints no status line but still
        // prints the names.
        if (state == MX_WWN_STATE_VOLATILE_ACTIVE)
            std::printf("\nVolatile WWNs are active\n\n");
        else if (state == MX_WWN_STATE_NONE) {
            // Returns before printing names, since there are none to show.
            std::printf("\nVolatile WWNs DO NOT EXIST on this adapter\n\n");
            return 0;
        }
        break;
    case MX_WWN_READ_NON_VOLATILE: std::printf("\nNon-Volatile WWNs read successfully\n\n"); break;
    case MX_WWN_READ_FACTORY: std::printf("\nFactory Default WWNs read successfully\n\n"); break;
    // A current-names read whose state is neither volatile nor non-volatile prints only the names.
    case MX_WWN_READ_CURRENT:
        if (state == MX_WWN_STATE_CURRENT_VOLATILE)
            std::printf("\nCurrent WWNs: Volatile\n\n");
        else if (state == MX_WWN_STATE_CURRENT_NON_VOLATILE)
            std::printf("\nCurrent WWNs: Non-Volatile\n\n");
        break;
    // Every read type not matched above reports the configured state. A state of none returns 0
    // without names; an unlisted state prints the names with no status line.
    default:
        switch (state) {
        case MX_WWN_STATE_NONE: std::printf("\nConfigured WWNs DO NOT EXIST\n\n"); return 0;
        case MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT:
            std::printf("\nConfigured WWNs: Volatile (Activation required: warm reboot)\n\n");
            break;
        case MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT:
            std::printf("\nConfigured WWNs: Non-Volatile (Activation required: warm reboot)\n\n");
            break;
        case MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART:
            std::printf("\nConfigured WWNs: Volatile (Activation required: adapter restart)\n\n");
            break;
        case MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART:
            std::printf("\nConfigured WWNs: Non-Volatile (Activation required: adapter restart)\n\n");
            break;
        default: break;
        }
        break;
    }
    printNames(wwpn, wwnn);
    return 0;
}

KESTRO_HANDLER(KESTRO_ReadWWNCapability)
{
    // At least one argument is required; otherwise the handler returns 4 without output.
    if (!record || record->argc < 1)
        return 4;
    Port port(record->address);
    uint32_t flags = 0;
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_GetWWNCapability(port.proxy(), port.address(), &flags);
    // Not-available is tested before the generic failure so that it gets its own text; both
    // branches return the status.
    if (status == MX_ERR_WWN_NOT_AVAILABLE) {
        std::printf("\nWWN Management is not available on this HBA\n\n");
        return status;
    }
    if (status != MX_OK) {
        std::printf("\nERROR: KESTRO_ReadWWNCapability: MX_ReadWWNCapability call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    static const struct {
        uint32_t flag;
        const char* text;
    } kFlags[] = {
        {MX_WWNCAP_READ_ONLY, "\nRead-Only!!! World Wide Name Management is not supported in this mode\n"},
        {MX_WWNCAP_CHANGE_NON_VOLATILE, "\nCan change Non-Volatile WWNs\n"},
        {MX_WWNCAP_CHANGE_VOLATILE, "\nCan change Volatile WWNs\n"},
        {MX_WWNCAP_ACTIVATE_REBOOT, "\nActivation requirement: Reboot\n"},
        {MX_WWNCAP_ACTIVATE_RESET, "\nActivation requirement: Reset HBA\n"},
    };
    // Each set flag prints its line in table order, so several lines can appear; zero flags print
    // nothing and the handler still returns MX_OK.
    for (const auto& f : kFlags)
        if (flags & f.flag)
            std::printf("%s", f.text);
    return status;
}

KESTRO_HANDLER(KESTRO_ChangeWWN)
{
    if (!record)
        return 4;
    // The new WWPN, the new WWNN and the write type are argv[1] to argv[3]; argv[0] is printed
    // later as the name being changed.
    if (record->argc < 4) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_CHANGE_WWN);
        return -1;
    }
    // Force is recognised only as exactly "force" or "FORCE"; any other fifth argument is ignored,
    // and the duplicate scan runs.
    const bool force = record->argc > 4 &&
                       (std::strcmp(record->argv[4], "force") == 0 || std::strcmp(record->argv[4], "FORCE") == 0);
    MX_WWN wwpn{}, wwnn{};
    // str2HBAName returns nonzero for text it cannot parse as a name.
    if (str2HBAName(&wwpn, record->argv[1]) != 0) {
        std::printf("\nERROR: Invalid format for (Target) World Wide Port Name\n\n");
        printValidAddressFormats();
        return -1;
    }
    if (str2HBAName(&wwnn, record->argv[2]) != 0) {
        std::printf("\nERROR: Invalid format for World Wide Node Name\n\n");
        printValidAddressFormats();
        return -1;
    }
    // Identical names are refused before the type is parsed or the adapter is opened.
    if (std::memcmp(wwpn.wwn, wwnn.wwn, 8) == 0) {
        std::printf("\nERROR: The WWNN (World Wide Node Name) cannot be the same as the WWPN (World Wide Port Name)\n\n");
        return -1;
    }
    long type = 0;
    if (!readType(record->argv[3], HELP_CHANGE_WWN, type))
        return -1;
    // On this host (no gpRemoteIpAddr), a volatile write first goes through
    // filter_remote_hbas_volatile_wwn; a nonzero result stops with -1 and no further text from
    // this handler.
    if (type == MX_WWN_WRITE_VOLATILE && !gpRemoteIpAddr && filter_remote_hbas_volatile_wwn(&record->address) != 0)
        return -1;
    std::printf("\nChange wwn for %s\n\n", record->argv[0]);
    Port port(record->address);
    // If opening fails, the open status is returned without a message from this handler.
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    // An adapter with the locked feature is refused with MX_ERR_FUNCTION_NOT_SUPPORTED before any
    // name is validated.
    if (port.hasFeature(MX_FEATURE_WWN_LOCKED)) {
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    // The WWPN is validated first; the first invalid name stops the command with its own message
    // and the library status.
    for (const auto& [name, message] :
         {std::pair{&wwpn, "\nERROR: KESTRO_ChangeWWN: The supplied 'New WWPN' is not valid\n"},
          std::pair{&wwnn, "\nERROR: KESTRO_ChangeWWN: The supplied 'New WWNN' is not valid\n"}}) {
        status = MX_ValidateWwn(*name);
        if (status != MX_OK) {
            std::printf("%s", message);
            displayRMerror(status);
            return status;
        }
    }
    // The write type is checked only after the adapter is opened and both names are validated, so
    // a bad type is reported after those steps; it returns 1.
    if (type != MX_WWN_WRITE_VOLATILE && type != MX_WWN_WRITE_NON_VOLATILE) {
        // A write type that does not exist is a bad value: the status says so.
        std::printf("\nERROR: KESTRO_WriteWWN: Write type error!\n\n");
        return 1;
    }
    std::printf(type == MX_WWN_WRITE_VOLATILE
                    ? "\nWriting Volatile World Wide Name. This may take a few minutes...\n\n"
                    : "\nWriting Non-Volatile World Wide Name. This may take a few minutes...\n\n");
    // typeWord carries the write type, plus the force bit when force was given.
    uint32_t typeWord = static_cast<uint32_t>(type);
    // With force, the duplicate scan is skipped and the force bit is sent. Without force, the scan
    // runs before any change, and a clash stops the command with MX_ERR_WWN_DUPLICATE and the
    // message for its kind.
    if (force) {
        typeWord |= MX_WWN_WRITE_FORCE;
    } else if (int kind = scanDuplicates(wwpn, wwnn)) {
        std::printf("%s", kDuplicateMessages[kind]);
        displayRMerror(MX_ERR_WWN_DUPLICATE);
        return MX_ERR_WWN_DUPLICATE;
    }
    uint32_t state = 0;
    // The progress text depends on force: with force the library writes the names directly, and
    // without it the first phase is validation.
    status = callWhileBusy(force ? "Writing new WWNs..." : "Validating new WWNs...", [&] {
        return MX_ChangeWWN(port.proxy(), port.address(), wwpn, wwnn, typeWord, &state);
    });
    if (status == MX_OK) {
        std::printf("\nNew WWNs written successfully\n\n");
        // The state returned with success decides which activation hint, if any, is printed.
        printActivation(state);
    } else if (status == MX_ERR_WWN_NOT_AVAILABLE) {
        std::printf("\nWWN Management is not available on this HBA\n\n");
    } else if (status == MX_ERR_WWN_NOT_SUPPORTED) {
        // On not-supported, the returned state tells which refusal applies; any other state gets
        // the plain text.
        if (state == MX_WWN_STATE_REFUSED_NON_VOLATILE)
            std::printf("\nERROR: Use of Non-volatile WWN as temporary NOT SUPPORTED\n");
        else if (state == MX_WWN_STATE_REFUSED_FACTORY)
            std::printf("\nERROR: Use of Default Factory WWN as temporary NOT SUPPORTED\n");
        else
            std::printf("\nERROR: NOT SUPPORTED\n");
    } else {
        std::printf("\nERROR: KESTRO_ChanngeWWN: MX_ChangeWWN call failed (%d)\n", status);
        displayRMerror(status);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_RestoreWWN)
{
    if (!record)
        return 4;
    if (record->argc < 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_RESTORE_WWN);
        return -1;
    }
    long type = 0;
    if (!readType(record->argv[1], HELP_RESTORE_WWN, type))
        return -1;
    std::printf("\nRestore wwn for %s\n\n", record->argv[0]);
    // Only the factory and NVRAM types are accepted; any other number is printed, and the handler
    // returns 1 before the adapter is opened.
    if (type == MX_WWN_RESTORE_FACTORY) {
        std::printf("\nRestoring Factory Default World Wide Name...\n\n");
    } else if (type == MX_WWN_RESTORE_NVRAM) {
        std::printf("\nRestoring Non-volatile World Wide Name...\n\n");
    } else {
        std::printf("KESTRO_RestoreWWN: Type %ld not recognized...\n\n", type);
        return 1;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    uint32_t state = 0;
    // A restore is retried while busy in the same way as a change.
    status = callWhileBusy("Restoring WWNs...", [&] {
        return MX_RestoreWWN(port.proxy(), port.address(), static_cast<uint32_t>(type), &state);
    });
    switch (status) {
    case MX_OK:
        // Success with the volatile-active state means nothing was restored. A state numerically
        // between CONFIGURED_VOLATILE_REBOOT and CONFIGURED_NONVOLATILE_RESTART inclusive prints
        // success and its activation hint; any other success state prints nothing.
        if (state == MX_WWN_STATE_VOLATILE_ACTIVE) {
            std::printf("\nWWNs already active. No Restore needed\n\n");
        } else if (state >= MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT &&
                   state <= MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART) {
            std::printf("\nWWNs restored successfully\n\n");
            printActivation(state);
        }
        break;
    case MX_ERR_WWN_NOT_AVAILABLE: std::printf("\nWWN Management is not available on this HBA\n\n"); break;
    case MX_ERR_WWN_NOT_SUPPORTED:
        if (state == MX_WWN_STATE_REFUSED_NON_VOLATILE)
            std::printf("\nERROR: Use of current Non-volatile WWN as temporary NOT SUPPORTED\n");
        else if (state == MX_WWN_STATE_REFUSED_FACTORY)
            std::printf("\nERROR: Use of Default Factory WWN as temporary NOT SUPPORTED\n");
        else
            std::printf("\nERROR: NOT SUPPORTED\n");
        break;
    // Only MX_WWN_STATE_DUPLICATE_CONFIGURED names the configured WWNs; every other state is
    // reported as a clash with the current WWNs.
    case MX_ERR_WWN_DUPLICATE:
        if (state == MX_WWN_STATE_DUPLICATE_CONFIGURED)
            std::printf("\nWWN Management: duplication with 'configured' WWNs detected. Nothing to restore.\n\n");
        else
            std::printf("\nWWN Management: duplication with 'current' WWNs detected. Nothing to restore.\n\n");
        break;
    default:
        std::printf("\nERROR: KESTRO_RestoreWWN: MX_RestoreWWN call failed (%d)\n", status);
        displayRMerror(status);
        break;
    }
    // The library status is returned for every outcome, MX_OK included.
    return status;
}
