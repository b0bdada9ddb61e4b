// portattributes and 2portattributes: the attributes of one port (FC link data, CNA
// function data, 10GBASE-T PHY diagnostics), one labelled line per attribute.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "info/attrvalue.h"
#include "info/decoders.h"
#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

using namespace kestro;

namespace {

constexpr uint32_t kPortBufferSize = 2048;

// Print order of portattributes, ended by 0.
const uint16_t PortAttribIDs[] = {817, 804, 769, 770, 771, 772, 773, 802, 775, 776, 777, 778, 852, 847,
                                  848, 849, 850, 851, 779, 780, 781, 782, 783, 784, 805, 785, 786, 800,
                                  774, 815, 801, 854, 803, 856, 816, 812, 813, 843, 844, 857, 814, 823,
                                  840, 841, 825, 824, 832, 826, 827, 828, 829, 830, 831, 833, 834, 835,
                                  836, 839, 837, 838, 845, 846, 853, 855, 864, 865, 0};
constexpr int kPortLastPos = 65;

const char PortAttribDescs[][256] = {
    "Port MAC",
    "Permanent MAC",
    "Node WWN",
    "Port WWN",
    "Port Symname",
    "Port FCID",
    "Port Type",
    "Port State",
    "Port Service Type",
    "Port Supported FC4",
    "Port Active FC4",
    "Port Supported Speed",
    "Interface Type",
    "Auto-Neg Supported Speeds",
    "Force Supported Speeds",
    "Configured Port Speed",
    "Port Speed Mode",
    "DAC Cable Length",
    "Port Speed",
    "Max Frame Size",
    "OS Device Name",
    "Num Discovered Ports",
    "Fabric Name",
    "Maximum MTU",
    "Current MTU",
    "LDTO",
    "Default ETO",
    "Function Type",
    "Function Port State",
    "Function Port Speed",
    "Max CDB Length",
    "iSCSI Boot",
    "Interface Name",
    "Minimum Bandwidth",
    "Maximum Bandwidth",
    "IPv4 Address",
    "Subnet Mask",
    "IPv4 Gateway Address",
    "IPv6 Address",
    "IPv6 Gateway Address",
    "IP Address Origin",
    "PFC Throttle",
    "Link Speed AutoNeg",
    "Link Partner AutoNeg",
    "Line Rate Advertised",
    "Auto-negotiation",
    "Time Since Link",
    "Length Estimation",
    "PHY Temperature",
    "Pair A Threshold SNR",
    "Pair B Threshold SNR",
    "Pair C Threshold SNR",
    "Pair D Threshold SNR",
    "Pair A Avg MSE",
    "Pair B Avg MSE",
    "Pair C Avg MSE",
    "Pair D Avg MSE",
    "Cable NVP",
    "LDPC Frame Errors",
    "PHY CRC Errors",
    "PHY Config ID",
    "PHY Firmware Version",
    "SRIOV State",
    "Link Down Reason",
    "FEC",
    "VEPA State",
};
static_assert(sizeof PortAttribDescs / sizeof PortAttribDescs[0] == kPortLastPos + 1);
static_assert(sizeof PortAttribIDs / sizeof PortAttribIDs[0] == kPortLastPos + 2);

// Print order of 2portattributes, ended by 0, and the labels of what each shows.
const uint16_t PortAttribIDs2[] = {4097, 4098, 4099, 4100, 4101, 4102, 4103, 1, 4104, 2, 3, 4, 5, 4105, 4106, 0};
constexpr int kPort2LastPos = 14;
const char* const kPort2Labels[] = {"Node WWN",           "Port WWN",           "Port Symname",
                                    "Port FCID",          "Port Type",          "Port State",
                                    "Port Service Type",  "Port Supported FC4", "Port Active FC4",
                                    "Port Supported Speed", "Port Speed",       "Max Frame Size",
                                    "OS Device Name",     "Num Discovered Ports", "Fabric Name"};

bool inRange(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }
bool isCnaFunction(uint32_t ft) { return ft == kFtISCSI || ft == kFtFCoE || ft == kFtNIC || ft == kFtRoCE; }

struct PortContext {
    uint32_t ft = 0;
    bool ftUnreadable = false;
    bool feature426 = false;
    bool feature436 = false;
};

enum class FailAction { Skip, NotAvailable, Report };

// What a failed attribute of portattributes prints, judged on the table's identifier.
FailAction failedPortAttr(uint16_t id, const PortContext& c)
{
    if (c.ftUnreadable && (inRange(id, 784, 786) || inRange(id, 800, 805) || inRange(id, 812, 817) || id == 843 ||
                           id == 844 || id == 856 || id == 857))
        return FailAction::Skip;
    if (c.ft == kFtISCSI && (id == 803 || id == 805))
        return FailAction::Skip;
    if ((id == 842 || id == 815) && isCnaFunction(c.ft))
        return FailAction::NotAvailable;
    if (c.ft != kFtFC && c.ft != kFtFC2)
        return FailAction::Skip;
    if (inRange(id, 784, 786) || id == 801 || inRange(id, 803, 805) || inRange(id, 812, 817) ||
        inRange(id, 823, 839) || id == 841 || inRange(id, 843, 857) || id == 864)
        return FailAction::Skip;
    if (id == 840 && !c.feature426)
        return FailAction::Skip;
    if (id == 865 && !c.feature436)
        return FailAction::Skip;
    return FailAction::Report;
}

void label(const char* text, int width) { std::printf("%-*s: ", width, text); }

void line(const char* text, int width, const char* value)
{
    label(text, width);
    std::printf("%s\n", value);
}

// Text, or "n/a" when it is empty.
std::string textOrNa(const AttrValue& v)
{
    std::string s = v.text();
    return s.empty() ? std::string("n/a") : s;
}

bool featureSet(const MX_WWN& proxy, const MX_WWN& address, uint32_t feature)
{
    uint32_t value = 0;
    return MX_GetHBAFeature(proxy, address, feature, &value) == MX_OK && value == 1;
}

void printPortAttr(uint16_t id, const char* lbl, const AttrValue& v, const PortContext& c)
{
    const int w = 26;
    uint32_t n = v.u32();
    switch (id) {
    case 804:
    case 771:
    case 781:
        line(lbl, w, v.text().c_str());
        break;
    case 817:
    case 849:
    case 815:
    case 803:
    case 856:
    case 816:
    case 812:
    case 813:
    case 843:
    case 844:
    case 857:
    case 814:
    case 845:
    case 846:
        line(lbl, w, textOrNa(v).c_str());
        break;
    case 770:
        if (c.ft == kFtISCSI || c.ft == kFtNIC || c.ft == kFtRoCE)
            break;
        [[fallthrough]];
    case 769:
    case 776:
    case 777:
    case 783:
        label(lbl, w);
        printHexVal(v.data, v.length);
        break;
    case 772:
        label(lbl, w);
        if (n == 0xFFFFFFFF)
            std::printf("Not Available\n");
        else
            std::printf("%04X\n", n);
        break;
    case 773:
        line(lbl, w, portTypeName(n));
        break;
    case 802:
        line(lbl, w, portStateName(n));
        break;
    case 775:
    case 780:
    case 833:
    case 834:
    case 835:
    case 836:
        label(lbl, w);
        std::printf("%d\n", static_cast<int32_t>(n));
        break;
    case 778:
        if (c.ft == kFtISCSI || c.ft == kFtNIC || c.ft == kFtRoCE)
            break;
        [[fallthrough]];
    case 779:
        label(lbl, w);
        std::printf("%s", fcSpeedText(n).c_str());
        break;
    case 852:
        line(lbl, w, interfaceTypeName(n));
        break;
    case 847:
    case 848: {
        std::string s = v.text();
        line(lbl, w, s.empty() ? "n/a" : s[0] == '0' ? "Not Supported" : s.c_str());
        break;
    }
    case 850:
        line(lbl, w, portSpeedModeName(n));
        break;
    case 851:
        if (n == 0xFFFFFFFF)
            break;
        label(lbl, w);
        std::printf("%d meters\n", static_cast<int32_t>(n));
        break;
    case 782:
    case 784:
    case 805:
    case 785:
    case 786:
    case 801:
        label(lbl, w);
        if (n == 0xFFFFFFFF)
            std::printf("Not Available\n");
        else
            std::printf("%d\n", static_cast<int32_t>(n));
        break;
    case 800:
        line(lbl, w, functionTypeName(n));
        break;
    case 774:
        if (c.ft == kFtFC || c.ft == kFtFC2)
            break;
        line(lbl, w, functionPortStateName(n));
        break;
    case 854:
    case 864:
        line(lbl, w, n == 0xFFFFFFFF ? "n/a" : n == 0 ? "Disabled" : "Enabled");
        break;
    case 823:
        line(lbl, w, v.length == 4 && n == 2 ? "Enabled" : "Disabled");
        break;
    case 840:
    case 841: {
        int b = v.firstByte();
        line(lbl, w, b == 1 ? "Enabled" : b == 0 ? "Disabled" : "Unknown");
        break;
    }
    case 825:
        label(lbl, w);
        std::printf("%s", lineRateText(n).c_str());
        break;
    case 824: {
        int b = v.firstByte();
        line(lbl, w, b == 0 ? "Not complete" : b == 1 ? "Complete" : "Unknown");
        break;
    }
    case 832:
        label(lbl, w);
        std::printf("%lld s\n", static_cast<long long>(v.u64()));
        break;
    case 826:
        label(lbl, w);
        std::printf("%d m\n", static_cast<int32_t>(n));
        break;
    case 827:
        label(lbl, w);
        std::printf("%s", phyTemperatureText(n).c_str());
        break;
    case 828:
    case 829:
    case 830:
    case 831:
        label(lbl, w);
        std::printf("%s", snrText(n).c_str());
        break;
    case 839:
        label(lbl, w);
        std::printf("%d %%\n", static_cast<int32_t>(n));
        break;
    case 837:
    case 838:
        label(lbl, w);
        std::printf("%lld\n", static_cast<long long>(v.u64()));
        break;
    case 853:
    case 865:
        line(lbl, w, n == 1 ? "Enabled" : n == 0 ? "Disabled" : "N/A");
        break;
    case 855:
        line(lbl, w, linkDownReasonName(n));
        break;
    default:
        break;
    }
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetPortAttributes)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nPort Attributes for %s\n\n", record->argv[0]);

    MX_WWN proxy;
    MX_STATUS status = SetProxyAddr(&proxy);
    ReplyBuffer buffer = allocReplyBuffer(kPortBufferSize);
    if (!buffer) {
        std::printf("\nERROR: KESTRO_GetPortAttributes: Unable to allocate buffer\n");
        return 1;
    }
    uint32_t size = kPortBufferSize;
    // A remote host that cannot be named fails the request rather than falling back
    // to this host.
    if (status == MX_OK)
        status = MX_GetPortAttributes(proxy, record->address, buffer.get(), &size);
    if (status != MX_OK) {
        std::printf("MX_GetPortAttributes call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    const void* buf = buffer.get();

    PortContext c;
    c.feature426 = featureSet(proxy, record->address, 426);
    c.feature436 = featureSet(proxy, record->address, 436);
    AttrValue ftValue = getAttr(buf, 800);
    c.ftUnreadable = !ftValue.present();
    c.ft = c.ftUnreadable ? 0 : ftValue.u32();

    for (int i = 0; i <= kPortLastPos && PortAttribIDs[i] != 0; ++i) {
        uint16_t id = PortAttribIDs[i];
        // Port State is read as Function Port State when the function type is unknown,
        // and still printed as Port State.
        uint16_t asked = id == 802 && c.ftUnreadable ? 774 : id;
        if (id == 779 && isCnaFunction(c.ft))
            continue;
        AttrValue v = getAttr(buf, asked);
        if (v.failed()) {
            FailAction action = failedPortAttr(id, c);
            if (action == FailAction::NotAvailable) {
                label(PortAttribDescs[i], 26);
                std::printf(" Not Available\n");
            } else if (action == FailAction::Report) {
                std::printf("\nERROR: MX_GetPortAttributes: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                            asked, v.status);
                displayRMerror(v.status);
            }
            continue;
        }
        if (!v.present())
            continue;
        printPortAttr(id, PortAttribDescs[i], v, c);
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetPortAttributes2)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nPort Attributes for %s\n\n", record->argv[0]);

    // The second attribute space is reached without a proxy address.
    MX_WWN proxy;
    (void)SetProxyAddr(&proxy);
    ReplyBuffer buffer = allocReplyBuffer(kPortBufferSize);
    if (!buffer) {
        std::printf("\nERROR: KESTRO_GetPortAttributes2: Unable to allocate buffer\n");
        return 1;
    }
    uint32_t size = kPortBufferSize;
    MX_STATUS status = MX_GetPortAttributes2(record->address, buffer.get(), &size);
    if (status != MX_OK) {
        std::printf("MX_GetPortAttributes2 call failed (%d)\n", status);
        return status;
    }
    const void* buf = buffer.get();

    for (int i = 0; i <= kPort2LastPos && PortAttribIDs2[i] != 0; ++i) {
        uint16_t id = PortAttribIDs2[i];
        const char* lbl = kPort2Labels[i];
        AttrValue v = getAttr(buf, id);
        if (v.failed()) {
            std::printf("\nERROR: MX_GetPortAttributes: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                        id, v.status);
            displayRMerror(v.status);
            continue;
        }
        if (!v.present())
            continue;
        uint32_t n = v.u32();
        switch (id) {
        case 4097:
        case 4098:
        case 1:
        case 4104:
        case 4106:
            label(lbl, 20);
            printHexVal(v.data, v.length);
            break;
        case 4100:
            label(lbl, 20);
            std::printf("%04X\n", n);
            break;
        case 4101:
            line(lbl, 20, portTypeName(n));
            break;
        case 4102:
            line(lbl, 20, n >= 2 && n <= 8 ? portStateName(n) : "Unknown");
            break;
        case 4103:
        case 4:
        case 4105:
            label(lbl, 20);
            std::printf("%d\n", static_cast<int32_t>(n));
            break;
        case 2:
        case 3:
            label(lbl, 20);
            std::printf("%s", fcSpeedText2(n).c_str());
            break;
        default:  // 4099, 5
            line(lbl, 20, v.text().c_str());
            break;
        }
    }
    return 0;
}
