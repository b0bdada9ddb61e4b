// Persistent binding commands: bindingcapabilities, bindingsupport, setbindingsupport,
// persistentbinding, setpersistentbinding, removepersistentbinding and
// removeallpersistentbinding.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kestro;

namespace {

// Prints the name left-aligned in 15 columns, then ": ", so the values line up.
void label(const char* name) { std::printf("%-15s: ", name); }

void printNameBytes(const uint8_t* b)
{
    std::printf("%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

// withNewline only decides whether a newline follows the usage text.
void incorrectCount(const char* usage, bool withNewline)
{
    std::printf("\nERROR: Incorrect number of parameters\n\n");
    std::printf(withNewline ? "%s\n" : "%s", usage);
}

// Binding flags, one line per flag set, between a leading and a trailing empty line.
void printBindingFlags(uint32_t flags)
{
    // Lines print in table order, not in order of flag value. Flags of 0 print just the two empty
    // lines.
    static const struct {
        uint32_t flag;
        const char* text;
    } kFlags[] = {
        {MX_BIND_D_ID, "Can bind to D_ID\n"},      {MX_BIND_WWPN, "Can bind to WWPN\n"},
        {MX_BIND_WWNN, "Can bind to WWNN\n"},      {MX_BIND_LUID, "Can bind to LUID\n"},
        {MX_BIND_ANY_LUNS, "Can bind ANY_LUNS\n"}, {MX_BIND_TARGETS, "Can bind TARGETS\n"},
        {MX_BIND_AUTOMAP, "Can bind AUTOMAP\n"},   {MX_BIND_CONFIGURED, "Can bind CONFIGURED\n"},
    };
    std::printf("\n");
    for (const auto& f : kFlags)
        if (flags & f.flag)
            std::printf("%s", f.text);
    std::printf("\n");
}

// The source letter C (configuration) or L (live), either case.
bool readSource(const char* text, uint32_t& source)
{
    // Only the first character counts, so "live" and "Lx" both mean live. An empty string reads
    // '\0' and is refused.
    char c = toLower(text[0]);
    if (c == 'c')
        source = MX_BIND_SOURCE_CONFIG;
    else if (c == 'l')
        source = MX_BIND_SOURCE_LIVE;
    else
        return false;
    return true;
}

// Each name carries its own newline, because callers print it with a bare %s. Any other type
// prints UNKNOWN.
const char* bindTypeName(uint32_t type)
{
    switch (type) {
    case MX_BINDTYPE_D_ID: return "D_ID\n";
    case MX_BINDTYPE_WWPN: return "WWPN\n";
    case MX_BINDTYPE_WWNN: return "WWNN\n";
    case MX_BINDTYPE_LUID: return "LUID\n";
    case MX_BINDTYPE_TARGETS: return "TARGETS\n";
    default: return "UNKNOWN\n";
    }
}

// A one-entry binding list: the header, then the entry.
struct OneEntryList {
    // The zeroed buffer leaves the entry and the rest of the header at zero until set is called.
    uint8_t bytes[MX_BINDING_LIST_HEADER + sizeof(MX_BINDING_ENTRY)] = {};
    OneEntryList()
    {
        uint32_t one = 1;
        // Writes the 32-bit value 1, in host byte order, at the start of the header.
        std::memcpy(bytes, &one, sizeof one);
    }
    // memcpy is used because the entry sits at a byte offset in a byte array that need not be
    // aligned for MX_BINDING_ENTRY. After the library call, this is how the per-entry status is
    // read back.
    MX_BINDING_ENTRY entry() const
    {
        MX_BINDING_ENTRY e;
        std::memcpy(&e, bytes + MX_BINDING_LIST_HEADER, sizeof e);
        return e;
    }
    void set(const MX_BINDING_ENTRY& e) { std::memcpy(bytes + MX_BINDING_LIST_HEADER, &e, sizeof e); }
};

// A bus or target number typed in decimal. False for text that is no number, with the
// value cleared.
bool readScsiNumber(const char* text, int64_t& value)
{
    value = 0;
    // Negative numbers pass this parse. SetPersistentBinding relies on the adapter's range check,
    // and RemovePersistentBinding refuses values below 0.
    return parseSigned(text, NumberBase::Decimal, INT32_MIN, INT32_MAX, value);
}

// A D_ID: an optional 0x, then up to six hex digits (those after the sixth are cut off).
bool readDid(const char* text, uint32_t& did)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    char digits[7] = {};
    size_t n = 0;
    while (n < 6 && std::isxdigit(static_cast<unsigned char>(text[n]))) {
        digits[n] = text[n];
        ++n;
    }
    // An empty digit run is refused, and so is a non-hex character after the digits, as in "12g".
    // A seventh hex digit or more is allowed and dropped, so "1234567" reads as 0x123456.
    if (n == 0 || (text[n] != '\0' && !std::isxdigit(static_cast<unsigned char>(text[n]))))
        return false;
    // digits is always NUL-terminated, since it holds seven chars and at most six are written.
    return parseU32(digits, NumberBase::Hex, did);
}

// Only BadType is left for the caller to report. BadName and BadDid have already printed their
// errors.
enum class EntryBuild { Ok, BadType, BadName, BadDid };

// The target id of a binding from its bind type letter: N a WWNN, P a WWPN, D a D_ID of
// up to six hex digits (more are cut off).
EntryBuild buildEntry(const char* bindType, const char* id, MX_BINDING_ENTRY& e)
{
    // The type must be exactly one letter of either case. "nn" or an empty string becomes 0 and
    // gives BadType.
    char type = toLower(bindType[0]);
    if (bindType[0] == '\0' || bindType[1] != '\0')
        type = 0;
    MX_WWN name;
    switch (type) {
    case 'n':
        // Any text that str2HBAName converts is accepted, with no separate colon-form check.
        // Fields of e that are not set here keep whatever the caller put in them.
        if (str2HBAName(&name, id) != 0) {
            std::printf("\nERROR: Invalid format for World Wide Node Name\n\n");
            printValidAddressFormats();
            return EntryBuild::BadName;
        }
        e.bindType = MX_BINDTYPE_WWNN;
        std::memcpy(e.nodeWWN, name.wwn, 8);
        return EntryBuild::Ok;
    case 'p':
        if (str2HBAName(&name, id) != 0) {
            std::printf("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
            printValidAddressFormats();
            return EntryBuild::BadName;
        }
        e.bindType = MX_BINDTYPE_WWPN;
        std::memcpy(e.portWWN, name.wwn, 8);
        return EntryBuild::Ok;
    case 'd': {
        uint32_t did = 0;
        if (!readDid(id, did)) {
            std::printf("\nERROR: Invalid format for D_ID\n\n");
            return EntryBuild::BadDid;
        }
        e.bindType = MX_BINDTYPE_D_ID;
        e.fcId = did;
        return EntryBuild::Ok;
    }
    default:
        return EntryBuild::BadType;
    }
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetBindingCapability)
{
    if (!record || record->argc < 1)
        return 4;
    // The heading prints before the call, so it also appears above a failure message.
    std::printf("\nBinding Capability for %s\n\n", record->argv[0]);
    Port port(record->address);
    uint32_t flags = 0;
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetBindingCapability: Call to MX_GetBindingCapability failed\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_GetBindingCapability(proxy, address, &flags);
                                 });
    if (status == MX_OK)
        printBindingFlags(flags);
    return status;
}

KESTRO_HANDLER(KESTRO_GetBindingSupport)
{
    if (!record || record->argc < 1)
        return 4;
    // Too few arguments returns -1, while a bad source letter below returns 1.
    if (record->argc < 2) {
        incorrectCount(HELP_GET_BINDING_SUPPORT, true);
        return -1;
    }
    std::printf("\nBinding Support for %s\n\n", record->argv[0]);
    uint32_t source = 0;
    if (!readSource(record->argv[1], source)) {
        // Only the first character of the source text is echoed back.
        std::printf("\nERROR: KESTRO_GetBindingSupport: Invalid Source value %c\n", record->argv[1][0]);
        return 1;
    }
    Port port(record->address);
    uint32_t flags = 0;
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetBindingSupport: Call to MX_GetBindingSupport failed\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_GetBindingSupport(proxy, address, source, &flags);
                                 });
    if (status == MX_OK)
        printBindingFlags(flags);
    return status;
}

KESTRO_HANDLER(KESTRO_SetBindingSupport)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc < 2) {
        incorrectCount(HELP_SET_BINDING_SUPPORT, false);
        return -1;
    }
    std::printf("\nSet Binding Support for %s %s\n\n", record->argv[0], record->argv[1]);
    // Only the first two characters are kept and lowercased. For example, "PAx" becomes "pa" and
    // is accepted, while "dx" matches nothing.
    std::string flag = toLower(std::string(record->argv[1]).substr(0, 2));

    // The Storport miniport driver takes fewer flags; it is told by its driver name.
    Port port(record->address);
    AttrBlock hba(kHbaAttributes);
    // An allocation failure gives MX_ERR_NO_MEMORY. A missing driver-name attribute gives its own
    // failure status, or MX_ERR_ATTR_NOT_FOUND when it reports none.
    MX_STATUS status = hba ? port.fill(hba) : MX_ERR_NO_MEMORY;
    AttrValue driverName = status == MX_OK ? hba.get(MX_HBAATTR_DRIVER_NAME) : AttrValue{};
    if (status == MX_OK && !driverName.present())
        status = driverName.failed() ? driverName.status : MX_ERR_ATTR_NOT_FOUND;
    if (status != MX_OK) {
        std::printf("\nERROR: KESTRO_SetBindingSupport: Unable to determine driver type\n");
        displayRMerror(status);
        return status;
    }
    std::string name = driverName.text();
    // Only min(size, 7) characters are compared on both sides. "vdnstor.sys" matches, but so does
    // a shorter prefix like "vdn", and an empty name compares equal too.
    bool storport = name.compare(0, std::min<size_t>(name.size(), 7), "vdnstor", 0,
                                 std::min<size_t>(name.size(), 7)) == 0;

    static const struct {
        const char* flag;
        uint32_t value;
    } kFlags[] = {
        {"d", MX_BIND_D_ID},
        {"p", MX_BIND_WWPN},
        {"n", MX_BIND_WWNN},
        {"a", MX_BIND_AUTOMAP},
        {"da", MX_BIND_D_ID | MX_BIND_AUTOMAP},
        {"pa", MX_BIND_WWPN | MX_BIND_AUTOMAP},
        {"na", MX_BIND_WWNN | MX_BIND_AUTOMAP},
    };
    uint32_t flags = 0;
    // Matches are exact, so at most one entry fits. For the Storport driver, the single letters d,
    // n and a are refused, while p and every two-letter combination are allowed.
    for (const auto& f : kFlags)
        if (flag == f.flag && !(storport && flag.size() == 1 && flag != "p"))
            flags = f.value;
    // 0 here means that no entry matched or the match was refused for Storport.
    if (flags == 0) {
        std::printf("\nERROR: KESTRO_SetBindingSupport: Invalid flag option \"%s\"\n", record->argv[1]);
        return -1;
    }
    return port.call({"\nERROR: KESTRO_SetBindingSupport: Call to MX_SetBindingSupport failed\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& address) {
                         return MX_SetBindingSupport(proxy, address, flags);
                     });
}

KESTRO_HANDLER(KESTRO_GetPersistentBinding)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc < 2) {
        incorrectCount(HELP_PERSISTENT_BINDING, false);
        return -1;
    }
    std::printf("\nPersistent Binding for %s\n\n", record->argv[0]);
    uint32_t source = 0;
    if (!readSource(record->argv[1], source)) {
        std::printf("\nERROR: KESTRO_GetPersistentBinding: Invalid Source value %c\n", record->argv[1][0]);
        return 1;
    }
    Port port(record->address);
    GrowingList<MX_BINDING_ENTRY> list(MX_BINDING_LIST_HEADER);
    ListRead read;
    // The list is read only when the port opened. An open failure takes the same error path as a
    // failed read.
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, 1, [&](GrowingList<MX_BINDING_ENTRY>& l) {
            return MX_GetPersistentBinding(port.proxy(), port.address(), source, l.buffer());
        });
    // Allocation failure is checked first and returns 1 instead of the library status.
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetPersistentBinding: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok()) {
        std::printf("\nERROR: KESTRO_GetPersistentBinding: MX_GetPersistentBinding call failed (%d)\n", read.status);
        displayRMerror(read.status);
        return read.status;
    }
    // An empty list counts as success and returns 0.
    if (list.count() == 0) {
        std::printf("\nKESTRO_GetPersistentBinding: Persistent Binding configuration is not available\n");
        return 0;
    }
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_BINDING_ENTRY& e = list[i];
        // An entry carrying its own error status shows only the library text for it and is not
        // printed.
        if (e.status != 0) {
            displayRMerror(static_cast<MX_STATUS>(e.status));
            continue;
        }
        std::printf("\n\n");
        label("Bind Type");
        std::printf("%s", bindTypeName(e.bindType));
        label("FCP ID");
        // %0X has no width, so there is no padding or prefix. For example, 0x10A00 prints as
        // 10A00.
        std::printf("%0X\n", e.fcId);
        label("SCSI Bus Number");
        std::printf("%d\n", static_cast<int>(e.scsiBus));
        label("SCSI Target Num");
        std::printf("%d\n", static_cast<int>(e.scsiTarget));
        label("Node WWN");
        printNameBytes(e.nodeWWN);
        label("Port WWN");
        printNameBytes(e.portWWN);
        label("OS Device Name");
        std::printf("%s\n", hosts::fixedFieldText(e.osDeviceName, sizeof e.osDeviceName).c_str());
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_SetPersistentBinding)
{
    if (!record || record->argc < 1)
        return 4;
    // Six arguments are needed: argv[1] scope, argv[2] bind type, argv[3] target id, argv[4] bus
    // and argv[5] target.
    if (record->argc < 6) {
        incorrectCount(HELP_SET_PERSISTENT_BINDING, false);
        return -1;
    }
    char** argv = record->argv;
    std::printf("\nSet Persistent Binding for %s %s %s %s %s %s\n\n", argv[0], argv[1], argv[2], argv[3], argv[4],
                argv[5]);
    int64_t bus = 0, scsiTarget = 0;
    // Both numbers are parsed before the range read but checked after it, so a failed range read
    // is reported even when the bus text is bad.
    bool busRead = readScsiNumber(argv[4], bus);
    bool targetRead = readScsiNumber(argv[5], scsiTarget);

    Port port(record->address);
    MX_BINDING_RANGE range{};
    if (port.call({"\nERROR: KESTRO_SetPersistentBinding: MX_GetRangeValue called failed <%d>\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& address) { return MX_GetRangeValue(proxy, address, &range); }) !=
        MX_OK)
        return 1;
    if (!busRead) {
        std::printf("\nERROR: KESTRO_SetPersistentBinding: Invalid bus value <%s>\n", argv[4]);
        return 1;
    }
    // Both bounds come from the adapter and are inclusive. For example, with busLow 0 and busHigh
    // 7, bus 8 is refused.
    if (bus < range.busLow || bus > range.busHigh) {
        std::printf("\nERROR: KESTRO_SetPersistentBinding: Invalid bus value <%d>\n", static_cast<int>(bus));
        return 1;
    }
    if (!targetRead) {
        std::printf("\nERROR: KESTRO_SetPersistentBinding: Invalid target value <%s>\n", argv[5]);
        return 1;
    }
    if (scsiTarget < range.targetLow || scsiTarget > range.targetHigh) {
        std::printf("\nERROR: KESTRO_SetPersistentBinding: Invalid target value <%d>\n", static_cast<int>(scsiTarget));
        return 1;
    }
    uint32_t scope = 0;
    // The scope must be one letter, in either case: p, i or b. "pe" is refused.
    switch (argv[1][1] == '\0' ? toLower(argv[1][0]) : 0) {
    case 'p': scope = MX_BIND_SCOPE_PERMANENT; break;
    case 'i': scope = MX_BIND_SCOPE_IMMEDIATE; break;
    case 'b': scope = MX_BIND_SCOPE_BOTH; break;
    default:
        std::printf("\nERROR: KESTRO_SetPersistentBinding: Invalid Scope value <%s>\n", argv[1]);
        return 1;
    }
    MX_BINDING_ENTRY e{};
    switch (buildEntry(argv[2], argv[3], e)) {
    case EntryBuild::Ok: break;
    case EntryBuild::BadType:
        std::printf("\nERROR: KESTRO_SetPersistentBinding: Invalid BindType <%s>\n", argv[2]);
        return 1;
    default: return 1;
    }
    e.scsiBus = static_cast<uint32_t>(bus);
    e.scsiTarget = static_cast<uint32_t>(scsiTarget);
    e.scsiOsLun = 0;
    OneEntryList list;
    list.set(e);
    MX_STATUS status = port.call({"\nERROR: KESTRO_SetPersistentBinding: MX_SetPersistentBinding call failed (%d)\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_SetPersistentBinding(proxy, address, scope, list.bytes);
                                 });
    if (status != MX_OK)
        return status;
    // The call succeeded, so the entry status read back from the list buffer decides the message.
    uint32_t entryStatus = list.entry().status;
    switch (entryStatus) {
    case 0: {
        uint32_t live = 0;
        // If live support cannot be read, the command still returns 0 without any note.
        if (MX_GetBindingSupport(port.proxy(), port.address(), MX_BIND_SOURCE_LIVE, &live) != MX_OK)
            return 0;
        // The low byte of the live support value is compared with the bind type just set. A
        // mismatch means the binding is stored but cannot take effect until the type is changed.
        if ((live & 0xFF) != e.bindType) {
            std::printf("Binding configured but not active.\n\n");
            std::printf("Active BindType does not agree with the BindType specified\nin SetPersistentBinding.\n\n");
            std::printf("To activate new settings, use SetBindingSupport to change\nthe BindType, and reboot.\n");
        } else if (scope == MX_BIND_SCOPE_PERMANENT) {
            std::printf("Binding configured but not active. Reboot required.\n");
        }
        return 0;
    }
    case MX_BIND_PENDING_ABSENT:
    case MX_BIND_PENDING_MAPPED:
        std::printf("Binding configured but not active.  Reboot required.\n");
        return 0;
    // A duplicate also returns 0, although this binding was not applied.
    case MX_BIND_DUPLICATE:
        std::printf("The persistent mapping settings you selected are already being used\nby another target. Please "
                    "change the settings and try again.\n");
        return 0;
    // Any other entry status becomes the command's exit status.
    default:
        std::printf("\nERROR: KESTRO_SetPersistentBinding: MX_SetPersistentBinding call failed: SubError: (%d)\n",
                    static_cast<int>(entryStatus));
        displayRMerror(static_cast<MX_STATUS>(entryStatus));
        return static_cast<MX_STATUS>(entryStatus);
    }
}

KESTRO_HANDLER(KESTRO_RemovePersistentBinding)
{
    if (!record || record->argc < 1)
        return 4;
    // Five arguments are needed: argv[1] bind type, argv[2] target id, argv[3] bus and argv[4]
    // target. There is no scope and no range read, and only negative numbers are refused.
    if (record->argc < 5) {
        incorrectCount(HELP_REMOVE_PERSISTENT_BINDING, false);
        return -1;
    }
    char** argv = record->argv;
    std::printf("\nRemove Persistent Binding for %s %s %s %s %s\n\n", argv[0], argv[1], argv[2], argv[3], argv[4]);
    MX_BINDING_ENTRY e{};
    switch (buildEntry(argv[1], argv[2], e)) {
    case EntryBuild::Ok: break;
    case EntryBuild::BadType:
        std::printf("\nERROR: KESTRO_RemovePersistentBinding: Invalid BindType <%s>\n", argv[1]);
        return 1;
    default: return 1;
    }
    int64_t bus = 0, scsiTarget = 0;
    if (!readScsiNumber(argv[3], bus) || bus < 0) {
        std::printf("\nERROR: KESTRO_RemovePersistentBinding: Invalid bus value <%s>\n", argv[3]);
        return 1;
    }
    if (!readScsiNumber(argv[4], scsiTarget) || scsiTarget < 0) {
        std::printf("\nERROR: KESTRO_RemovePersistentBinding: Invalid target value <%s>\n", argv[4]);
        return 1;
    }
    e.scsiBus = static_cast<uint32_t>(bus);
    e.scsiTarget = static_cast<uint32_t>(scsiTarget);
    OneEntryList list;
    list.set(e);
    Port port(record->address);
    MX_STATUS status =
        port.call({"\nERROR: KESTRO_RemovePersistentBinding: MX_RemovePersistentBinding call failed (%d)\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& address) {
                      return MX_RemovePersistentBinding(proxy, address, list.bytes);
                  });
    if (status != MX_OK)
        return status;
    // As in SetPersistentBinding, success of the call alone is not enough; a nonzero entry status
    // is reported and returned.
    uint32_t entryStatus = list.entry().status;
    if (entryStatus != 0) {
        std::printf("\nERROR: KESTRO_RemovePersistentBinding: RemoveBinding failed (%d)\n", static_cast<int>(entryStatus));
        displayRMerror(static_cast<MX_STATUS>(entryStatus));
        return static_cast<MX_STATUS>(entryStatus);
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_RemoveAllPersistentBinding)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nRemove All Persistent Binding for %s\n\n", record->argv[0]);
    Port port(record->address);
    MX_STATUS status =
        port.call({"\nERROR: KESTRO_RemoveAllPersistentBinding: MX_RemoveAllPersistentBindings call failed (%d)\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& address) {
                      return MX_RemoveAllPersistentBindings(proxy, address);
                  });
    // The success text states that removal takes effect at the next reboot.
    if (status == MX_OK)
        std::printf("\nAll bindings will be removed at next reboot\n");
    return status;
}
