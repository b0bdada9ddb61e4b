// hbaattributes and 2hbaattributes: the attributes of the adapter (PCI function)
// behind one port, one labelled line per attribute in the order of an identifier table.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "info/attrvalue.h"
#include "info/decoders.h"
#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace kestro;

namespace {

constexpr uint32_t kHbaBufferSize = 2864;

// Print order of hbaattributes, ended by 0.
const uint16_t HBAAttribIDs[] = {513, 514, 515, 516, 517, 518, 519, 520, 521, 522, 523, 524, 525, 533,
                                 526, 527, 528, 529, 530, 548, 531, 532, 592, 534, 546, 551, 556, 557,
                                 558, 559, 555, 560, 561, 584, 562, 572, 563, 564, 565, 566, 573, 574,
                                 575, 576, 577, 579, 580, 581, 582, 583, 587, 588, 589, 590, 591, 0};
constexpr int kHbaLastPos = 54;

// Labels by position, shared by both commands.
const char HBAAttribDescs[][256] = {
    "Host Name",
    "Manufacturer",
    "Serial Number",
    "Model",
    "Model Desc",
    "Node WWN",
    "Node Symname",
    "HW Version",
    "Opt ROM Version",
    "FW Version",
    "Vendor Spec ID",
    "Number of Ports",
    "Driver Name",
    "Driver Version",
    "Device ID",
    "HBA Type",
    "Operational FW",
    "SLI1 FW",
    "SLI2 FW",
    "SLI3 FW",
    "IEEE Address",
    "Boot Code",
    "Available Network Boot Methods",
    "Boot Version",
    "Kernel Version",
    "Board Temperature",
    "Function Type",
    "Sub Device ID",
    "CNA Instance Number",
    "CNA Port Number",
    "PCI Bus Number",
    "PCI Func Number",
    "Sub Vendor ID",
    "VNTag State",
    "Firmware Status",
    "IPL Filename",
    "Service Processor FW Version",
    "Service Processor FW Name",
    "ULP FW Version",
    "ULP FW Name",
    "NCSI Version",
    "FCoE Universal Version",
    "FCoE x86 BIOS Version",
    "FCoE EFI Version",
    "FCoE FCODE Version",
    "UEFI NIC Version",
    "NIC FCODE Version",
    "UEFI iSCSI Version",
    "PCI Express Link Speed",
    "PCI Express Bus Width",
    "FC Universal BIOS Version",
    "FC x86 BIOS Version",
    "FC EFI BIOS Version",
    "FC FCODE Version",
    "Flash Firmware Version",
};
static_assert(sizeof HBAAttribDescs / sizeof HBAAttribDescs[0] == kHbaLastPos + 1);

// Print order of 2hbaattributes, ended by 0.
const uint16_t HBAAttribIDs2[] = {4097, 2,    3,    4,    5,    1,    4098, 6,    8,    9,    4099, 4100,
                                  7,    4101, 4102, 4103, 4104, 4105, 4106, 4107, 4109, 4108, 4115, 0};
constexpr int kHba2LastPos = 22;

// Labels of 2hbaattributes from position 13 on: the second space orders its values
// differently from the first, so these positions are labelled by what they show.
const char* const kHba2Labels[] = {"Device ID", "HBA Type",     "Operational FW", "SLI1 FW", "SLI2 FW",
                                   "IEEE Address", "Boot Code", "",               "Boot Version",
                                   "Available Network Boot Methods"};

bool inRange(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }

// Whether a failed attribute of hbaattributes is passed over in silence.
bool skipFailedHbaAttr(uint16_t id, uint32_t ft, bool ftUnreadable)
{
    if (ftUnreadable && (inRange(id, 555, 566) || inRange(id, 572, 583) || id == 591))
        return true;
    if (ft != kFtFC2 && inRange(id, 587, 590))
        return true;
    if (id == 584)
        return true;
    if (ft != kFtFC)
        return true;
    return id == 555 || id == 558 || id == 559 || inRange(id, 562, 566) || inRange(id, 572, 583) || id == 591 ||
           id == 592;
}

void printLabel(const char* label, int width) { std::printf("%-*s: ", width, label); }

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

void printHex(const char* label, int width, const AttrValue& v, uint16_t count)
{
    printLabel(label, width);
    printHexVal(v.data, count);
}

// The HBA Type name: the model name override, else the library's name of the number.
std::string hbaTypeName(const AttrValue& v, const std::string* modelOverride)
{
    if (modelOverride)
        return *modelOverride;
    char name[24];
    std::memset(name, 0, sizeof name);
    if (MX_GetAdapterType(v.u32(), name) == 0) {
        name[sizeof name - 1] = '\0';
        return name;
    }
    return "Unknown";
}

// The model name override (attribute 537 or 4112): a text of up to 255 characters.
bool readModelOverride(const void* buffer, uint16_t id, std::string& name)
{
    AttrValue v = getAttr(buffer, id);
    if (!v.present())
        return false;
    name = v.text().substr(0, 255);
    return true;
}

// Proxy address of the host in effect; a remote host that cannot be named fails the
// request instead of silently falling back to this host.
}  // namespace

KESTRO_HANDLER(KESTRO_GetHBAAttributes)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nHBA Attributes for %s\n\n", record->argv[0]);

    MX_WWN proxy;
    MX_STATUS status = SetProxyAddr(&proxy);
    ReplyBuffer buffer = allocReplyBuffer(kHbaBufferSize);
    if (!buffer) {
        std::printf("\nERROR: KESTRO_GetHBAAttributes: Unable to allocate buffer\n");
        return 1;
    }
    uint32_t size = kHbaBufferSize;
    if (status == MX_OK)
        status = MX_GetHBAAttributes(proxy, record->address, buffer.get(), &size);
    if (status != MX_OK) {
        std::printf("\nERROR: MX_GetHBAAttributes call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    const void* buf = buffer.get();

    AttrValue ftValue = getAttr(buf, 556);
    bool ftUnreadable = !ftValue.present();
    uint32_t ft = ftUnreadable ? 0 : ftValue.u32();
    bool fcLike = ft == kFtFC || ft == kFtFC2;

    std::string modelName;
    const std::string* modelOverride = readModelOverride(buf, 537, modelName) ? &modelName : nullptr;

    bool bootCodePresent = true;
    bool startupPending = false;
    std::string startupVersion;

    for (int i = 0; i <= kHbaLastPos && HBAAttribIDs[i] != 0; ++i) {
        uint16_t id = HBAAttribIDs[i];
        const char* label = HBAAttribDescs[i];
        AttrValue v = getAttr(buf, id);
        if (v.failed()) {
            if (!skipFailedHbaAttr(id, ft, ftUnreadable)) {
                std::printf("\nERROR: MX_GetAttributeValue call failed for Attribute ID %x status = (%d)\n", id,
                            v.status);
                displayRMerror(v.status);
            }
            continue;
        }
        if (!v.present())
            continue;
        uint32_t n = v.u32();
        switch (id) {
        case 516:
            printLine(label, modelOverride ? *modelOverride : v.text());
            break;
        case 518:
            printHex(label, 30, v, v.length);
            break;
        case 521:
            if (ft == kFtFC) {
                printLine(label, v.text());
            } else {
                startupVersion = v.text().substr(0, 31);
                startupPending = true;
            }
            break;
        case 523:
            if (n == 0xFFFFFFFF) {
                printLine(label, "Not Available");
                break;
            }
            [[fallthrough]];
        case 526:
        case 557:
        case 561:
            printLabel(label, 30);
            std::printf("%04X\n", n);
            break;
        case 524:
        case 555:
        case 560:
            printLabel(label, 30);
            std::printf("%d\n", static_cast<int32_t>(n));
            break;
        case 527:
            if (ft == kFtFC || ft == kFtFCoE || ft == kFtFC2)
                printLine(label, hbaTypeName(v, modelOverride));
            break;
        case 529:
        case 548:
        case 564:
        case 566:
            if (!v.text().empty())
                printLine(label, v.text());
            break;
        case 531:
            if (v.firstByte() == 0xFF)
                printLine(label, "Not Available");
            else
                printHex(label, 30, v, v.length < 6 ? v.length : 6);
            break;
        case 532:
            if (ft == kFtNIC || ft == kFtRoCE) {
                AttrValue methods = getAttr(buf, 592);
                if (methods.present()) {
                    std::string text = "Not Available";
                    if (n == 0) {
                        text = "None";
                    } else if (n == 1) {
                        AttrValue method = getAttr(buf, 593);
                        if (method.present())
                            text = method.text();
                    }
                    printLine("Network Boot", text);
                } else {
                    printLine("PXE Boot", n == 0 ? "Disabled" : n == 1 ? "Enabled" : "Not Available");
                }
            } else {
                const char* text = n == 0 ? "Disabled" : n == 1 ? "Enabled" : n == 2 ? "Not Present" : "Unknown";
                if (n != 0 && n != 1)
                    bootCodePresent = false;
                printLine(label, text);
            }
            break;
        case 534:
            if (bootCodePresent)
                printLine(label, v.text());
            break;
        case 551:
            printDecoded(label, 30, boardTemperatureText(n, ft));
            break;
        case 556:
            printLine(label, functionTypeName(n));
            break;
        case 558:
        case 563:
        case 565:
            break;
        case 559:
            printLabel("Port Number", 30);
            if (n == 0xFFFFFFFF)
                std::printf("Not Available\n");
            else if (n <= 64)
                std::printf("%d\n", static_cast<int32_t>(n));
            else
                std::printf("%c\n", static_cast<char>(n));
            break;
        case 584:
            printLine(label, n == 0 ? "Disabled" : "Enabled");
            break;
        case 562:
            printLine(label, firmwareStatusName(n));
            break;
        case 572:
            if (ft != kFtFC)
                printLine(label, v.text());
            break;
        case 573:
            if (!fcLike)
                printLine(label, v.text());
            break;
        case 574:
        case 575:
        case 576:
        case 577:
        case 579:
        case 580:
        case 581:
        case 582:
        case 583:
            if (fcLike)
                break;
            if (startupPending) {
                printLine("Start-up Boot Code Version", startupVersion);
                startupPending = false;
            }
            if ((id == 582 || id == 583) && v.text().size() < 2)
                printLine(label, "N/A");
            else
                printLine(label, v.text());
            break;
        default:
            printLine(label, v.text());
            break;
        }
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetHBAAttributes2)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nHBA Attributes for %s\n\n", record->argv[0]);

    // The second attribute space is reached without a proxy address.
    MX_WWN proxy;
    (void)SetProxyAddr(&proxy);
    ReplyBuffer buffer = allocReplyBuffer(kHbaBufferSize);
    if (!buffer) {
        std::printf("\nERROR: KESTRO_GetHBAAttributes2: Unable to allocate buffer\n");
        return 1;
    }
    uint32_t size = kHbaBufferSize;
    MX_STATUS status = MX_GetHBAAttributes2(record->address, buffer.get(), &size);
    if (status != MX_OK) {
        std::printf("\nERROR: MX_GetHBAAttributes2 call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    const void* buf = buffer.get();

    std::string modelName;
    const std::string* modelOverride = readModelOverride(buf, 4112, modelName) ? &modelName : nullptr;

    bool bootTextPending = false;
    for (int i = 0; i <= kHba2LastPos && HBAAttribIDs2[i] != 0; ++i) {
        uint16_t id = HBAAttribIDs2[i];
        if (id == 4109 && !bootTextPending)
            continue;
        const char* label = i < 13 ? HBAAttribDescs[i] : kHba2Labels[i - 13];
        AttrValue v = getAttr(buf, id);
        if (v.failed()) {
            std::printf("\nERROR: MX_GetAttributeValue call failed for Attribute ID %x status = (%d)\n", id,
                        v.status);
            displayRMerror(v.status);
            continue;
        }
        if (!v.present()) {
            if (id == 4109)
                std::printf("\n");  // ends the Boot Code line begun at the position before
            continue;
        }
        uint32_t n = v.u32();
        switch (id) {
        case 1:
            printHex(label, 15, v, v.length);
            break;
        case 4:
            printLabel(label, 15);
            std::printf("%s\n", modelOverride ? modelOverride->c_str() : v.text().c_str());
            break;
        case 4099:
        case 4101:
            printLabel(label, 15);
            std::printf("%04X\n", n);
            break;
        case 4100:
            printLabel(label, 15);
            std::printf("%d\n", static_cast<int32_t>(n));
            break;
        case 4102:
            printLabel(label, 15);
            std::printf("%s\n", hbaTypeName(v, modelOverride).c_str());
            break;
        case 4106:
            printHex(label, 15, v, v.length < 6 ? v.length : 6);
            break;
        case 4107:
            printLabel(label, 15);
            if (n == 1)
                bootTextPending = true;  // completed by attribute 4109
            else
                std::printf("%s\n", n == 0 ? "Disabled" : n == 2 ? "Not Present" : "Unknown");
            break;
        case 4109:
            std::printf("%s\n", v.text().c_str());
            break;
        default:
            printLabel(label, 15);
            std::printf("%s\n", v.text().c_str());
            break;
        }
    }
    return 0;
}
