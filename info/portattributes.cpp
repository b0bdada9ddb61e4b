// portattributes and 2portattributes: the attributes of one port (FC link data, CNA
// function data, 10GBASE-T PHY diagnostics), one labelled line per attribute.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "info/decoders.h"
#include "mgmt/call.h"

#include <cstdio>
#include <iterator>
#include <string>

using namespace kestro;
using namespace kestro::info;

namespace {

// Print order and labels of portattributes.
const AttrRow PortAttribRows[] = {
    {MX_PORTATTR_PORT_MAC, "Port MAC"},
    {MX_PORTATTR_PERMANENT_MAC, "Permanent MAC"},
    {MX_PORTATTR_NODE_WWN, "Node WWN"},
    {MX_PORTATTR_PORT_WWN, "Port WWN"},
    {MX_PORTATTR_PORT_SYMNAME, "Port Symname"},
    {MX_PORTATTR_PORT_FCID, "Port FCID"},
    {MX_PORTATTR_PORT_TYPE, "Port Type"},
    {MX_PORTATTR_PORT_STATE, "Port State"},
    {MX_PORTATTR_PORT_SERVICE_TYPE, "Port Service Type"},
    {MX_PORTATTR_SUPPORTED_FC4_TYPES, "Port Supported FC4"},
    {MX_PORTATTR_ACTIVE_FC4_TYPES, "Port Active FC4"},
    {MX_PORTATTR_SUPPORTED_SPEED, "Port Supported Speed"},
    {MX_PORTATTR_INTERFACE_TYPE, "Interface Type"},
    {MX_PORTATTR_AUTO_NEG_SUPPORTED_SPEEDS, "Auto-Neg Supported Speeds"},
    {MX_PORTATTR_FORCE_SUPPORTED_SPEEDS, "Force Supported Speeds"},
    {MX_PORTATTR_CONFIGURED_PORT_SPEED, "Configured Port Speed"},
    {MX_PORTATTR_PORT_SPEED_MODE, "Port Speed Mode"},
    {MX_PORTATTR_DAC_CABLE_LENGTH, "DAC Cable Length"},
    {MX_PORTATTR_PORT_SPEED, "Port Speed"},
    {MX_PORTATTR_MAX_FRAME_SIZE, "Max Frame Size"},
    {MX_PORTATTR_OS_DEVICE_NAME, "OS Device Name"},
    {MX_PORTATTR_NUM_DISCOVERED_PORTS, "Num Discovered Ports"},
    {MX_PORTATTR_FABRIC_NAME, "Fabric Name"},
    {MX_PORTATTR_MAXIMUM_MTU, "Maximum MTU"},
    {MX_PORTATTR_CURRENT_MTU, "Current MTU"},
    {MX_PORTATTR_LDTO, "LDTO"},
    {MX_PORTATTR_DEFAULT_ETO, "Default ETO"},
    {MX_PORTATTR_FUNCTION_TYPE, "Function Type"},
    {MX_PORTATTR_FUNCTION_PORT_STATE, "Function Port State"},
    {MX_PORTATTR_FUNCTION_PORT_SPEED, "Function Port Speed"},
    {MX_PORTATTR_MAX_CDB_LENGTH, "Max CDB Length"},
    {MX_PORTATTR_ISCSI_BOOT, "iSCSI Boot"},
    {MX_PORTATTR_INTERFACE_NAME, "Interface Name"},
    {MX_PORTATTR_MINIMUM_BANDWIDTH, "Minimum Bandwidth"},
    {MX_PORTATTR_MAXIMUM_BANDWIDTH, "Maximum Bandwidth"},
    {MX_PORTATTR_IPV4_ADDRESS, "IPv4 Address"},
    {MX_PORTATTR_SUBNET_MASK, "Subnet Mask"},
    {MX_PORTATTR_IPV4_GATEWAY, "IPv4 Gateway Address"},
    {MX_PORTATTR_IPV6_ADDRESS, "IPv6 Address"},
    {MX_PORTATTR_IPV6_GATEWAY, "IPv6 Gateway Address"},
    {MX_PORTATTR_IP_ADDRESS_ORIGIN, "IP Address Origin"},
    {MX_PORTATTR_PFC_THROTTLE, "PFC Throttle"},
    {MX_PORTATTR_LINK_SPEED_AUTO_NEG, "Link Speed AutoNeg"},
    {MX_PORTATTR_LINK_PARTNER_AUTO_NEG, "Link Partner AutoNeg"},
    {MX_PORTATTR_LINE_RATE_ADVERTISED, "Line Rate Advertised"},
    {MX_PORTATTR_AUTO_NEGOTIATION, "Auto-negotiation"},
    {MX_PORTATTR_TIME_SINCE_LINK, "Time Since Link"},
    {MX_PORTATTR_LENGTH_ESTIMATION, "Length Estimation"},
    {MX_PORTATTR_PHY_TEMPERATURE, "PHY Temperature"},
    {MX_PORTATTR_PAIR_A_SNR, "Pair A Threshold SNR"},
    {MX_PORTATTR_PAIR_B_SNR, "Pair B Threshold SNR"},
    {MX_PORTATTR_PAIR_C_SNR, "Pair C Threshold SNR"},
    {MX_PORTATTR_PAIR_D_SNR, "Pair D Threshold SNR"},
    {MX_PORTATTR_PAIR_A_MSE, "Pair A Avg MSE"},
    {MX_PORTATTR_PAIR_B_MSE, "Pair B Avg MSE"},
    {MX_PORTATTR_PAIR_C_MSE, "Pair C Avg MSE"},
    {MX_PORTATTR_PAIR_D_MSE, "Pair D Avg MSE"},
    {MX_PORTATTR_CABLE_NVP, "Cable NVP"},
    {MX_PORTATTR_LDPC_FRAME_ERRORS, "LDPC Frame Errors"},
    {MX_PORTATTR_PHY_CRC_ERRORS, "PHY CRC Errors"},
    {MX_PORTATTR_PHY_CONFIG_ID, "PHY Config ID"},
    {MX_PORTATTR_PHY_FIRMWARE_VERSION, "PHY Firmware Version"},
    {MX_PORTATTR_SRIOV_STATE, "SRIOV State"},
    {MX_PORTATTR_LINK_DOWN_REASON, "Link Down Reason"},
    {MX_PORTATTR_FEC, "FEC"},
    {MX_PORTATTR_VEPA_STATE, "VEPA State"},
    {0, nullptr},
};
// 66 attribute rows plus the terminating sentinel. A row added without updating this count fails
// the build.
static_assert(std::size(PortAttribRows) == 67);

// Print order of 2portattributes, and the labels of what each row shows.
const AttrRow PortAttribRows2[] = {
    {MX_PORTATTR2_NODE_WWN, "Node WWN"},
    {MX_PORTATTR2_PORT_WWN, "Port WWN"},
    {MX_PORTATTR2_PORT_SYMNAME, "Port Symname"},
    {MX_PORTATTR2_PORT_FCID, "Port FCID"},
    {MX_PORTATTR2_PORT_TYPE, "Port Type"},
    {MX_PORTATTR2_PORT_STATE, "Port State"},
    {MX_PORTATTR2_PORT_SERVICE_TYPE, "Port Service Type"},
    {MX_PORTATTR2_SUPPORTED_FC4_TYPES, "Port Supported FC4"},
    {MX_PORTATTR2_ACTIVE_FC4_TYPES, "Port Active FC4"},
    {MX_PORTATTR2_SUPPORTED_SPEED, "Port Supported Speed"},
    {MX_PORTATTR2_PORT_SPEED, "Port Speed"},
    {MX_PORTATTR2_MAX_FRAME_SIZE, "Max Frame Size"},
    {MX_PORTATTR2_OS_DEVICE_NAME, "OS Device Name"},
    {MX_PORTATTR2_NUM_DISCOVERED_PORTS, "Num Discovered Ports"},
    {MX_PORTATTR2_FABRIC_NAME, "Fabric Name"},
    {0, nullptr},
};
// 15 attribute rows plus the terminating sentinel.
static_assert(std::size(PortAttribRows2) == 16);

// Inclusive at both ends, and based on the numeric order of the identifiers, not their order in
// the table. A range such as MAXIMUM_MTU..DEFAULT_ETO covers every identifier numbered between
// them.
bool inRange(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }
bool isCnaFunction(uint32_t ft) { return ft == MX_FT_ISCSI || ft == MX_FT_FCOE || ft == MX_FT_NIC || ft == MX_FT_ROCE; }

// Filled once per portattributes call, before the row loop, and consulted for every row by both
// failedPortAttr and printPortAttr. ft stays 0 when the function type could not be read.
struct PortContext {
    uint32_t ft = 0;
    bool ftUnreadable = false;
    bool phyFeature = false;      // MX_FEATURE_10GBASET_PHY
    bool profileFeature = false;  // MX_FEATURE_PROFILE_MGMT
};

enum class FailAction { Skip, NotAvailable, Report };

// What a failed attribute of portattributes prints, judged on the table's identifier.
FailAction failedPortAttr(uint16_t id, const PortContext& c)
{
    if (c.ftUnreadable &&
        (inRange(id, MX_PORTATTR_MAXIMUM_MTU, MX_PORTATTR_DEFAULT_ETO) ||
         inRange(id, MX_PORTATTR_FUNCTION_TYPE, MX_PORTATTR_CURRENT_MTU) ||
         inRange(id, MX_PORTATTR_IPV4_ADDRESS, MX_PORTATTR_PORT_MAC) || id == MX_PORTATTR_IPV4_GATEWAY ||
         id == MX_PORTATTR_IPV6_ADDRESS || id == MX_PORTATTR_MINIMUM_BANDWIDTH || id == MX_PORTATTR_IPV6_GATEWAY))
        return FailAction::Skip;
    if (c.ft == MX_FT_ISCSI && (id == MX_PORTATTR_INTERFACE_NAME || id == MX_PORTATTR_CURRENT_MTU))
        return FailAction::Skip;
    if ((id == MX_PORTATTR_CNA_PORT_SPEED || id == MX_PORTATTR_FUNCTION_PORT_SPEED) && isCnaFunction(c.ft))
        return FailAction::NotAvailable;
    if (c.ft != MX_FT_FC && c.ft != MX_FT_FC2)
        return FailAction::Skip;
    // For FC functions, failures of Ethernet, IP, PHY and FEC attributes are silent. Link Speed
    // AutoNeg is reported only with the 10GBASE-T PHY feature, and VEPA State only with profile
    // management.
    if (inRange(id, MX_PORTATTR_MAXIMUM_MTU, MX_PORTATTR_DEFAULT_ETO) || id == MX_PORTATTR_MAX_CDB_LENGTH ||
        inRange(id, MX_PORTATTR_INTERFACE_NAME, MX_PORTATTR_CURRENT_MTU) ||
        inRange(id, MX_PORTATTR_IPV4_ADDRESS, MX_PORTATTR_PORT_MAC) ||
        inRange(id, MX_PORTATTR_PFC_THROTTLE, MX_PORTATTR_CABLE_NVP) || id == MX_PORTATTR_LINK_PARTNER_AUTO_NEG ||
        inRange(id, MX_PORTATTR_IPV4_GATEWAY, MX_PORTATTR_IPV6_GATEWAY) || id == MX_PORTATTR_FEC)
        return FailAction::Skip;
    if (id == MX_PORTATTR_LINK_SPEED_AUTO_NEG && !c.phyFeature)
        return FailAction::Skip;
    if (id == MX_PORTATTR_VEPA_STATE && !c.profileFeature)
        return FailAction::Skip;
    return FailAction::Report;
}

// Pads the label to width columns and adds ": ", so the values line up in one column.
void label(const char* text, int width) { std::printf("%-*s: ", width, text); }

void line(const char* text, int width, const char* value)
{
    label(text, width);
    std::printf("%s\n", value);
}

// Text, or "n/a" when it is empty.
std::string textOrNa(const AttrValue& v)
{
    // Maps an empty text to "n/a"; any non-empty text is returned unchanged.
    std::string s = v.text();
    return s.empty() ? std::string("n/a") : s;
}

void printPortAttr(uint16_t id, const char* lbl, const AttrValue& v, const PortContext& c)
{
    // 26 columns fit the longest label, "Auto-Neg Supported Speeds" (25 characters). The handler's
    // Not Available line uses the same width literally, so the two must change together.
    const int w = 26;
    // Read once for every row; only the numeric cases use it.
    uint32_t n = v.u32();
    switch (id) {
    case MX_PORTATTR_PERMANENT_MAC:
    case MX_PORTATTR_PORT_SYMNAME:
    case MX_PORTATTR_OS_DEVICE_NAME:
        line(lbl, w, v.text().c_str());
        break;
    case MX_PORTATTR_PORT_MAC:
    case MX_PORTATTR_CONFIGURED_PORT_SPEED:
    case MX_PORTATTR_FUNCTION_PORT_SPEED:
    case MX_PORTATTR_INTERFACE_NAME:
    case MX_PORTATTR_MINIMUM_BANDWIDTH:
    case MX_PORTATTR_MAXIMUM_BANDWIDTH:
    case MX_PORTATTR_IPV4_ADDRESS:
    case MX_PORTATTR_SUBNET_MASK:
    case MX_PORTATTR_IPV4_GATEWAY:
    case MX_PORTATTR_IPV6_ADDRESS:
    case MX_PORTATTR_IPV6_GATEWAY:
    case MX_PORTATTR_IP_ADDRESS_ORIGIN:
    case MX_PORTATTR_PHY_CONFIG_ID:
    case MX_PORTATTR_PHY_FIRMWARE_VERSION:
        line(lbl, w, textOrNa(v).c_str());
        break;
    case MX_PORTATTR_PORT_WWN:
        // Port WWN is printed for any function type except iSCSI, NIC and RoCE; otherwise it is
        // printed as hex like the node WWN.
        if (c.ft == MX_FT_ISCSI || c.ft == MX_FT_NIC || c.ft == MX_FT_ROCE)
            break;
        [[fallthrough]];
    case MX_PORTATTR_NODE_WWN:
    case MX_PORTATTR_SUPPORTED_FC4_TYPES:
    case MX_PORTATTR_ACTIVE_FC4_TYPES:
    case MX_PORTATTR_FABRIC_NAME:
        label(lbl, w);
        printHexVal(v.data, v.length);
        break;
    case MX_PORTATTR_PORT_FCID:
        label(lbl, w);
        // All ones means no FCID. Other values get at least four hex digits, e.g. 0x1A prints
        // "001A" and 0x10200 prints "10200".
        if (n == 0xFFFFFFFF)
            std::printf("Not Available\n");
        else
            std::printf("%04X\n", n);
        break;
    case MX_PORTATTR_PORT_TYPE:
        line(lbl, w, portTypeName(n));
        break;
    case MX_PORTATTR_PORT_STATE:
        line(lbl, w, portStateName(n));
        break;
    case MX_PORTATTR_PORT_SERVICE_TYPE:
    case MX_PORTATTR_MAX_FRAME_SIZE:
    case MX_PORTATTR_PAIR_A_MSE:
    case MX_PORTATTR_PAIR_B_MSE:
    case MX_PORTATTR_PAIR_C_MSE:
    case MX_PORTATTR_PAIR_D_MSE:
        label(lbl, w);
        std::printf("%d\n", static_cast<int32_t>(n));
        break;
    case MX_PORTATTR_SUPPORTED_SPEED:
        // Hidden for iSCSI, NIC and RoCE; otherwise it shares fcSpeedText with Port Speed. That
        // text supplies its own newline, since the format has none.
        if (c.ft == MX_FT_ISCSI || c.ft == MX_FT_NIC || c.ft == MX_FT_ROCE)
            break;
        [[fallthrough]];
    case MX_PORTATTR_PORT_SPEED:
        label(lbl, w);
        std::printf("%s", fcSpeedText(n).c_str());
        break;
    case MX_PORTATTR_INTERFACE_TYPE:
        line(lbl, w, interfaceTypeName(n));
        break;
    case MX_PORTATTR_AUTO_NEG_SUPPORTED_SPEEDS:
    case MX_PORTATTR_FORCE_SUPPORTED_SPEEDS: {
        std::string s = v.text();
        // An empty text prints "n/a" and a text starting with '0' prints "Not Supported"; any
        // other text is printed as read.
        line(lbl, w, s.empty() ? "n/a" : s[0] == '0' ? "Not Supported" : s.c_str());
        break;
    }
    case MX_PORTATTR_PORT_SPEED_MODE:
        line(lbl, w, portSpeedModeName(n));
        break;
    case MX_PORTATTR_DAC_CABLE_LENGTH:
        // All ones drops the whole line, unlike FCID and the MTU group, which print "Not
        // Available".
        if (n == 0xFFFFFFFF)
            break;
        label(lbl, w);
        std::printf("%d meters\n", static_cast<int32_t>(n));
        break;
    case MX_PORTATTR_NUM_DISCOVERED_PORTS:
    case MX_PORTATTR_MAXIMUM_MTU:
    case MX_PORTATTR_CURRENT_MTU:
    case MX_PORTATTR_LDTO:
    case MX_PORTATTR_DEFAULT_ETO:
    case MX_PORTATTR_MAX_CDB_LENGTH:
        label(lbl, w);
        if (n == 0xFFFFFFFF)
            std::printf("Not Available\n");
        else
            std::printf("%d\n", static_cast<int32_t>(n));
        break;
    case MX_PORTATTR_FUNCTION_TYPE:
        line(lbl, w, functionTypeName(n));
        break;
    case MX_PORTATTR_FUNCTION_PORT_STATE:
        // Function Port State is left out for FC and FC2 functions.
        if (c.ft == MX_FT_FC || c.ft == MX_FT_FC2)
            break;
        line(lbl, w, functionPortStateName(n));
        break;
    case MX_PORTATTR_ISCSI_BOOT:
    case MX_PORTATTR_FEC:
        // All ones prints "n/a", 0 prints "Disabled", and any other value prints "Enabled".
        line(lbl, w, n == 0xFFFFFFFF ? "n/a" : n == 0 ? "Disabled" : "Enabled");
        break;
    case MX_PORTATTR_PFC_THROTTLE:
        // "Enabled" only when the value is exactly 4 bytes long and equals 2; for example, a value
        // of 1 or a shorter value prints "Disabled".
        line(lbl, w, v.length == 4 && n == 2 ? "Enabled" : "Disabled");
        break;
    case MX_PORTATTR_LINK_SPEED_AUTO_NEG:
    case MX_PORTATTR_LINK_PARTNER_AUTO_NEG: {
        // Only the first byte decides: 1 is "Enabled", 0 is "Disabled", and anything else is
        // "Unknown".
        int b = v.firstByte();
        line(lbl, w, b == 1 ? "Enabled" : b == 0 ? "Disabled" : "Unknown");
        break;
    }
    case MX_PORTATTR_LINE_RATE_ADVERTISED:
        label(lbl, w);
        std::printf("%s", lineRateText(n).c_str());
        break;
    case MX_PORTATTR_AUTO_NEGOTIATION: {
        int b = v.firstByte();
        line(lbl, w, b == 0 ? "Not complete" : b == 1 ? "Complete" : "Unknown");
        break;
    }
    case MX_PORTATTR_TIME_SINCE_LINK:
        label(lbl, w);
        // The 64-bit count is printed in seconds.
        std::printf("%lld s\n", static_cast<long long>(v.u64()));
        break;
    case MX_PORTATTR_LENGTH_ESTIMATION:
        label(lbl, w);
        std::printf("%d m\n", static_cast<int32_t>(n));
        break;
    case MX_PORTATTR_PHY_TEMPERATURE:
        label(lbl, w);
        std::printf("%s", phyTemperatureText(n).c_str());
        break;
    case MX_PORTATTR_PAIR_A_SNR:
    case MX_PORTATTR_PAIR_B_SNR:
    case MX_PORTATTR_PAIR_C_SNR:
    case MX_PORTATTR_PAIR_D_SNR:
        label(lbl, w);
        std::printf("%s", snrText(n).c_str());
        break;
    case MX_PORTATTR_CABLE_NVP:
        label(lbl, w);
        std::printf("%d %%\n", static_cast<int32_t>(n));
        break;
    case MX_PORTATTR_LDPC_FRAME_ERRORS:
    case MX_PORTATTR_PHY_CRC_ERRORS:
        label(lbl, w);
        std::printf("%lld\n", static_cast<long long>(v.u64()));
        break;
    case MX_PORTATTR_SRIOV_STATE:
    case MX_PORTATTR_VEPA_STATE:
        line(lbl, w, n == 1 ? "Enabled" : n == 0 ? "Disabled" : "N/A");
        break;
    case MX_PORTATTR_LINK_DOWN_REASON:
        line(lbl, w, linkDownReasonName(n));
        break;
    // Identifiers with no case here print nothing, even when their value was read.
    default:
        break;
    }
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetPortAttributes)
{
    // argv[0] names the port in the heading, so without it the handler returns 4 before reading
    // anything.
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nPort Attributes for %s\n\n", record->argv[0]);

    AttrBlock block(kPortAttributes);
    if (!block) {
        std::printf("\nERROR: KESTRO_GetPortAttributes: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    // Any nonzero status from the read ends the handler with that status.
    if (MX_STATUS status = port.read(block, {"MX_GetPortAttributes call failed (%d)\n"}))
        return status;

    PortContext c;
    c.phyFeature = port.hasFeature(MX_FEATURE_10GBASET_PHY);
    c.profileFeature = port.hasFeature(MX_FEATURE_PROFILE_MGMT);
    AttrValue ftValue = block.get(MX_PORTATTR_FUNCTION_TYPE);
    // The function type counts as unreadable when its value is absent, and failedPortAttr then
    // skips whole ranges.
    c.ftUnreadable = !ftValue.present();
    c.ft = c.ftUnreadable ? 0 : ftValue.u32();

    // Range-for over the whole array, so the id-0 sentinel must end it with a break.
    for (const AttrRow& row : PortAttribRows) {
        if (row.id == 0)
            break;
        const uint16_t id = row.id;
        // Port State is read as Function Port State when the function type is unknown,
        // and still printed as Port State.
        const uint16_t asked =
            id == MX_PORTATTR_PORT_STATE && c.ftUnreadable ? uint16_t{MX_PORTATTR_FUNCTION_PORT_STATE} : id;
        // For CNA functions the Port Speed row is left out entirely, whether or not it could be
        // read.
        if (id == MX_PORTATTR_PORT_SPEED && isCnaFunction(c.ft))
            continue;
        AttrValue v = block.get(asked);
        if (v.failed()) {
            // The action is judged on the row's identifier, but the error shows the one actually
            // asked for; these differ for Port State when the function type is unreadable.
            FailAction action = failedPortAttr(id, c);
            if (action == FailAction::NotAvailable) {
                label(row.label, 26);
                std::printf(" Not Available\n");
            } else if (action == FailAction::Report) {
                std::printf("\nERROR: MX_GetPortAttributes: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                            asked, v.status);
                displayRMerror(v.status);
            }
            continue;
        }
        // A value that neither failed nor is present is passed over silently.
        if (!v.present())
            continue;
        printPortAttr(id, row.label, v, c);
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetPortAttributes2)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nPort Attributes for %s\n\n", record->argv[0]);

    AttrBlock block(kPortAttributes2);
    if (!block) {
        std::printf("\nERROR: KESTRO_GetPortAttributes2: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    if (MX_STATUS status = port.read(block, withoutLibraryText("MX_GetPortAttributes2 call failed (%d)\n")))
        return status;

    // Like portattributes, this walk stops at the sentinel row.
    for (const AttrRow& row : PortAttribRows2) {
        if (row.id == 0)
            break;
        const uint16_t id = row.id;
        const char* lbl = row.label;
        AttrValue v = block.get(id);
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
        case MX_PORTATTR2_NODE_WWN:
        case MX_PORTATTR2_PORT_WWN:
        case MX_PORTATTR2_SUPPORTED_FC4_TYPES:
        case MX_PORTATTR2_ACTIVE_FC4_TYPES:
        case MX_PORTATTR2_FABRIC_NAME:
            label(lbl, 20);
            printHexVal(v.data, v.length);
            break;
        case MX_PORTATTR2_PORT_FCID:
            label(lbl, 20);
            // Unlike portattributes, all ones is printed as a number here, not as "Not Available".
            std::printf("%04X\n", n);
            break;
        case MX_PORTATTR2_PORT_TYPE:
            line(lbl, 20, portTypeName(n));
            break;
        case MX_PORTATTR2_PORT_STATE:
            // Only states 2 through 8 go to portStateName; 1 or 9, for example, print "Unknown".
            line(lbl, 20, n >= 2 && n <= 8 ? portStateName(n) : "Unknown");
            break;
        case MX_PORTATTR2_PORT_SERVICE_TYPE:
        case MX_PORTATTR2_MAX_FRAME_SIZE:
        case MX_PORTATTR2_NUM_DISCOVERED_PORTS:
            label(lbl, 20);
            std::printf("%d\n", static_cast<int32_t>(n));
            break;
        case MX_PORTATTR2_SUPPORTED_SPEED:
        case MX_PORTATTR2_PORT_SPEED:
            label(lbl, 20);
            // Both speed rows use fcSpeedText2, which supplies its own newline.
            std::printf("%s", fcSpeedText2(n).c_str());
            break;
        // Every identifier without its own case is printed as text.
        default:  // MX_PORTATTR2_PORT_SYMNAME, MX_PORTATTR2_OS_DEVICE_NAME
            line(lbl, 20, v.text().c_str());
            break;
        }
    }
    return 0;
}
