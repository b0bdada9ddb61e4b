// targetmapping, getlunlist and rescanluns: the targets and LUNs an FC port reaches, with
// inquiry data and capacity (from the driver's LUN attributes, or asked of the LUN
// itself), the masking state of a target's LUNs, and rediscovery of a target's LUNs.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "info/luns.h"
#include "mgmt/call.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

using namespace kestro;
using namespace kestro::info;

namespace kestro::info {

// Returns the size with its own trailing newline, scaled to the first unit that keeps the number
// at or below 1023. Example: 1073741312 bytes is 1023.9995 MB, which rounds to 1024 MB, so it
// moves on to GB and prints "1.00 GB".
std::string lunSizeText(uint64_t bytes)
{
    char text[64];
    // Adding 0.5 before truncating rounds to the nearest whole MB; 0 bytes gives "0 MB".
    uint64_t mb = static_cast<uint64_t>(static_cast<double>(bytes) / 1048576.0 + 0.5);
    // MB values are whole numbers; from GB on the text keeps two decimals.
    if (mb <= 1023) {
        std::snprintf(text, sizeof text, "%d MB\n", static_cast<int>(mb));
        return text;
    }
    double gb = static_cast<double>(mb) / 1024.0;
    if (gb <= 1023) {
        std::snprintf(text, sizeof text, "%.2f GB\n", gb);
        return text;
    }
    // Anything of 1024 TB or more is printed in PB, with no larger unit.
    double tb = gb / 1024.0;
    if (tb <= 1023)
        std::snprintf(text, sizeof text, "%.2f TB\n", tb);
    else
        std::snprintf(text, sizeof text, "%.2f PB\n", tb / 1024.0);
    return text;
}

// The low 6 bits of byte 0 make the high byte and byte 1 the low byte: bytes 41 02 give 0x102,
// that is 258; the top two bits of byte 0 and bytes 2 to 7 are ignored.
uint32_t osLunNumber(const uint8_t* fcpLun) { return (static_cast<uint32_t>(fcpLun[0] & 0x3F) << 8) + fcpLun[1]; }

uint32_t readBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The first four bytes form the high half, so the whole 8 bytes are read big-endian.
uint64_t readBE64(const uint8_t* p) { return (uint64_t(readBE32(p)) << 32) | readBE32(p + 4); }

// Reads the last LBA and block size from the first 8 bytes; false leaves both outputs untouched,
// so callers keep their zero defaults.
bool readCapacityData(const uint8_t* data, size_t length, uint64_t& lastLba, uint32_t& blockSize)
{
    if (!data || length < 8)
        return false;
    lastLba = readBE32(data);
    blockSize = readBE32(data + 4);
    // A short-form LBA of all ones means the real value is the 64-bit one at byte 8; with fewer
    // than 16 bytes the all-ones value is kept.
    if (lastLba == 0xFFFFFFFFu && length >= 16)
        lastLba = readBE64(data + 8);
    return true;
}

// The first four bytes give the list length in bytes; entries start at byte 8, eight bytes each.
uint32_t reportLunsEntries(const uint8_t* data, uint32_t size)
{
    if (!data || size < 8)
        return 0;
    uint32_t announced = readBE32(data) / 8;
    uint32_t held = (size - 8) / 8;
    // The smaller of announced and held entries, so a list longer than the buffer is cut short: 24
    // announced bytes in a 264-byte buffer give 3 entries, 800 announced give 32.
    return announced < held ? announced : held;
}

}  // namespace kestro::info

// A zero size prints nothing, not even a newline.
void Kestro_DisplayLunSize(uint64_t bytes)
{
    if (bytes != 0)
        std::fputs(lunSizeText(bytes).c_str(), stdout);
}

namespace {

// Labels are left-aligned in 15 columns so all value columns line up.
void label(const char* name) { std::printf("%-15s: ", name); }

// Prints exactly 8 bytes as upper-case hex pairs joined by colons, then the given line end; the
// caller must supply at least 8 bytes.
void printNameBytes(const uint8_t* b, const char* end)
{
    std::printf("%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X%s", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], end);
}

// The LUN attribute block: filled by MX_GetLunAttributes, read value by value.
const BlockKind kLunAttributes{MX_LUN_ATTR_BLOCK_SIZE, nullptr, true};

// REPORT LUNS answers start with room for 32 LUNs; a second pass takes the room the list
// length asks, up to 65536 LUNs.
constexpr uint32_t kReportLunsSize = 264;
// Header plus 65536 eight-byte entries, 524296 bytes; the second REPORT LUNS pass never asks for
// more.
constexpr uint64_t kReportLunsMax = 8 + 8ull * 65536;
constexpr uint32_t kReportLunsSense = 64;
constexpr uint32_t kInquirySize = 255;
constexpr uint32_t kInquirySense = 255;
constexpr uint32_t kCapacitySize = 32;
constexpr uint32_t kCapacitySense = 64;
// Check conditions with this code are passed over silently, so devices that reject the command
// leave no error line.
constexpr uint8_t kInvalidOpcode = 0x20;  // additional sense code: invalid command operation code
constexpr uint8_t kDiskDevice = 0;

// The 8 LUN bytes are copied as they arrive, without changing their order.
MX_FCP_LUN fcpLunAt(const uint8_t* p)
{
    MX_FCP_LUN lun;
    std::memcpy(lun.lun, p, 8);
    return lun;
}

// Standard inquiry data as the report reads it.
struct Inquiry {
    // Valid only once inquiry data was copied in; printInquiry shows "Not Available" otherwise.
    bool valid = false;
    uint8_t data[36] = {};
    // The low 5 bits of byte 0; 0 is the disk type, the only one whose capacity is asked for.
    uint8_t deviceType() const { return data[0] & 0x1F; }
};

// Fields are printed character by character from their fixed offsets, trailing blanks included;
// the type line appears only with valid data.
void printInquiry(const Inquiry& inquiry)
{
    auto field = [&](const char* name, size_t at, size_t width) {
        label(name);
        if (!inquiry.valid) {
            std::printf("Not Available\n");
            return;
        }
        for (size_t i = 0; i < width; ++i)
            std::printf("%c", inquiry.data[at + i]);
        std::printf("\n");
    };
    field("Vendor ID", 8, 8);
    field("Product ID", 16, 16);
    field("Product Version", 32, 4);
    if (inquiry.valid)
        std::printf("Type           : %d\n", inquiry.deviceType());
}

// The report of one LUN. False when memory ran out (the report ends).
bool reportLun(Port& port, const MX_WWN& target, const uint8_t* fcpLun)
{
    // The OS LUN number is derived from the FCP LUN bytes, not asked of the driver.
    uint32_t osLun = osLunNumber(fcpLun);
    char lunLabel[32];
    std::snprintf(lunLabel, sizeof lunLabel, "FCP LUN %02X", osLun);
    label(lunLabel);
    // Bytes are grouped in pairs with a blank after each pair: 00 01 00 00 ... prints "0001 0000
    // 0000 0000 ".
    for (int i = 0; i < 8; ++i)
        std::printf(i % 2 ? "%02X " : "%02X", fcpLun[i]);
    std::printf("\n");
    label("SCSI OS Lun");
    std::printf("%d\n", static_cast<int>(osLun));

    MX_FCP_LUN lun = fcpLunAt(fcpLun);
    uint64_t lastLba = 0;
    uint32_t blockSize = 0;
    Inquiry inquiry;
    // A fresh block per LUN; failing to allocate it is the only reason this function returns
    // false.
    AttrBlock attributes(kLunAttributes);
    if (!attributes) {
        std::printf("\nERROR: KESTRO GetTargetMapping: Unable to allocate buffer for Lun attributes\n");
        return false;
    }
    uint32_t size = MX_LUN_ATTR_BLOCK_SIZE;
    // Success means the driver holds attributes for this LUN; any failure falls back to asking the
    // LUN with SCSI commands.
    MX_STATUS status =
        MX_GetLunAttributes(port.proxy(), port.address(), target, lun, attributes.data(), &size);
    if (status == MX_OK) {
        AttrValue v = attributes.get(MX_LUNATTR_INQUIRY);
        if (!v.present()) {
            // An absent value that did not fail is reported as attribute not found; the report
            // still goes on without inquiry data.
            int32_t failed = v.failed() ? v.status : MX_ERR_ATTR_NOT_FOUND;
            std::printf("\nERROR: KESTRO_GetTargetMapping: MX_GetAttributeValue call failed for scsi inquiry; (%x)\n",
                        failed);
            displayRMerror(failed);
        } else {
            inquiry.valid = true;
            v.copyBytes(inquiry.data, sizeof inquiry.data);
        }
        label("Lun Device Name");
        AttrValue name = attributes.get(MX_LUNATTR_OS_DEVICE_NAME);
        if (name.present()) {
            std::string text = name.text();
            std::printf("%.255s\n", text.c_str());
        } else {
            std::printf("Not Available\n");
        }
        if (inquiry.valid && inquiry.deviceType() == kDiskDevice) {
            AttrValue address = attributes.get(MX_LUNATTR_LAST_LBA);
            AttrValue blocks = attributes.get(MX_LUNATTR_BLOCK_SIZE);
            // The separate last LBA and block size are used only when they have exactly 8 and 4
            // bytes; otherwise raw capacity data is parsed if present.
            if (address.present() && address.length == 8 && blocks.present() && blocks.length == 4) {
                lastLba = address.u64();
                blockSize = blocks.u32();
            } else if (AttrValue capacity = attributes.get(MX_LUNATTR_CAPACITY); capacity.present()) {
                readCapacityData(capacity.data, capacity.length, lastLba, blockSize);
            }
        }
    } else {
        // The driver keeps no attributes: ask the LUN itself.
        uint8_t data[kInquirySize] = {};
        uint8_t sense[kInquirySense] = {};
        status = MX_ScsiInquiry(port.proxy(), port.address(), target, lun, data, sizeof data, sense, sizeof sense);
        // Each failing inquiry is tried once more with the sense buffer cleared, so the sense
        // shown is that of the second try.
        if (status != MX_OK) {
            std::memset(sense, 0, sizeof sense);
            status = MX_ScsiInquiry(port.proxy(), port.address(), target, lun, data, sizeof data, sense, sizeof sense);
        }
        if (status == MX_OK) {
            inquiry.valid = true;
            std::memcpy(inquiry.data, data, sizeof inquiry.data);
        } else if (status == MX_ERR_SCSI_CHECK_CONDITION) {
            // Byte 12 of the sense data is printed; a zero-filled buffer, when no sense came back,
            // prints 0.
            if (sense[12] != kInvalidOpcode)
                std::printf("\nERROR: KESTRO_GetTargetMapping: MX_ScsiInquiry call failed with SCSI Check Condition: "
                            "Sense Key = 0x%0x\n",
                            sense[12]);
        } else {
            std::printf("\nERROR: KESTRO_GetTargetMapping: MX_ScsiInquiry call failed (%d)\n", status);
            displayRMerror(status);
        }
        // The capacity is asked only of disk devices with valid inquiry data; a failed read leaves
        // the block size 0.
        if (inquiry.valid && inquiry.deviceType() == kDiskDevice) {
            uint8_t capacity[kCapacitySize] = {};
            uint8_t capacitySense[kCapacitySense] = {};
            if (MX_ScsiReadCapacity(port.proxy(), port.address(), target, lun, capacity, sizeof capacity,
                                    capacitySense, sizeof capacitySense) == MX_OK)
                readCapacityData(capacity, sizeof capacity, lastLba, blockSize);
        }
    }

    printInquiry(inquiry);
    // A block size of 0 covers every case without capacity: non-disk devices, missing inquiry,
    // failed or absent capacity data.
    if (blockSize == 0) {
        std::printf("%-15s: Not Available\n", "SCSI Capacity");
        std::printf("%-15s: Not Available\n\n", "Block Size");
        return true;
    }
    // A product beyond 64 bits (no real LUN) is shown as the largest count.
    uint64_t bytes = lastLba > UINT64_MAX / blockSize ? UINT64_MAX : lastLba * blockSize;
    // Example: last LBA 2097151 with 512-byte blocks gives 1073741312 bytes, printed as 1.00 GB.
    label("SCSI Capacity");
    std::fputs(lunSizeText(bytes).c_str(), stdout);
    label("Block Size");
    std::printf("%d Bytes\n", static_cast<int>(blockSize));
    std::printf("\n");
    return true;
}

// The LUNs of one target. False when memory ran out (the report ends).
bool reportTarget(Port& port, const MX_WWN& target)
{
    // The first pass asks for the 8-byte header plus 32 entries.
    uint32_t size = kReportLunsSize;
    ReplyBuffer data;
    uint8_t sense[kReportLunsSense] = {};
    MX_STATUS status = MX_OK;
    // At most two passes: the second only happens when the first failed or its list did not fit.
    for (int pass = 0; pass < 2; ++pass) {
        data = allocReplyBuffer(size);
        if (!data) {
            std::printf("ERROR: KESTRO_GetTargetMapping: Unable to allocate buffer\n");
            return false;
        }
        // Sense is cleared before each call so a stale sense byte from the first pass cannot be
        // reported.
        std::memset(sense, 0, sizeof sense);
        status = MX_ScsiReportLUNs(port.proxy(), port.address(), target, data.get(), size, sense, sizeof sense);
        if (status != MX_OK) {
            std::memset(sense, 0, sizeof sense);
            status = MX_ScsiReportLUNs(port.proxy(), port.address(), target, data.get(), size, sense, sizeof sense);
        }
        // Needed size is the list length from the header plus the 8-byte header; it is computed in
        // 64 bits so a length near 2^32 does not wrap.
        uint64_t needed = uint64_t(size >= 4 ? readBE32(data.get()) : 0) + 8;
        // Success with a list that fits ends the loop; a second pass that still does not fit goes
        // on with the entries it holds.
        if (status == MX_OK && needed <= size)
            break;
        // Only the first pass resizes; the new size is capped at kReportLunsMax. Example: 40 LUNs
        // announce 320 bytes, so the second pass asks for 328.
        if (pass == 0)
            size = static_cast<uint32_t>(needed < kReportLunsMax ? needed : kReportLunsMax);
    }
    // Both failures print their message and return true, so the next target is still reported.
    if (status == MX_ERR_SCSI_CHECK_CONDITION) {
        if (sense[12] != kInvalidOpcode)
            std::printf("ERROR: KESTRO_GetTargetMapping: MX_ScsiReportLUNS call failed with SCSI Check Condition: Sense "
                        "Key = 0x%0x\n",
                        sense[12]);
        return true;
    }
    if (status != MX_OK) {
        std::printf("ERROR: KESTRO_GetTargetMapping: MX_ScsiReportLUNS call failed (%d)\n", status);
        displayRMerror(status);
        return true;
    }
    // Entries are counted against the final buffer size, so a capped list prints only the entries
    // that arrived.
    uint32_t count = reportLunsEntries(data.get(), size);
    for (uint32_t i = 0; i < count; ++i)
        if (!reportLun(port, target, data.get() + 8 + 8 * size_t(i)))
            return false;
    return true;
}

// The 8 name bytes taken as one number in host byte order; it serves only as a set key, where the
// order does not matter.
uint64_t nameKey(const uint8_t* b)
{
    uint64_t key;
    std::memcpy(&key, b, 8);
    return key;
}

// A name of all 0xFF bytes is shown as not available.
bool allBytesFF(const uint8_t* b)
{
    for (int i = 0; i < 8; ++i)
        if (b[i] != 0xFF)
            return false;
    return true;
}

using MappingList = GrowingList<MX_FCP_TARGET_ENTRY>;

void printUsage(const char* text) { std::fputs(text, stdout); }

// Bit 31 of the option selects the raw dump; bit 0 is the source passed to the driver.
constexpr uint32_t kOptionRaw = 0x80000000u;

// The option of getlunlist, read as hexadecimal the way "%x" reads it: blanks, an
// optional 0x, then hex digits up to the first other character. False when no digit
// was read or the value needs more than 32 bits.
bool readHexOption(const char* text, uint32_t& value)
{
    // Leading blanks and tabs are skipped before the number.
    while (*text == ' ' || *text == '\t')
        ++text;
    // The 0x prefix is skipped only when a hex digit follows, so "0x" alone reads as 0 and
    // succeeds.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2])))
        text += 2;
    uint64_t v = 0;
    const char* p = text;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
        // Checked after each digit, so 64-bit arithmetic cannot overflow: 0xFFFFFFFF is accepted,
        // 0x100000000 is refused.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    // No digit read, as for "g1" or an empty string, is an error.
    if (p == text)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetTargetMapping)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nTarget Mapping for %s\n\n", record->argv[0]);
    Port port(record->address);
    MappingList mapping(MX_TARGET_LIST_HEADER);
    ListRead read;
    read.status = port.open();
    // The target list is read only when the port opened; otherwise its status is reported as a
    // failed mapping call.
    if (read.ok())
        read = readGrowingList(mapping, 1, [&](MappingList& l) {
            return MX_GetFcpTargetMapping(port.proxy(), port.address(), l.buffer());
        });
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetTargetMapping: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok()) {
        std::printf("\nERROR: KESTRO_GetTargetMapping: MX_GetFcpTargetMapping call failed (%d)\n", read.status);
        displayRMerror(read.status);
        return read.status;
    }

    // Each port WWN is reported once; later entries with the same name are skipped.
    std::unordered_set<uint64_t> listed;
    for (uint32_t i = 0; i < mapping.count(); ++i) {
        const MX_FCP_TARGET_ENTRY& e = mapping[i];
        // Unused entries are skipped before their name is recorded, so they never block a later
        // entry with the same name.
        if (e.fcId == MX_FCID_UNUSED || !listed.insert(nameKey(e.portWWN)).second)
            continue;
        std::printf("\n\n");
        label("FCP ID");
        // The FCP ID is printed in upper-case hex without padding.
        if (e.fcId == MX_FCID_NOT_AVAILABLE)
            std::printf("Not Available\n");
        else
            std::printf("%0X\n", e.fcId);
        label("SCSI Bus Number");
        if (e.scsiBus == MX_SCSI_NOT_AVAILABLE)
            std::printf("Not Available\n");
        else
            std::printf("%d\n", static_cast<int>(e.scsiBus));
        label("SCSI Target Num");
        if (e.scsiTarget == MX_SCSI_NOT_AVAILABLE)
            std::printf("Not Available\n");
        else
            std::printf("%d\n", static_cast<int>(e.scsiTarget));
        label("Node WWN");
        if (allBytesFF(e.nodeWWN))
            std::printf("Not Available\n");
        else
            printNameBytes(e.nodeWWN, "\n");
        label("Port WWN");
        printNameBytes(e.portWWN, "\n\n");

        // The target is addressed by its port WWN, the same name used to skip duplicates.
        MX_WWN target;
        std::memcpy(target.wwn, e.portWWN, 8);
        // A false return means memory ran out; the whole report ends with 1, while SCSI failures
        // only end that target.
        if (!reportTarget(port, target))
            return 1;
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetLunList)
{
    // Return code 4 only for a missing record; wrong arguments print usage and return 1.
    if (!record)
        return 4;
    // Exactly three arguments: the port, the target name and the hex option.
    if (record->argc != 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        printUsage(HELP_GET_LUN_LIST);
        return 1;
    }
    MX_WWN target;
    if (str2HBAName(&target, record->argv[1]) != 0) {
        std::printf("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
        printUsage(HELP_GET_LUN_LIST);
        return 1;
    }
    // Only the options 0, 1, 0x80000000 and 0x80000001 pass; any other value, or unreadable text,
    // prints usage.
    uint32_t option = 0;
    if (!readHexOption(record->argv[2], option) ||
        (option != 0 && option != 1 && option != kOptionRaw && option != (kOptionRaw | 1))) {
        std::printf("\nERROR: Invalid parameter\n\n");
        printUsage(HELP_GET_LUN_LIST);
        return 1;
    }
    uint32_t source = option & 1;

    Port port(record->address);
    GrowingList<MX_LUN_LIST_ENTRY> list(MX_LUN_LIST_HEADER);
    ListRead read;
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, 1, [&](GrowingList<MX_LUN_LIST_ENTRY>& l) {
            return MX_GetLunList(port.proxy(), port.address(), target, source, l.buffer());
        });
    if (read.allocFailed) {
        std::printf("\nERROR: Unable to allocate buffer\n\n");
        return 1;
    }
    if (!read.ok()) {
        std::printf("\nERROR: KESTRO_GetLunList: MX_GetLunList call failed (%d)\n", read.status);
        displayRMerror(read.status);
        return 1;
    }
    std::printf("\nKESTRO_GetLunList: Success\n");
    uint32_t count = list.count();
    if (option & kOptionRaw) {
        uint32_t flags = 0;
        // The flags are the 32-bit value at byte offset 4 of the list buffer, read in host byte
        // order.
        std::memcpy(&flags, static_cast<const uint8_t*>(list.buffer()) + 4, 4);
        std::printf("\nNumber of Entries: %d.\n", static_cast<int>(count));
        std::printf("\nFlags: %d.\n", static_cast<int>(flags));
        for (uint32_t i = 0; i < count; ++i) {
            const MX_LUN_LIST_ENTRY& e = list[i];
            // Each entry is dumped byte by byte, then its three unmask bits as HBA, TAR and LUN,
            // or dots for masked levels.
            uint8_t bytes[sizeof e];
            std::memcpy(bytes, &e, sizeof e);
            std::printf("\n%04x: ", i);
            for (uint8_t b : bytes)
                std::printf("%02x ", b);
            std::printf("Unmasked: ");
            std::printf("%s", (e.mask & MX_UNMASK_HBA) ? "HBA " : "... ");
            std::printf("%s", (e.mask & MX_UNMASK_TARGET) ? "TAR " : "... ");
            std::printf("%s", (e.mask & MX_UNMASK_LUN) ? "LUN " : "... ");
        }
        return 0;
    }
    std::printf("\nNumber of LUNs: %d.\n", static_cast<int>(count));
    std::printf("\n      FCP_LUN        OS_LUN  HBA_Level  Target_Level  LUN_Level");
    std::printf("\n-------------------  ------  ---------  ------------  ---------\n");
    for (uint32_t i = 0; i < count; ++i) {
        const MX_LUN_LIST_ENTRY& e = list[i];
        // Unless the configured source was asked for, only LUNs marked present are listed, so the
        // printed rows can be fewer than the number of LUNs shown above.
        if (source != MX_SOURCE_CONFIG && !(e.status & MX_LUN_PRESENT))
            continue;
        // The 8 FCP LUN bytes print as four lower-case hex pairs.
        for (int b = 0; b < 8; b += 2)
            std::printf("%02x%02x ", e.fcpLun[b], e.fcpLun[b + 1]);
        std::printf(" ");
        std::printf(" %04x ", e.osLun);
        std::printf("  %s", (e.mask & MX_UNMASK_HBA) ? " Unmasked" : "   Masked");
        std::printf("  %s", (e.mask & MX_UNMASK_TARGET) ? "    Unmasked" : "      Masked");
        std::printf("  %s", (e.mask & MX_UNMASK_LUN) ? " Unmasked" : "   Masked");
        std::printf("  \n");
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_RescanLuns)
{
    if (!record)
        return 4;
    if (record->argc != 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        printUsage(HELP_RESCAN_LUNS);
        return 1;
    }
    MX_WWN target;
    if (str2HBAName(&target, record->argv[1]) != 0) {
        std::printf("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
        printUsage(HELP_RESCAN_LUNS);
        return 1;
    }
    // The name must parse and both names must also be in WWPN form; a MAC address passes the parse
    // but is refused here with code 4.
    if (!isWWPN(record->argv[0]) || !isWWPN(record->argv[1])) {
        std::printf("\nERROR: KESTRO_RescanLuns: Command is only available for FC\n");
        return 4;
    }
    Port port(record->address);
    // The port call prints its own failure message, so only success is printed here.
    MX_STATUS status = port.call({"\nERROR: KESTRO_RescanLuns: MX_RescanLuns call failed (%d)\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_RescanLuns(proxy, address, target);
                                 });
    if (status == MX_OK)
        std::printf("\nKESTRO_RescanLuns: Success\n");
    return status;
}
