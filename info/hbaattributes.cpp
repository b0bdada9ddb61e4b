// hbaattributes and 2hbaattributes: the attributes of the adapter (PCI function)
// behind one port, one labelled line per attribute in the order of an identifier table.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "info/decoders.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

using namespace kestro;
using namespace kestro::info;

namespace {

// Print order and labels of hbaattributes.
const AttrRow HBAAttribRows[] = {
    {MX_HBAATTR_HOST_NAME, "Host Name"},
    {MX_HBAATTR_MANUFACTURER, "Manufacturer"},
    {MX_HBAATTR_SERIAL_NUMBER, "Serial Number"},
    {MX_HBAATTR_MODEL, "Model"},
    {MX_HBAATTR_MODEL_DESCRIPTION, "Model Desc"},
    {MX_HBAATTR_NODE_WWN, "Node WWN"},
    {MX_HBAATTR_NODE_SYMNAME, "Node Symname"},
    {MX_HBAATTR_HARDWARE_VERSION, "HW Version"},
    {MX_HBAATTR_OPT_ROM_VERSION, "Opt ROM Version"},
    {MX_HBAATTR_FIRMWARE_VERSION, "FW Version"},
    {MX_HBAATTR_VENDOR_SPECIFIC_ID, "Vendor Spec ID"},
    {MX_HBAATTR_NUMBER_OF_PORTS, "Number of Ports"},
    {MX_HBAATTR_DRIVER_NAME, "Driver Name"},
    {MX_HBAATTR_DRIVER_VERSION, "Driver Version"},
    {MX_HBAATTR_DEVICE_ID, "Device ID"},
    {MX_HBAATTR_HBA_TYPE, "HBA Type"},
    {MX_HBAATTR_OPERATIONAL_FIRMWARE, "Operational FW"},
    {MX_HBAATTR_SLI1_FIRMWARE, "SLI1 FW"},
    {MX_HBAATTR_SLI2_FIRMWARE, "SLI2 FW"},
    {MX_HBAATTR_SLI3_FIRMWARE, "SLI3 FW"},
    {MX_HBAATTR_IEEE_ADDRESS, "IEEE Address"},
    {MX_HBAATTR_BOOT_CODE, "Boot Code"},
    {MX_HBAATTR_NETWORK_BOOT_METHODS, "Available Network Boot Methods"},
    {MX_HBAATTR_BOOT_VERSION, "Boot Version"},
    {MX_HBAATTR_KERNEL_VERSION, "Kernel Version"},
    {MX_HBAATTR_BOARD_TEMPERATURE, "Board Temperature"},
    {MX_HBAATTR_FUNCTION_TYPE, "Function Type"},
    {MX_HBAATTR_SUB_DEVICE_ID, "Sub Device ID"},
    {MX_HBAATTR_CNA_INSTANCE_NUMBER, "CNA Instance Number"},
    {MX_HBAATTR_CNA_PORT_NUMBER, "CNA Port Number"},
    {MX_HBAATTR_PCI_BUS_NUMBER, "PCI Bus Number"},
    {MX_HBAATTR_PCI_FUNCTION_NUMBER, "PCI Func Number"},
    {MX_HBAATTR_SUB_VENDOR_ID, "Sub Vendor ID"},
    {MX_HBAATTR_VNTAG_STATE, "VNTag State"},
    {MX_HBAATTR_FIRMWARE_STATUS, "Firmware Status"},
    {MX_HBAATTR_IPL_FILENAME, "IPL Filename"},
    {MX_HBAATTR_SERVICE_PROCESSOR_FW_VERSION, "Service Processor FW Version"},
    {MX_HBAATTR_SERVICE_PROCESSOR_FW_NAME, "Service Processor FW Name"},
    {MX_HBAATTR_ULP_FW_VERSION, "ULP FW Version"},
    {MX_HBAATTR_ULP_FW_NAME, "ULP FW Name"},
    {MX_HBAATTR_NCSI_VERSION, "NCSI Version"},
    {MX_HBAATTR_FCOE_UNIVERSAL_VERSION, "FCoE Universal Version"},
    {MX_HBAATTR_FCOE_X86_BIOS_VERSION, "FCoE x86 BIOS Version"},
    {MX_HBAATTR_FCOE_EFI_VERSION, "FCoE EFI Version"},
    {MX_HBAATTR_FCOE_FCODE_VERSION, "FCoE FCODE Version"},
    {MX_HBAATTR_UEFI_NIC_VERSION, "UEFI NIC Version"},
    {MX_HBAATTR_NIC_FCODE_VERSION, "NIC FCODE Version"},
    {MX_HBAATTR_UEFI_ISCSI_VERSION, "UEFI iSCSI Version"},
    {MX_HBAATTR_PCIE_LINK_SPEED, "PCI Express Link Speed"},
    {MX_HBAATTR_PCIE_BUS_WIDTH, "PCI Express Bus Width"},
    {MX_HBAATTR_FC_UNIVERSAL_BIOS_VERSION, "FC Universal BIOS Version"},
    {MX_HBAATTR_FC_X86_BIOS_VERSION, "FC x86 BIOS Version"},
    {MX_HBAATTR_FC_EFI_BIOS_VERSION, "FC EFI BIOS Version"},
    {MX_HBAATTR_FC_FCODE_VERSION, "FC FCODE Version"},
    {MX_HBAATTR_FLASH_FIRMWARE_VERSION, "Flash Firmware Version"},
    {0, nullptr},
};
// The count includes the {0, nullptr} terminator that the print loop stops at, so adding a row
// means raising this number.
static_assert(std::size(HBAAttribRows) == 56);

// Print order and labels of 2hbaattributes. The second space orders its values
// differently from the first; the rows are labelled by what they show.
const AttrRow HBAAttribRows2[] = {
    {MX_HBAATTR2_HOST_NAME, "Host Name"},
    {MX_HBAATTR2_MANUFACTURER, "Manufacturer"},
    {MX_HBAATTR2_SERIAL_NUMBER, "Serial Number"},
    {MX_HBAATTR2_MODEL, "Model"},
    {MX_HBAATTR2_MODEL_DESCRIPTION, "Model Desc"},
    {MX_HBAATTR2_NODE_WWN, "Node WWN"},
    {MX_HBAATTR2_NODE_SYMNAME, "Node Symname"},
    {MX_HBAATTR2_HARDWARE_VERSION, "HW Version"},
    {MX_HBAATTR2_OPT_ROM_VERSION, "Opt ROM Version"},
    {MX_HBAATTR2_FIRMWARE_VERSION, "FW Version"},
    {MX_HBAATTR2_VENDOR_SPECIFIC_ID, "Vendor Spec ID"},
    {MX_HBAATTR2_NUMBER_OF_PORTS, "Number of Ports"},
    {MX_HBAATTR2_DRIVER_NAME, "Driver Name"},
    {MX_HBAATTR2_DEVICE_ID, "Device ID"},
    {MX_HBAATTR2_HBA_TYPE, "HBA Type"},
    {MX_HBAATTR2_OPERATIONAL_FIRMWARE, "Operational FW"},
    {MX_HBAATTR2_SLI1_FIRMWARE, "SLI1 FW"},
    {MX_HBAATTR2_SLI2_FIRMWARE, "SLI2 FW"},
    {MX_HBAATTR2_IEEE_ADDRESS, "IEEE Address"},
    {MX_HBAATTR2_BOOT_CODE, "Boot Code"},
    {MX_HBAATTR2_BOOT_CODE_DESCRIPTION, ""},  // completes the Boot Code line
    {MX_HBAATTR2_BOOT_VERSION, "Boot Version"},
    {MX_HBAATTR2_NETWORK_BOOT_METHODS, "Available Network Boot Methods"},
    {0, nullptr},
};
// 23 rows plus the terminator.
static_assert(std::size(HBAAttribRows2) == 24);

// Both bounds are inclusive and numeric, so a range covers every identifier numbered between its
// ends, whether or not that identifier has a row in the table.
bool inRange(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }

// Whether a failed attribute of hbaattributes is passed over in silence.
bool skipFailedHbaAttr(uint16_t id, uint32_t ft, bool ftUnreadable)
{
    // The rules are checked in order. With an unreadable function type (ft is then 0), failures in
    // the PCI-bus-to-ULP-name range, the IPL-to-PCIe-width range and the flash firmware version
    // are silent.
    if (ftUnreadable &&
        (inRange(id, MX_HBAATTR_PCI_BUS_NUMBER, MX_HBAATTR_ULP_FW_NAME) ||
         inRange(id, MX_HBAATTR_IPL_FILENAME, MX_HBAATTR_PCIE_BUS_WIDTH) || id == MX_HBAATTR_FLASH_FIRMWARE_VERSION))
        return true;
    // The FC BIOS version failures are reported only for MX_FT_FC2.
    if (ft != MX_FT_FC2 && inRange(id, MX_HBAATTR_FC_UNIVERSAL_BIOS_VERSION, MX_HBAATTR_FC_FCODE_VERSION))
        return true;
    // A VNTag failure is always silent.
    if (id == MX_HBAATTR_VNTAG_STATE)
        return true;
    // Every failure on a function type other than MX_FT_FC is silent, so only MX_FT_FC ports reach
    // the final list.
    if (ft != MX_FT_FC)
        return true;
    // For MX_FT_FC, the listed identifiers stay silent and any other failure is reported.
    return id == MX_HBAATTR_PCI_BUS_NUMBER || id == MX_HBAATTR_CNA_INSTANCE_NUMBER ||
           id == MX_HBAATTR_CNA_PORT_NUMBER || inRange(id, MX_HBAATTR_FIRMWARE_STATUS, MX_HBAATTR_ULP_FW_NAME) ||
           inRange(id, MX_HBAATTR_IPL_FILENAME, MX_HBAATTR_PCIE_BUS_WIDTH) ||
           id == MX_HBAATTR_FLASH_FIRMWARE_VERSION || id == MX_HBAATTR_NETWORK_BOOT_METHODS;
}

// Pads the label on the right to width, then adds ": ". A label longer than width prints whole and
// pushes the value right.
void printLabel(const char* label, int width) { std::printf("%-*s: ", width, label); }

// The common 30-column form, adding the newline that the value text lacks.
void printLine(const char* label, const std::string& text)
{
    printLabel(label, 30);
    std::printf("%s\n", text.c_str());
}

// Prints a decoded text; a text that carries its own final newline gets no second one.
void printDecoded(const char* label, int width, const std::string& text)
{
    printLabel(label, width);
    std::printf("%s", text.c_str());
}

// count limits how many bytes of the value are handed to printHexVal.
void printHex(const char* label, int width, const AttrValue& v, uint16_t count)
{
    printLabel(label, width);
    printHexVal(v.data, count);
}

// The HBA Type name: the model name override, else the library's name of the number.
std::string hbaTypeName(const AttrValue& v, const std::string* modelOverride)
{
    // The override wins over the numeric type.
    if (modelOverride)
        return *modelOverride;
    char name[24];
    std::memset(name, 0, sizeof name);
    // Only a 0 return counts as a name, and any other return gives Unknown. A value that is not 4
    // bytes long is passed as type 0.
    if (MX_GetAdapterType(v.u32(), name) == 0) {
        // The last byte is forced to NUL so the string built from name stops within its 24 bytes.
        name[sizeof name - 1] = '\0';
        return name;
    }
    return "Unknown";
}

// The model name override (attribute 537 or 4112): a text of up to 255 characters.
bool readModelOverride(const AttrBlock& block, uint16_t id, std::string& name)
{
    // A failed or empty attribute returns false, which leaves the caller with a null override and
    // the buffer's own model text.
    AttrValue v = block.get(id);
    if (!v.present())
        return false;
    // At most 255 characters are kept.
    name = v.text().substr(0, 255);
    return true;
}

// Prints the attribute id in hex and the status in decimal; each use is followed by displayRMerror
// for the same status.
const char kAttrFailed[] = "\nERROR: MX_GetAttributeValue call failed for Attribute ID %x status = (%d)\n";

}  // namespace

KESTRO_HANDLER(KESTRO_GetHBAAttributes)
{
    // A missing record or a missing argument returns 4 before anything prints. argv[0] names the
    // port in the heading.
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nHBA Attributes for %s\n\n", record->argv[0]);

    AttrBlock block(kHbaAttributes);
    // A failed allocation returns 1.
    if (!block) {
        std::printf("\nERROR: KESTRO_GetHBAAttributes: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    // A nonzero read status ends the command and becomes its return value. The format string goes
    // along for the read's error message.
    if (MX_STATUS status = port.read(block, {"\nERROR: MX_GetHBAAttributes call failed (%d)\n"}))
        return status;

    // The function type is read before the loop because the skip rules and several rows depend on
    // it. An unreadable value leaves ft at 0 and sets ftUnreadable.
    AttrValue ftValue = block.get(MX_HBAATTR_FUNCTION_TYPE);
    bool ftUnreadable = !ftValue.present();
    uint32_t ft = ftUnreadable ? 0 : ftValue.u32();
    // fcLike covers both FC function types. It hides the NCSI row and the FCoE/UEFI/PCIe group.
    bool fcLike = ft == MX_FT_FC || ft == MX_FT_FC2;

    std::string modelName;
    // modelOverride points at the local modelName or is null; the Model and HBA Type rows both
    // consult it.
    const std::string* modelOverride =
        readModelOverride(block, MX_HBAATTR_MODEL_NAME, modelName) ? &modelName : nullptr;

    // A Boot Code value other than 0 or 1 clears bootCodePresent, which then suppresses the Boot
    // Version row. This works only because Boot Code comes before Boot Version in the table.
    bool bootCodePresent = true;
    // For non-FC types, startupPending and startupVersion hold the option ROM version. It prints
    // as Start-up Boot Code Version just ahead of the first printed row of the FCoE/UEFI/PCIe
    // group.
    bool startupPending = false;
    std::string startupVersion;

    for (const AttrRow& row : HBAAttribRows) {
        // The terminator row ends the walk.
        if (row.id == 0)
            break;
        const uint16_t id = row.id;
        const char* label = row.label;
        AttrValue v = block.get(id);
        // A failed value prints the error unless the skip rules silence it. Either way the row
        // gets no value line.
        if (v.failed()) {
            if (!skipFailedHbaAttr(id, ft, ftUnreadable)) {
                std::printf(kAttrFailed, id, v.status);
                displayRMerror(v.status);
            }
            continue;
        }
        // Status 0 with no data drops the row without a message.
        if (!v.present())
            continue;
        // n is 0 for any value that is not exactly 4 bytes long; text rows ignore it.
        uint32_t n = v.u32();
        switch (id) {
        case MX_HBAATTR_MODEL:
            // An override replaces the buffer's model text.
            printLine(label, modelOverride ? *modelOverride : v.text());
            break;
        case MX_HBAATTR_NODE_WWN:
            printHex(label, 30, v, v.length);
            break;
        // MX_FT_FC prints the option ROM version here. Other types keep its first 31 characters
        // for later.
        case MX_HBAATTR_OPT_ROM_VERSION:
            if (ft == MX_FT_FC) {
                printLine(label, v.text());
            } else {
                startupVersion = v.text().substr(0, 31);
                startupPending = true;
            }
            break;
        case MX_HBAATTR_VENDOR_SPECIFIC_ID:
            // An all-ones vendor ID reads Not Available. Any other value falls through to the hex
            // form below.
            if (n == 0xFFFFFFFF) {
                printLine(label, "Not Available");
                break;
            }
            [[fallthrough]];
        case MX_HBAATTR_DEVICE_ID:
        case MX_HBAATTR_SUB_DEVICE_ID:
        case MX_HBAATTR_SUB_VENDOR_ID:
            printLabel(label, 30);
            // At least four hex digits, zero padded: 0x1A2B prints 1A2B and 0x5 prints 0005.
            std::printf("%04X\n", n);
            break;
        case MX_HBAATTR_NUMBER_OF_PORTS:
        case MX_HBAATTR_PCI_BUS_NUMBER:
        case MX_HBAATTR_PCI_FUNCTION_NUMBER:
            printLabel(label, 30);
            // Printed as signed, so an all-ones value shows -1.
            std::printf("%d\n", static_cast<int32_t>(n));
            break;
        case MX_HBAATTR_HBA_TYPE:
            // The row is left out for every function type except FC, FCoE and FC2.
            if (ft == MX_FT_FC || ft == MX_FT_FCOE || ft == MX_FT_FC2)
                printLine(label, hbaTypeName(v, modelOverride));
            break;
        case MX_HBAATTR_SLI1_FIRMWARE:
        case MX_HBAATTR_SLI3_FIRMWARE:
        case MX_HBAATTR_SERVICE_PROCESSOR_FW_NAME:
        case MX_HBAATTR_ULP_FW_NAME:
            // Left out when the text is empty.
            if (!v.text().empty())
                printLine(label, v.text());
            break;
        case MX_HBAATTR_IEEE_ADDRESS:
            // A first byte of 0xFF marks the address unavailable. Otherwise at most 6 bytes print,
            // so an 8-byte value shows only its first 6.
            if (v.firstByte() == 0xFF)
                printLine(label, "Not Available");
            else
                printHex(label, 30, v, v.length < 6 ? v.length : 6);
            break;
        case MX_HBAATTR_BOOT_CODE:
            // NIC and RoCE replace the Boot Code label. When Network Boot Methods is present, the
            // line reads Network Boot: 0 gives None, 1 gives the Network Boot Method text if that
            // is present, and anything else gives Not Available. Without it, the line reads PXE
            // Boot with Disabled, Enabled or Not Available.
            if (ft == MX_FT_NIC || ft == MX_FT_ROCE) {
                AttrValue methods = block.get(MX_HBAATTR_NETWORK_BOOT_METHODS);
                if (methods.present()) {
                    std::string text = "Not Available";
                    if (n == 0) {
                        text = "None";
                    } else if (n == 1) {
                        AttrValue method = block.get(MX_HBAATTR_NETWORK_BOOT_METHOD);
                        if (method.present())
                            text = method.text();
                    }
                    printLine("Network Boot", text);
                } else {
                    printLine("PXE Boot", n == 0 ? "Disabled" : n == 1 ? "Enabled" : "Not Available");
                }
            } else {
                // Other types map 0 to Disabled, 1 to Enabled, 2 to Not Present and anything else
                // to Unknown.
                const char* text = n == 0 ? "Disabled" : n == 1 ? "Enabled" : n == 2 ? "Not Present" : "Unknown";
                if (n != 0 && n != 1)
                    bootCodePresent = false;
                printLine(label, text);
            }
            break;
        case MX_HBAATTR_BOOT_VERSION:
            if (bootCodePresent)
                printLine(label, v.text());
            break;
        case MX_HBAATTR_BOARD_TEMPERATURE:
            // Uses printDecoded because the decoder's text already ends in a newline.
            printDecoded(label, 30, boardTemperatureText(n, ft));
            break;
        case MX_HBAATTR_FUNCTION_TYPE:
            // Unlisted codes print FC, both FC types included.
            printLine(label, functionTypeName(n));
            break;
        // Present values of these rows print nothing.
        case MX_HBAATTR_CNA_INSTANCE_NUMBER:
        case MX_HBAATTR_SERVICE_PROCESSOR_FW_VERSION:
        case MX_HBAATTR_ULP_FW_VERSION:
            break;
        case MX_HBAATTR_CNA_PORT_NUMBER:
            // Printed under the label Port Number. All ones reads Not Available, values up to 64
            // print in decimal, and values above 64 print their low byte as a character, so 65
            // prints A.
            printLabel("Port Number", 30);
            if (n == 0xFFFFFFFF)
                std::printf("Not Available\n");
            else if (n <= 64)
                std::printf("%d\n", static_cast<int32_t>(n));
            else
                std::printf("%c\n", static_cast<char>(n));
            break;
        case MX_HBAATTR_VNTAG_STATE:
            // Any nonzero state reads Enabled.
            printLine(label, n == 0 ? "Disabled" : "Enabled");
            break;
        case MX_HBAATTR_FIRMWARE_STATUS:
            printLine(label, firmwareStatusName(n));
            break;
        case MX_HBAATTR_IPL_FILENAME:
            // Shown for every type except MX_FT_FC.
            if (ft != MX_FT_FC)
                printLine(label, v.text());
            break;
        case MX_HBAATTR_NCSI_VERSION:
            // Hidden for both FC types.
            if (!fcLike)
                printLine(label, v.text());
            break;
        case MX_HBAATTR_FCOE_UNIVERSAL_VERSION:
        case MX_HBAATTR_FCOE_X86_BIOS_VERSION:
        case MX_HBAATTR_FCOE_EFI_VERSION:
        case MX_HBAATTR_FCOE_FCODE_VERSION:
        case MX_HBAATTR_UEFI_NIC_VERSION:
        case MX_HBAATTR_NIC_FCODE_VERSION:
        case MX_HBAATTR_UEFI_ISCSI_VERSION:
        case MX_HBAATTR_PCIE_LINK_SPEED:
        case MX_HBAATTR_PCIE_BUS_WIDTH:
            // Both FC types skip the whole group.
            if (fcLike)
                break;
            // The first row of the group that gets this far prints the held start-up version once,
            // before its own line.
            if (startupPending) {
                printLine("Start-up Boot Code Version", startupVersion);
                startupPending = false;
            }
            // A PCIe speed or width text shorter than 2 characters, such as an empty one, reads
            // N/A.
            if ((id == MX_HBAATTR_PCIE_LINK_SPEED || id == MX_HBAATTR_PCIE_BUS_WIDTH) && v.text().size() < 2)
                printLine(label, "N/A");
            else
                printLine(label, v.text());
            break;
        default:
            // Any other row prints its text as it is.
            printLine(label, v.text());
            break;
        }
    }
    // Returns 0 even when some attributes failed.
    return 0;
}

KESTRO_HANDLER(KESTRO_GetHBAAttributes2)
{
    // Same argument and allocation checks as hbaattributes, but this report uses 15-column labels.
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nHBA Attributes for %s\n\n", record->argv[0]);

    AttrBlock block(kHbaAttributes2);
    if (!block) {
        std::printf("\nERROR: KESTRO_GetHBAAttributes2: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    // A nonzero read status ends the command and is its return value.
    if (MX_STATUS status = port.read(block, {"\nERROR: MX_GetHBAAttributes2 call failed (%d)\n"}))
        return status;

    std::string modelName;
    const std::string* modelOverride =
        readModelOverride(block, MX_HBAATTR2_MODEL_NAME, modelName) ? &modelName : nullptr;

    // Set when Boot Code is 1. The label then prints with no value, and the description row
    // supplies the rest of that line.
    bool bootTextPending = false;
    for (const AttrRow& row : HBAAttribRows2) {
        if (row.id == 0)
            break;
        const uint16_t id = row.id;
        const char* label = row.label;
        // When Boot Code is not 1, the description row is skipped before its value is read.
        if (id == MX_HBAATTR2_BOOT_CODE_DESCRIPTION && !bootTextPending)
            continue;
        AttrValue v = block.get(id);
        if (v.failed()) {
            // Every failure is reported here; this report has no skip rule.
            std::printf(kAttrFailed, id, v.status);
            displayRMerror(v.status);
            continue;
        }
        if (!v.present()) {
            if (id == MX_HBAATTR2_BOOT_CODE_DESCRIPTION)
                std::printf("\n");  // ends the Boot Code line begun at the row before
            continue;
        }
        uint32_t n = v.u32();
        switch (id) {
        case MX_HBAATTR2_NODE_WWN:
            printHex(label, 15, v, v.length);
            break;
        case MX_HBAATTR2_MODEL:
            printLabel(label, 15);
            std::printf("%s\n", modelOverride ? modelOverride->c_str() : v.text().c_str());
            break;
        case MX_HBAATTR2_VENDOR_SPECIFIC_ID:
        case MX_HBAATTR2_DEVICE_ID:
            printLabel(label, 15);
            // Neither row has an all-ones special case here; both print as at least four hex
            // digits.
            std::printf("%04X\n", n);
            break;
        case MX_HBAATTR2_NUMBER_OF_PORTS:
            printLabel(label, 15);
            std::printf("%d\n", static_cast<int32_t>(n));
            break;
        case MX_HBAATTR2_HBA_TYPE:
            printLabel(label, 15);
            // Shown for every function type in this report.
            std::printf("%s\n", hbaTypeName(v, modelOverride).c_str());
            break;
        case MX_HBAATTR2_IEEE_ADDRESS:
            // Up to 6 bytes, with no 0xFF check.
            printHex(label, 15, v, v.length < 6 ? v.length : 6);
            break;
        case MX_HBAATTR2_BOOT_CODE:
            printLabel(label, 15);
            if (n == 1)
                bootTextPending = true;  // completed by the boot code description
            else
                std::printf("%s\n", n == 0 ? "Disabled" : n == 2 ? "Not Present" : "Unknown");
            break;
        case MX_HBAATTR2_BOOT_CODE_DESCRIPTION:
            // Completes the Boot Code line with the description text.
            std::printf("%s\n", v.text().c_str());
            break;
        default:
            printLabel(label, 15);
            std::printf("%s\n", v.text().c_str());
            break;
        }
    }
    // Returns 0 even when attributes failed.
    return 0;
}
