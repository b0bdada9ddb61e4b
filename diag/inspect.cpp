// Adapter inspection: getbeacon, setbeacon, loopmap, wakeup, loadlist, pcidata,
// getboardtemp and getvpd.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "diag/diag.h"
#include "mgmt/call.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace kestro;

namespace {

// Returns true, after printing the usage text, when the argument count differs from `count`.
// Callers then return 1.
bool wrongCount(const InvocationRecord* record, int32_t count, const char* usage)
{
    if (record->argc == count)
        return false;
    std::printf("\nERROR: Incorrect number of parameters\n\n");
    std::printf("%s\n", usage);
    return true;
}

// A failed inspection call: status 63 means the host or adapter has no diagnostics.
MX_STATUS reportInspection(MX_STATUS status)
{
    if (status == MX_ERR_DIAG_NOT_AVAILABLE)
        std::printf("Diagnostics not available. Error %d\n", status);
    else
        displayRMerror(status);
    return status;
}

// A beacon call that failed.
MX_STATUS reportBeacon(MX_STATUS status)
{
    // The order of the checks matters: not-supported and diagnostics-unavailable get their own
    // messages, and anything else goes to displayRMerror. The status is returned unchanged.
    if (status == MX_ERR_NOT_SUPPORTED)
        std::printf("Beaconing not supported on host or adapter.\n");
    else if (status == MX_ERR_DIAG_NOT_AVAILABLE)
        std::printf("Diagnostics not available, error %d.\n", status);
    else
        displayRMerror(status);
    return status;
}

// Any state other than the three known values prints as "Unknown".
const char* beaconWord(uint32_t state)
{
    switch (state) {
    case MX_BEACON_NOT_AVAILABLE: return "Not available";
    case MX_BEACON_OFF: return "Off";
    case MX_BEACON_ON: return "On";
    default: return "Unknown";
    }
}

template <size_t N>
std::string text(const char (&field)[N])
{
    // strnlen stops at N, so a field that fills its whole array without a terminator is still read
    // only within it. Control characters are escaped by printableText.
    return printableText(std::string_view(field, strnlen(field, N)));
}

// Capability registers of a layout: label and offset from 64 (the VPD data of PCI
// Express layout B is three registers printed together).
struct CapRow {
    const char* label;
    uint16_t offset;
};
// A marker that no real offset uses. It makes printCaps print the three words at offsets 72, 76
// and 80 as one 24-digit value.
constexpr uint16_t kVpdData3 = 0xFFFF;

const CapRow kPciXA[] = {{"Feature Enable", 0}, {"PCI-X Command/Nxt/ID", 4}, {"PCI-X Status", 8},
                         {"PwrMgt Caps/Nxt/ID", 12}, {"PwrMgt Ctl/Stat", 16}, {"MSI Ctl/Nxt/ID", 20},
                         {"MSI Lo Address", 24}, {"MSI Hi Address", 28}, {"MSI Data", 32},
                         {"VPD Address/Nxt/ID", 36}, {"VPD Data", 40}};
// Layout B of PCI-X adds the ECC registers, which shifts power management, MSI and VPD to later
// offsets than in kPciXA.
const CapRow kPciXB[] = {{"Feature Enable", 0}, {"PCI-X Command/Nxt/ID", 4}, {"PCI-X Status", 8},
                         {"ECC Control and Status", 12}, {"ECC First Address", 16}, {"ECC Second Address", 20},
                         {"ECC Attribute", 24}, {"PwrMgt Caps/Nxt/ID", 28}, {"PwrMgt Ctl/Stat", 32},
                         {"MSI Ctl/Nxt/ID", 36}, {"MSI Lo Address", 40}, {"MSI Hi Address", 44},
                         {"MSI Data", 48}, {"VPD Address/Nxt/ID", 52}, {"VPD Data", 56},
                         {"CompactPCI Hot Swap Ctl/Status", 60}};
const CapRow kPcieA[] = {{"FeatureEnable", 0}, {"PCIE Capabilities/Nxt/ID", 4}, {"Device Cap.", 8},
                         {"Device Status & Control", 12}, {"Link Capabilities", 16}, {"Link Status & Control", 20},
                         {"PwrMgt Caps/Nxt/ID", 24}, {"PwrMgt Ctl/Stat", 28}, {"MSI Ctl/Nxt/ID", 32},
                         {"MSI Lo Address", 36}, {"MSI High Address", 40}, {"MSI Data", 44},
                         {"VPD Address/Nxt/ID", 48}, {"VPD Data", 52}};
// The rows are listed in print order, not offset order: the PCI Express capability block at 84 and
// after comes after VPD.
const CapRow kPcieB[] = {{"FeatureEnable", 0}, {"PwrMgt Caps/Nxt/ID", 24}, {"PwrMgt Ctl/Stat", 28},
                         {"MSI Ctl/Nxt/ID", 32}, {"MSI Lo Address", 36}, {"MSI High Address", 40},
                         {"MSI Data", 44}, {"MSI Mask Bits", 48}, {"MSI Pending Bits", 52},
                         {"MSI-X Ctl/Nxt/ID", 56}, {"MSI-X Table Offset", 60}, {"MSI-X PBA Offset", 64},
                         {"VPD Address/Nxt/ID", 68}, {"VPD Data", kVpdData3}, {"PCIE Capabilities/Nxt/ID", 84},
                         {"Device Cap.", 88}, {"Device Status & Control", 92}, {"Link Capabilities", 96},
                         {"Link Status & Control", 100}, {"Slot Capabilities", 104}, {"Slot Status & Control", 108},
                         {"Root Capabilities & Ctl", 112}, {"Root Status", 116}, {"Device Capabilities 2", 120},
                         {"Device Status/Control 2", 124}, {"Link Capabilities 2", 128},
                         {"Link Status 2 & Ctl 2", 132}, {"Slot Capabilities 2", 136},
                         {"Slot Status Control 2", 140}};
// The extended rows use offsets 192 to 248, which are capability words 48 to 62, and follow either
// PCI Express layout.
const CapRow kPcieExtended[] = {{"AER Enhanced Cap Header", 192}, {"Uncorrectable Error Status", 196}, {"Mask", 200},
                                {"Severity", 204}, {"Correctable Error Status", 208}, {"Mask", 212},
                                {"Adv. Error Cap & Control", 216}, {"Header Log 0x0", 220}, {"Header Log 0x4", 224},
                                {"Header Log 0x8", 228}, {"Header Log 0xC", 232},
                                {"Power Budget Enhanced Cap Header", 236}, {"Data Select", 240}, {"Data", 244},
                                {"Power Budget", 248}};

template <size_t N>
void printCaps(const MX_PCI_REGISTERS& r, const CapRow (&rows)[N], int width)
{
    // `width` left-pads each label with its colon; for example, "Device Cap.:" is padded to 34
    // characters, so all values start in one column.
    for (const CapRow& row : rows) {
        std::string label = std::string(row.label) + ":";
        // The marker is tested before any indexing, because 0xFFFF / 4 is not a capability word.
        if (row.offset == kVpdData3) {
            std::printf("%-*s0x%08X%08X%08X\n", width, label.c_str(), r.capabilities[72 / 4], r.capabilities[76 / 4],
                        r.capabilities[80 / 4]);
            continue;
        }
        std::printf("%-*s0x%08X\n", width, label.c_str(), r.capabilities[row.offset / 4]);
    }
}

}  // namespace

namespace kestro::diag {

// Prints two registers per line, the left one padded to a fixed width. The capability section
// follows only when the layout is not MX_PCI_LAYOUT_NONE.
void printPciRegisters(const MX_PCI_REGISTERS& r)
{
    std::printf("Vendor ID:            0x%04X        ", r.vendorId);
    std::printf("Device ID:            0x%04X\n", r.deviceId);
    std::printf("Command:              0x%04X        ", r.command);
    std::printf("Status:               0x%04X\n", r.status);
    std::printf("Revision ID:          0x%02X          ", r.revisionId);
    std::printf("Prog If:              0x%02X\n", r.progIf);
    std::printf("Subclass:             0x%02X          ", r.subclass);
    std::printf("Base Class:           0x%02X\n", r.baseClass);
    std::printf("Cache Line Size:      0x%02X          ", r.cacheLineSize);
    std::printf("Latency Timer:        0x%02X\n", r.latencyTimer);
    std::printf("Header Type:          0x%02X          ", r.headerType);
    std::printf("Built In Self Test:   0x%02X\n", r.bist);
    // Steps by two so that the six base addresses print in pairs: 0 and 1, 2 and 3, 4 and 5.
    for (int i = 0; i < 6; i += 2) {
        std::printf("Base Address %d:       0x%08X    ", i, r.baseAddress[i]);
        std::printf("Base Address %d:       0x%08X\n", i + 1, r.baseAddress[i + 1]);
    }
    std::printf("CIS:                  0x%08X    ", r.cis);
    std::printf("SubVendor ID:         0x%04X\n", r.subVendorId);
    std::printf("SubSystem ID:         0x%04X        ", r.subsystemId);
    std::printf("ROM Base Address:     0x%08X\n", r.romBaseAddress);
    std::printf("Interrupt Line:       0x%02X          ", r.interruptLine);
    std::printf("Interrupt Pin:        0x%02X\n", r.interruptPin);
    std::printf("Minimum Grant:        0x%02X          ", r.minGrant);
    std::printf("Maximum Latency:      0x%02X\n", r.maxLatency);
    std::printf("Capabilities Ptr:     0x%02X\n", r.capabilitiesPtr);
    if (r.layout == MX_PCI_LAYOUT_NONE)
        return;
    std::printf("\n");
    switch (r.layout) {
    case MX_PCI_LAYOUT_PCIX_A:
        printCaps(r, kPciXA, 32);
        break;
    // The hot-swap variant is layout A of PCI-X plus one extra word, the one at offset 44.
    case MX_PCI_LAYOUT_PCIX_A_HOTSWAP:
        printCaps(r, kPciXA, 32);
        std::printf("%-32s0x%08X\n", "CompactPCI Hot Swap Ctl/Status:", r.capabilities[44 / 4]);
        break;
    case MX_PCI_LAYOUT_PCIX_B:
        printCaps(r, kPciXB, 32);
        break;
    case MX_PCI_LAYOUT_PCIE_A:
        printCaps(r, kPcieA, 34);
        printCaps(r, kPcieExtended, 34);
        break;
    // Every layout not named above is printed with the rows of PCI Express layout B and the
    // extended rows.
    default:
        printCaps(r, kPcieB, 34);
        printCaps(r, kPcieExtended, 34);
        break;
    }
}

// Example: word 0x0055502D gives current 0x2D = 45, critical 0x50 = 80 and warning 0x55 = 85. Bits
// 24 to 31 are ignored.
void VdnGetTempThresholds(uint32_t word, int& current, int& warning, int& critical)
{
    // Only the current temperature is signed: a low byte of 0xF6 reads as -10, while the two
    // thresholds stay in the range 0 to 255.
    current = static_cast<int8_t>(word & 0xFF);
    critical = static_cast<int>((word >> 8) & 0xFF);
    warning = static_cast<int>((word >> 16) & 0xFF);
}

void printLoadList(const MX_LOAD_LIST& list)
{
    std::printf("Flash Load List:\n");
    // The count word of the first entry is one more than the number of entries shown. For example,
    // a first word of 3 prints entries 0 and 1.
    uint32_t count = list.entries[0].count - 1;  // unsigned: a first word of 0 shows every entry held
    // Clamped so that the loop never reads past the entries the list holds.
    if (count > MX_LOAD_LIST_MAX)
        count = MX_LOAD_LIST_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const MX_LOAD_LIST_ENTRY& e = list.entries[i];
        std::printf("  Entry %d\n", static_cast<int>(i));
        std::printf("    Program Type:     %s\n", text(e.programType).c_str());
        std::printf("    Revision:         %s\n", text(e.revision).c_str());
        std::printf("    Description:      %s\n", text(e.description).c_str());
        // A first Program ID word equal to MX_PROGRAM_ID_NOT_AVAILABLE prints "Not Available"
        // instead of the two words.
        if (e.programId[0] == MX_PROGRAM_ID_NOT_AVAILABLE)
            std::printf("    Program ID:       Not Available\n");
        else
            std::printf("    Program ID:       %08X %08X\n", e.programId[0], e.programId[1]);
        std::printf("    Start Address:    0x%08X \n", e.start);
        std::printf("    Length:           %d\n", static_cast<int>(e.length));
        std::printf("    Next:             0x%08X \n", e.next);
        std::printf("    Previous:         0x%08X \n", e.previous);
        std::printf("    Wakeup Parameter: %s\n", e.wakeup ? "YES" : "NO");
        std::printf("\n");
    }
}

}  // namespace kestro::diag

using namespace kestro::diag;

KESTRO_HANDLER(KESTRO_GetBeaconState)
{
    if (!record)
        return 4;
    if (wrongCount(record, 1, HELP_GET_BEACON))
        return 1;
    Port port(record->address);
    // An open failure and a query failure both go through reportBeacon, so the command returns the
    // same status either way.
    MX_STATUS status = port.open();
    uint32_t state = 0;
    if (status == MX_OK)
        status = MX_DiagBeaconState(port.proxy(), port.address(), &state);
    if (status != MX_OK)
        return reportBeacon(status);
    std::printf("Beacon state = '%s'\n", beaconWord(state));
    return 0;
}

KESTRO_HANDLER(KESTRO_SetBeaconState)
{
    if (!record)
        return 4;
    if (record->argc != 2) {
        std::printf("error: wrong number of arguments used with 'set beacon state' diagnostic command.\n");
        std::printf("%s\n", HELP_SET_BEACON);
        return 1;
    }
    const char* given = record->argv[1];
    bool on;
    // Any argument whose first character is '0' means off; only the exact text "1" means on;
    // anything else prints the usage and returns 1.
    if (given[0] == '0')
        on = false;
    else if (std::strcmp(given, "1") == 0)
        on = true;
    else {
        std::printf("error: beacon state must be either a '0' (Off) or a '1' (On).\n");
        std::printf("%s\n", HELP_SET_BEACON);
        return 1;
    }
    Port port(record->address);
    MX_STATUS status = port.open();
    if (status != MX_OK)
        return reportBeacon(status);
    uint32_t state = 0;
    // A state of Not Available stops the command with 0 and nothing set. If the state query itself
    // fails, the set is still tried.
    if (MX_DiagBeaconState(port.proxy(), port.address(), &state) == MX_OK && state == MX_BEACON_NOT_AVAILABLE) {
        std::printf("Beacon state 'Not Available'. Beaconing not set.\n");
        return 0;
    }
    status = MX_DiagBeacon(port.proxy(), port.address(), on ? MX_BEACON_ON : MX_BEACON_OFF);
    if (status != MX_OK)
        return reportBeacon(status);
    std::printf(on ? "Beacon state successfully set to ON.\n" : "Beacon state successfully set to OFF.\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_GetLoopMap)
{
    if (!record)
        return 4;
    if (wrongCount(record, 1, HELP_LOOPMAP))
        return 1;
    // Allocated on the heap with nothrow; when the allocation fails, the command returns 1 without
    // a message.
    std::unique_ptr<MX_LOOP_MAP> map(new (std::nothrow) MX_LOOP_MAP());
    if (!map)
        return 1;
    Port port(record->address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_DiagGetLoopMap(port.proxy(), port.address(), map.get());
    if (status != MX_OK)
        return reportInspection(status);
    // The reported count is clamped to MX_LOOP_MAP_MAX before any entry is read; a count of 0
    // prints the topology hint.
    uint32_t count = map->count < MX_LOOP_MAP_MAX ? map->count : MX_LOOP_MAP_MAX;
    if (count == 0) {
        std::printf("No loop map entries for this adapter; \nplease verify adapter topology is FC-AL and adapter link is up.\n");
        return 0;
    }
    std::printf("AL_PA:\n");
    for (uint32_t i = 0; i < count; ++i) {
        // Byte 3 of an entry picks its label, and byte 2 is printed as the AL_PA.
        uint8_t where = map->entries[i][3];
        std::printf("    %02X    %s\n", map->entries[i][2],
                    where == MX_LOOP_LOCAL_ADAPTER ? "Local Adapter"
                    : where == MX_LOOP_OTHER_PORT  ? "Not Local Adapter"
                                                   : "Unknown!");
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetWakeupParmaeters)
{
    if (!record)
        return 4;
    if (wrongCount(record, 1, HELP_WAKEUP))
        return 1;
    // Value-initialised, so any field the library leaves unset prints as zero.
    MX_WAKEUP_PARAMS w{};
    Port port(record->address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_DiagGetWakeupParams(port.proxy(), port.address(), &w);
    if (status != MX_OK)
        return reportInspection(status);
    std::printf("Wakeup Parameters:\n");
    std::printf("   Initial Load:      0x%08X 0x%08X \n", w.initialLoad[0], w.initialLoad[1]);
    std::printf("   Flags:             0x%08X\n", w.flags);
    std::printf("   Boot Code:         0x%08X 0x%08X\n", w.bootCode[0], w.bootCode[1]);
    std::printf("   SLI-1:             0x%08X 0x%08X\n", w.sli1[0], w.sli1[1]);
    std::printf("   SLI-2:             0x%08X 0x%08X\n", w.sli2[0], w.sli2[1]);
    std::printf("   Has Expansion Rom: %d\n", static_cast<int>(w.hasExpansionRom));
    // SLI-3, SLI-4 and the expansion ROM words are printed only when hasExpansionRom is nonzero.
    if (w.hasExpansionRom) {
        std::printf("   SLI-3:             0x%08X 0x%08X\n", w.sli3[0], w.sli3[1]);
        std::printf("   SLI-4:             0x%08X 0x%08X\n", w.sli4[0], w.sli4[1]);
        std::printf("   Expansion Rom:     0x%08X 0x%08X\n", w.expansionRom[0], w.expansionRom[1]);
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetLoadListParams)
{
    if (!record)
        return 4;
    if (wrongCount(record, 1, HELP_LOADLIST))
        return 1;
    std::unique_ptr<MX_LOAD_LIST> list(new (std::nothrow) MX_LOAD_LIST());
    if (!list)
        return 1;
    Port port(record->address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_DiagGetLoadListParams(port.proxy(), port.address(), list.get());
    if (status != MX_OK)
        return reportInspection(status);
    printLoadList(*list);
    return 0;
}

KESTRO_HANDLER(KESTRO_GetPciData)
{
    if (!record)
        return 4;
    if (wrongCount(record, 1, HELP_PCI_DATA))
        return 1;
    MX_PCI_REGISTERS r;
    // Zeroed so that registers the call does not fill print as zero, and the layout starts at 0.
    std::memset(&r, 0, sizeof r);
    Port port(record->address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_DiagReadPCIRegistersV2(port.proxy(), port.address(), &r);
    if (status != MX_OK)
        return reportInspection(status);
    printPciRegisters(r);
    return 0;
}

KESTRO_HANDLER(KESTRO_GetBoardTemp)
{
    if (!record)
        return 4;
    // No argument count is checked here; the adapter address comes from the record, and argv[0] is
    // echoed in the report.
    AttrBlock block(kHbaAttributes);
    if (!block) {
        std::printf("\nERROR: KESTRO_GetBoardTemp: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    // A nonzero status from the attribute read has already printed the message passed in, and is
    // returned as it is.
    if (MX_STATUS status = port.read(block, {"\nERROR: KESTRO_GetBoardTemp: MX_GetHBAAttributes call failed (%d)\n"}))
        return status;
    uint32_t word = 0;
    AttrValue v = block.get(MX_HBAATTR_BOARD_TEMPERATURE);
    // When the temperature attribute is missing or gives no leading 32-bit word, the fixed status
    // kNoTemperature is printed, shown through displayRMerror and returned.
    if (!v.leadingU32(word)) {
        constexpr MX_STATUS kNoTemperature = 188;
        std::printf("\nERROR: KESTRO_GetBoardTemp: MX_GetHBAAttributes call failed to get board temperature; status = (%d)\n",
                    kNoTemperature);
        displayRMerror(kNoTemperature);
        return kNoTemperature;
    }
    // This exact word is reported as an overheating warning, and the thresholds are not split or
    // printed.
    if (word == 0x00FFFFFFu) {
        std::printf("Warning - TEMPERATURE VALUE INDICATING BOARD OVERHEATING!!.\n");
        return 0;
    }
    int current = 0, warning = 0, critical = 0;
    VdnGetTempThresholds(word, current, warning, critical);
    std::printf("\n Adapter %s current temperature is %d degrees.\n\n", record->argv[0], current);
    std::printf(" Additional board temperature data :\n");
    std::printf(" 'Critical' temperature value for this adapter is %d degrees.\n", critical);
    std::printf(" 'Warning'  temperature value for this adapter is %d degrees.\n", warning);
    return 0;
}

namespace {

struct VpdLabel {
    const char* keyword;
    const char* label;
};
// Each label is padded to 22 characters, so the ": " after it lines up across lines in the
// standard report.
const VpdLabel KestroVpdLabelTable[] = {
    {"CP", "CP (Ext. Capability)  "}, {"EC", "EC (EC Level)         "}, {"FG", "FG (Fabric Geography) "},
    {"LC", "LC (Location)         "}, {"MN", "MN (Manufacture ID)   "}, {"PG", "PG (PCI Geography)    "},
    {"PN", "PN (Part Number)      "}, {"SN", "SN (Serial Number)    "}, {"YX", "YX (VPD-W)            "},
};
// The FRU labels are not padded; printVpd pads them with %-20s.
const VpdLabel KestroFruVpdLabelTable[] = {
    {"PA", "Product Name"}, {"SN", "Serial Number"}, {"PN", "Part Number"}, {"MN", "Manufacturer"},
    {"DM", "Date (WWYY format)"}, {"UU", "UUID"}, {"CF", "Card Function"}, {"RI", "Revision ID"},
    {"FN", "FRU Number"}, {"FW", "Firmware"},
};

// A linear search by exact keyword text; nullptr means the keyword has no row in the table.
template <size_t N>
const char* findLabel(const VpdLabel (&table)[N], const char* keyword)
{
    for (const VpdLabel& row : table)
        if (std::strcmp(row.keyword, keyword) == 0)
            return row.label;
    return nullptr;
}

std::string dataText(const uint8_t* data, size_t size)
{
    const char* s = reinterpret_cast<const char*>(data);
    // strnlen is bounded by `size`, so data that fills the whole 256-byte buffer with no
    // terminator is still read only within it.
    return printableText(std::string_view(s, strnlen(s, size)));
}

}  // namespace

namespace kestro::diag {

// MX_GetNextVpdEntry walks the image through the cursor, filling `keyword` and `data` for each
// entry, and the loop ends when it returns false. The standard report prints every entry; the FRU
// report prints only keywords in its table.
void printVpd(const uint8_t* image, uint32_t size, bool fru)
{
    MX_VPD_CURSOR cursor{image, size, 0, 0};
    char keyword[16];
    uint8_t data[256];
    // FRU keywords may take up to 16 bytes, while standard keywords take 4; the keyword buffer of
    // 16 holds either.
    const uint32_t keywordSize = fru ? 16 : 4;
    while (MX_GetNextVpdEntry(&cursor, keyword, keywordSize, data, sizeof data)) {
        std::string key = printableText(std::string_view(keyword, strnlen(keyword, keywordSize)));
        if (!fru) {
            if (const char* label = findLabel(KestroVpdLabelTable, keyword))
                std::printf("%s: %s\n", label, dataText(data, sizeof data).c_str());
            else if (static_cast<uint8_t>(keyword[0]) == 0x82 && keyword[1] == 0)
                std::printf("Product Name          : %s\n", dataText(data, sizeof data).c_str());
            else
                std::printf("%s                    : %s\n", key.c_str(), dataText(data, sizeof data).c_str());
            continue;
        }
        const char* label = findLabel(KestroFruVpdLabelTable, keyword);
        // A FRU keyword without a table row is skipped entirely.
        if (!label)
            continue;
        if (std::strcmp(keyword, "RI") == 0 || std::strcmp(keyword, "CF") == 0) {
            uint32_t word;
            // RI and CF carry a 32-bit value, copied from the first four data bytes in host byte
            // order and printed in hex.
            std::memcpy(&word, data, sizeof word);
            std::printf("%-20s: 0x%x\n", label, word);
        } else if (std::strcmp(keyword, "UU") == 0) {
            const uint8_t* u = data;
            // The 16 UUID bytes are printed in the 8-4-4-4-12 hex grouping, in the order they are
            // stored.
            std::printf("%-20s: %02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x\n", label, u[0], u[1],
                        u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
        } else {
            std::printf("%-20s: %s\n", label, dataText(data, sizeof data).c_str());
        }
    }
}

}  // namespace kestro::diag

KESTRO_HANDLER(KESTRO_GetVPD)
{
    if (!record)
        return 4;
    if (record->argc < 1) {
        std::printf("\nERROR: Must supply World Wide Port Name or MAC address\n");
        return 1;
    }
    MX_WWN address{};
    // The first argument must parse as a port name or MAC address; otherwise the valid formats are
    // listed and the command returns 5.
    if (str2HBAName(&address, record->argv[0]) != 0) {
        std::printf("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
        printValidAddressFormats();
        return 5;
    }
    bool fru = false;
    if (record->argc >= 2) {
        // At most the first 31 characters are compared, case-insensitively, so "FRU" and "fru"
        // both choose the FRU report. Any other second argument returns MX_ERR_INVALID_ARG.
        std::string word(record->argv[1], strnlen(record->argv[1], 31));
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word != "fru") {
            displayRMerror(MX_ERR_INVALID_ARG);
            return MX_ERR_INVALID_ARG;
        }
        fru = true;
    }
    // The buffer is zero-filled, so bytes the call does not write read as zero.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[MX_VPD_BUFFER_SIZE]());
    if (!buffer)
        return 1;
    // `size` goes in as the buffer size, and the VPD call rewrites it with the size of the image.
    uint32_t size = MX_VPD_BUFFER_SIZE;
    Port port(address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = fru ? MX_GetVPDV2(port.proxy(), port.address(), MX_VPD_FRU, buffer.get(), &size)
                     : MX_GetVPD(port.proxy(), port.address(), buffer.get(), &size);
    // An adapter without FRU support gets its own message, before the VPD heading is printed.
    if (fru && status == MX_ERR_FUNCTION_NOT_SUPPORTED) {
        std::printf("\nERROR: FRU VPD not supported on this adapter\n");
        return status;
    }
    std::printf("\nVPD for HBA port %s\n\n", record->argv[0]);
    if (status != MX_OK) {
        std::printf("\nERROR: MX_GetVPDV2 call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    // Clamped so that printVpd never walks past the buffer, even if the reported size is larger.
    printVpd(buffer.get(), size < MX_VPD_BUFFER_SIZE ? size : MX_VPD_BUFFER_SIZE, fru);
    return 0;
}
