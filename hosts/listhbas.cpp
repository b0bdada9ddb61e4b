// listhbas: the manageable ports of this host (then of the hosts in the host file), of
// the remote host given with h=, or this host's inoperative NIC ports.
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/startup.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kestro;
using namespace kestro::hosts;

namespace {

// Pads the name to 15 columns before ": ", so "Flags" becomes "Flags          : " and every value
// in a block starts at the same column.
void label(std::string& out, const char* name) { appendFormat(out, "%-15s: ", name); }

void appendWWN(std::string& out, const uint8_t* b)
{
    // Prints the first eight bytes as lowercase hex joined by colons and ends the line, so a label
    // and its value make one line.
    appendFormat(out, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

void appendMAC(std::string& out, const uint8_t* b)
{
    // Prints only the first six bytes, joined by dashes; any bytes after them are left to the
    // caller (see the logical HBA number below).
    appendFormat(out, "%02x-%02x-%02x-%02x-%02x-%02x\n", b[0], b[1], b[2], b[3], b[4], b[5]);
}

// A port with any of these bits is described by MAC addresses; every other port is described by
// its WWNs.
constexpr uint32_t kMacPortBits = MX_PT_ISCSI | MX_PT_NIC | MX_PT_ROCE;

// The order of the tests picks the name when several bits are set: iSCSI wins over RoCE and RoCE
// over NIC. A record with both the RoCE and NIC bits, as buildRemoteRecord makes them, is named
// "NIC+RoCE", and a record with none of the bits is "FC".
const char* portTypeName(uint32_t bits)
{
    if (bits & MX_PT_ISCSI)
        return "iSCSI";
    if (bits & MX_PT_ROCE)
        return "NIC+RoCE";
    if (bits & MX_PT_NIC)
        return "NIC";
    if (bits & MX_PT_FCOE)
        return "FCoE";
    return "FC";
}

// The only accepted pt= values, compared without regard to case. "roce" and "nic+roce" select the
// same ports in passesTypeFilter.
const char* const kPortTypes[] = {"iscsi", "nic", "roce", "nic+roce", "fcoe", "fc"};

bool validPortType(const char* type)
{
    for (const char* t : kPortTypes)
        if (strcasecmp(type, t) == 0)
            return true;
    return false;
}

}  // namespace

namespace kestro::hosts {

void appendFormat(std::string& out, const char* format, ...)
{
    // A first pass into this stack buffer covers most lines. vsnprintf returns the full length it
    // needed, so n >= 256 means the text was cut and must be formatted again.
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // On a formatting error nothing is appended.
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it is started again before the second pass into
    // a buffer of n+1 bytes.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<size_t>(n));
}

std::string fixedFieldText(const char* field, size_t size)
{
    // strnlen stops at `size`, so a field that fills its space without a terminator is read to its
    // end and never past it.
    return printableText(std::string_view(field, strnlen(field, size)));
}

void formatAIBContents(const MX_AIB& r, std::string& out)
{
    uint32_t bits = r.portTypeBits;
    // MAC ports reuse the address fields: portWWN holds the permanent MAC and nodeWWN the current
    // one.
    if (!(bits & kMacPortBits)) {
        label(out, "Port WWN");
        appendWWN(out, r.portWWN);
        label(out, "Node WWN");
        appendWWN(out, r.nodeWWN);
        label(out, "Fabric Name");
        appendWWN(out, r.fabricName);
    } else {
        label(out, "Permanent MAC");
        appendMAC(out, r.portWWN);
        bool current = false;
        // A Current MAC line is printed only when any of the six bytes is nonzero; an all-zero
        // field counts as no current MAC.
        for (int i = 0; i < 6; ++i)
            current |= r.nodeWWN[i] != 0;
        if (current) {
            label(out, "Current MAC");
            appendMAC(out, r.nodeWWN);
        }
        if (bits & MX_PT_ISCSI) {
            label(out, "Logical HBA#");
            // For iSCSI the logical HBA number sits in byte 6 of portWWN, just past the six MAC
            // bytes.
            appendFormat(out, "%d\n", r.portWWN[6]);
        }
    }
    label(out, "Flags");
    appendFormat(out, "%08x\n", r.flags);
    label(out, "Host Name");
    appendFormat(out, "%s\n", fixedFieldText(r.hostName, sizeof r.hostName).c_str());
    label(out, "Mfg");
    appendFormat(out, "%s\n", fixedFieldText(r.manufacturer, sizeof r.manufacturer).c_str());
    label(out, "Serial No.");
    std::string serial = fixedFieldText(r.serialNumber, sizeof r.serialNumber);
    appendFormat(out, "%s\n", serial.empty() ? "n/a" : serial.c_str());

    label(out, "Port Number");
    // The numeric port is used only with the numeric-port bit plus a MAC or FCoE type bit. 65535
    // means not available, 0 to 64 print as a number, and larger values print as a character, so
    // 65 prints "A".
    if ((bits & MX_PT_NUMERIC_PORT) && (bits & (MX_PT_ISCSI | MX_PT_NIC | MX_PT_FCOE | MX_PT_ROCE))) {
        if (r.portNumber == 65535)
            appendFormat(out, "Not Available\n");
        else if (r.portNumber <= 64)
            appendFormat(out, "%d\n", r.portNumber);
        else
            appendFormat(out, "%c\n", static_cast<char>(r.portNumber));
    } else {
        std::string text = fixedFieldText(r.portNumberText, sizeof r.portNumberText);
        // Every other port uses the text field, where "NA" reads as Not Available and an empty
        // field as n/a.
        if (text == "NA")
            appendFormat(out, "Not Available\n");
        else
            appendFormat(out, "%s\n", text.empty() ? "n/a" : text.c_str());
    }
    label(out, "Mode");
    appendFormat(out, "%s\n", (r.flags & MX_AIB_FLAG_TARGET_MODE) ? "Target" : "Initiator");
    label(out, "PCI Bus Number");
    // 65535 marks an unknown bus or function; remote records start with that value in both fields.
    if (r.pciBusNumber == 65535)
        appendFormat(out, "n/a\n");
    else
        appendFormat(out, "%d\n", r.pciBusNumber);
    label(out, "PCI Function");
    if (r.pciFunction == 65535)
        appendFormat(out, "n/a\n");
    else
        appendFormat(out, "%d\n", r.pciFunction);
    label(out, "Port Type");
    appendFormat(out, "%s\n", portTypeName(bits));
    label(out, "Model");
    appendFormat(out, "%s\n", fixedFieldText(r.model, sizeof r.model).c_str());
    std::string sub = fixedFieldText(r.subAdapterId, sizeof r.subAdapterId);
    // The Sub-Adapter ID line appears only when the field has text.
    if (!sub.empty()) {
        label(out, "Sub-Adapter ID");
        appendFormat(out, "%s\n", sub.c_str());
    }
}

}  // namespace kestro::hosts

void showAIBContents(const MX_AIB* record)
{
    // A null record prints nothing.
    if (!record)
        return;
    std::string out;
    formatAIBContents(*record, out);
    // The whole block is built first and then written with a single fputs.
    std::fputs(out.c_str(), stdout);
}

int isDuplicateEntryInWWPNList(const MX_AIB* record, MX_WWN** list, uint32_t* count)
{
    // A linear scan of the first 8 bytes of portWWN. For iSCSI ports those bytes include the
    // logical HBA number in byte 6, so logical HBAs that share a MAC address are not treated as
    // duplicates.
    for (uint32_t i = 0; i < *count; ++i)
        if (std::memcmp((*list)[i].wwn, record->portWWN, 8) == 0)
            return 1;
    MX_WWN* grown;
    if (*list) {
        // The list grows by exactly one entry for each new address. If realloc fails, the old
        // block is still valid, which is why it can be freed below.
        grown = static_cast<MX_WWN*>(std::realloc(*list, sizeof(MX_WWN) * (*count + 1)));
        if (!grown)
            std::printf("\nERROR: isDuplicateEntryInWWPNList: realloc failed\n");
    } else {
        grown = static_cast<MX_WWN*>(std::malloc(sizeof(MX_WWN)));
        if (!grown)
            std::printf("\nERROR: isDuplicateEntryInWWPNList: malloc failed\n");
    }
    // Either allocation failure frees the list, empties it, shuts down the library and ends the
    // process with -1.
    if (!grown) {
        std::free(*list);
        *list = nullptr;
        *count = 0;
        MX_ExitLib();
        kestroExit(-1);
    }
    // The new entry is written at the old count, and *list is replaced only once the allocation
    // has succeeded.
    std::memcpy(grown[*count].wwn, record->portWWN, 8);
    *list = grown;
    ++*count;
    return 0;
}

namespace kestro::hosts {

bool passesTypeFilter(const MX_AIB& r, const char* type)
{
    if (!type)
        return true;
    uint32_t bits = r.portTypeBits;
    if (bits & MX_PT_ISCSI)
        return strcasecmp(type, "iscsi") == 0;
    if (bits & MX_PT_ROCE)
        return strcasecmp(type, "roce") == 0 || strcasecmp(type, "nic+roce") == 0;
    if (bits & MX_PT_NIC)
        return strcasecmp(type, "nic") == 0;
    if (bits & MX_PT_FCOE)
        return strcasecmp(type, "fcoe") == 0;
    return strcasecmp(type, "fc") == 0;
}

bool passesModelFilter(const MX_AIB& r, const char* model)
{
    if (!model)
        return true;
    size_t length = std::strlen(model);
    bool prefix = length > 0 && model[length - 1] == '*';
    if (prefix)
        --length;
    size_t modelLength = strnlen(r.model, sizeof r.model);
    if (prefix ? modelLength < length : modelLength != length)
        return false;
    return strncasecmp(r.model, model, length) == 0;
}

}  // namespace kestro::hosts

namespace {

// The adapter addresses already listed; isDuplicateEntryInWWPNList grows it.
struct ListedPorts {
    MX_WWN* entries = nullptr;
    uint32_t count = 0;
    ListedPorts() = default;
    ListedPorts(const ListedPorts&) = delete;
    ListedPorts& operator=(const ListedPorts&) = delete;
    // Frees the array that isDuplicateEntryInWWPNList allocated. Copying is deleted so the block
    // can never be freed twice.
    ~ListedPorts() { std::free(entries); }
};

// Room for this many inoperative NIC ports.
constexpr uint32_t kDeadNicRoom = 64;

int listInoperativeNicPorts()
{
    // An all-zero address names the host itself rather than one adapter.
    Port host{MX_WWN{}};  // the host in effect; no adapter is addressed
    if (MX_STATUS status = host.open(Failure{nullptr}))
        return status;
    GrowingList<MX_DEADNICPORT> records;
    if (!records.allocate(kDeadNicRoom)) {
        displayRMerror(MX_ERR_NO_MEMORY);
        return MX_ERR_NO_MEMORY;
    }
    // The count is read back whatever the status, so a partial list is still printed.
    MX_STATUS status = MX_ListAllDeadNicPorts(host.proxy(), records.records(), records.countWord());
    uint32_t count = records.count();
    if (count > 0) {
        std::printf("\nInoperative NIC Ports\n\n");
        for (uint32_t i = 0; i < count; ++i) {
            const MX_DEADNICPORT& r = records[i];
            std::printf("MAC Address    : %02x-%02x-%02x-%02x-%02x-%02x\n", r.mac[0], r.mac[1], r.mac[2], r.mac[3],
                        r.mac[4], r.mac[5]);
            std::printf("Model          : %s\n", fixedFieldText(r.model, sizeof r.model).c_str());
            std::printf("Serial Number  : %s\n\n", fixedFieldText(r.serialNumber, sizeof r.serialNumber).c_str());
        }
    }
    if (status == MX_ERR_ADAPTER_LIST_INCOMPLETE || status == MX_ERR_PORT_LIST_INCOMPLETE) {
        // For an incomplete list with entries, only a warning follows them; with no entries, the
        // full error text is shown. The status is returned either way.
        if (count > 0)
            std::printf("\nERROR: <%d>: Port list may be incomplete.\n", status);
        else
            displayRMerror(status);
    } else if (status == MX_OK) {
        if (count == 0)
            std::printf("\nNo inoperative NIC ports found.\n\n");
    } else {
        displayRMerror(status);
    }
    return status;
}

// Lists this host's ports (then the hosts of the host file). Returns 0, or the status of
// the failure when this host's list could not be read or none of its ports could.
int listLocalPorts(const char* model, const char* type, bool localOption)
{
    GrowingList<uint32_t> instances;
    ListRead read = readGrowingList(instances, 1, [](GrowingList<uint32_t>& l) {
        return MX_GetAllLocalHBAInstances(l.countWord(), l.records());
    });
    // A failed second attempt prints both the (1) and the (2) messages.
    if (read.secondAttempt && !read.ok()) {
        std::printf("\nERROR: MX_GetAllLocalHBAInstances failed (1). status = %d\n", read.status);
        displayRMerror(read.status);
    }
    uint32_t count = instances.count();
    MX_STATUS failed = MX_OK;  // the first failure of this host's listing
    if (!read.ok()) {
        std::printf("\nERROR: MX_GetAllLocalHBAInstances failed (2). status = %d\n", read.status);
        displayRMerror(read.status);
        count = 0;
        failed = read.status;
    }

    ListedPorts printed;
    bool heading = false;
    bool anyRead = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t instance = instances[i];
        MX_WWN handle{};
        // The instance number is stored big-endian in bytes 4 to 7 of an otherwise zero handle, so
        // 0x00010203 gives 00 00 00 00 00 01 02 03.
        handle.wwn[4] = static_cast<uint8_t>(instance >> 24);
        handle.wwn[5] = static_cast<uint8_t>(instance >> 16);
        handle.wwn[6] = static_cast<uint8_t>(instance >> 8);
        handle.wwn[7] = static_cast<uint8_t>(instance);
        MX_AIB record;
        std::memset(&record, 0, sizeof record);
        MX_STATUS status = MX_GetLocalHBAInfoV4(handle, &record);
        // Hidden instances are skipped silently and do not count as failures.
        if (status == MX_ERR_INSTANCE_HIDDEN)
            continue;
        if (status != MX_OK) {
            std::printf("\nERROR: MX_GetLocalHBAInfo failed. status = %d\n", status);
            displayRMerror(status);
            // Only the first failing status is kept for the return value.
            if (failed == MX_OK)
                failed = status;
            continue;
        }
        // This is set before the filters, so a host whose ports were all filtered out still
        // returns 0.
        anyRead = true;
        if (!passesTypeFilter(record, type) || !passesModelFilter(record, model))
            continue;
        // Duplicates are checked after the filters, so only shown ports enter the list.
        if (isDuplicateEntryInWWPNList(&record, &printed.entries, &printed.count))
            continue;
        // The heading is printed only once at least one port passes.
        if (!heading) {
            std::printf("\nManageable HBA List\n\n");
            heading = true;
        }
        showAIBContents(&record);
        std::printf("\n");
    }
    // The host-file hosts are listed only without "local", without the local-only setting, and
    // with an agent port above 1023.
    if (!localOption && !gConfiguredLocalOnly && gRemoteIpPortNumber > 1023)
        ShowOOBHostHbas(model, type);
    // The hosts of the host file report their own failures inline; this host's listing
    // failed when its list could not be read or not one of its ports could.
    return anyRead ? MX_OK : failed;
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetManageableHBAList)
{
    // A null record returns 4.
    if (!record)
        return 4;
    bool localOption = false, down = false;
    const char* model = nullptr;
    const char* type = nullptr;
    for (int i = 0; i < record->argc; ++i) {
        const char* arg = record->argv[i];
        if (!arg)
            continue;
        if (strcasecmp(arg, "local") == 0) {
            localOption = true;
        } else if (strcasecmp(arg, "down") == 0) {
            down = true;
        } else if (!model && std::strlen(arg) > 3 && (arg[0] == 'm' || arg[0] == 'M') && arg[1] == '=') {
            model = arg + 2;
        } else if (!type && std::strlen(arg) > 4 && strncasecmp(arg, "pt=", 3) == 0) {
            type = arg + 3;
            if (!validPortType(type)) {
                std::printf("Invalid port type specified.\n\n");
                std::printf("%s", HELP_LIST_HBAS);
                return -1;
            }
        } else {
            std::printf("Invalid listhba option: '%s'.\n\n", arg);
            std::printf("%s", HELP_LIST_HBAS);
            return -1;
        }
    }

    if (gConfiguredSecureMgmt && gConfiguredLocalOnly) {
        std::printf("\nNOTE: Secure Management feature enabled.\n");
        std::printf("      User has local-only management privileges. Only local adapters are listed.\n");
    }
    // "down" overrides h= and the filters, which are then ignored.
    if (down)
        return listInoperativeNicPorts();
    if (gpRemoteIpAddr) {
        // The host in effect is the command's work: when it cannot be listed, that is
        // the command's status (301 to 303 for a host not reached).
        int status = ShowOOBHbasForHostArg(model, type);
        if (gConfiguredSecureMgmt && std::strcmp(gpRemoteIpAddr, "127.0.0.1") == 0 && !localOption &&
            !gConfiguredLocalOnly && gRemoteIpPortNumber > 1023)
            ShowOOBHostHbas(model, type);
        return status;
    }
    return listLocalPorts(model, type, localOption);
}
