// getnetworkconfiguration and setnetworkconfiguration: the TCP/IP configuration of an
// iSCSI port (VLAN, IPv4 with or without DHCP, IPv6 with or without automatic assignment).
#include "cli/handlers.h"
#include "iscsi/addrtext.h"
#include "iscsi/common.h"
#include "mgmt/call.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

// A Yes/No text for the library's uint8_t flags.
const char* yesNo(uint8_t flag) { return flag ? "Yes" : "No"; }

// An IPv4 line: the address, or "Not Available" when it has no text.
void printIpv4Line(const char* label, const MX_IPINFO& info)
{
    char text[kIpTextSize];
    // label is the printf format with a single %s for the address.
    std::printf(label, ipAddr2String(&info, text) == 0 ? text : "Not Available");
}

// An IPv6 line: the address, or nothing when it has no text.
void printIpv6Line(const char* label, const MX_IPINFO& info)
{
    char text[kIpTextSize];
    // Unlike IPv4 lines, a failed conversion prints an empty value here.
    std::printf(label, ipAddr2String(&info, text) == 0 ? text : "");
}

void printInvalidAddress(const char* what)
{
    std::printf("\nERROR: ");
    std::printf("Invalid %s address.\n", what);
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetNetConfig)
{
    MX_WWN address;
    if (int status = prologue(record, validate_GetNetworkConfiguration, address))
        return status;
    Port port(address);
    MX_NETWORK_PROPS props{};
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetNetConfig: MX_iSCSI_GetNetConfig() Failed."},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     // The port's whole network configuration is read in one call,
                                     // and every field is printed from it.
                                     return MX_Ini_GetNetworkProperties(proxy, addr, &props);
                                 });
    if (status != MX_OK)
        return status;

    std::printf("\n\n");
    std::printf("TCP/IP Configuration for %s:\n\n", record->argv[0]);
    std::printf("VLAN Enabled:           %s\n", props.vlanEnabled ? "YES" : "NO");
    // The VLAN ID and priority are printed even when VLAN is disabled.
    std::printf("VLAN ID:                %d\n", props.vlanId);
    std::printf("Priority:               %d\n", props.vlanPriority);
    std::printf("\nIPv4 Configuration: \n");
    std::printf("DHCP Enabled:           %s\n", yesNo(props.dhcpEnabled));
    printIpv4Line("IP Address:             %s\n", props.ipv4Address);
    printIpv4Line("Subnet Mask:            %s\n", props.ipv4SubnetMask);
    printIpv4Line("Gateway:                %s\n", props.ipv4Gateway);
    std::printf("\nIPv6 Configuration: \n");
    std::printf("Automatic Assignment:   %s\n", yesNo(props.ipv6AutoAssign));
    printIpv6Line("Link Local Address:     %s\n", props.ipv6LinkLocal);
    printIpv6Line("IP Address 1:           %s\n", props.ipv6Routable1);
    printIpv6Line("IP Address 2:           %s\n", props.ipv6Routable2);
    printIpv6Line("Gateway:                %s\n", props.ipv6Gateway);
    std::printf("\n");
    return 0;
}

// The options (VLAN, DHCP, AA, LL, RA1, RA2, GW6) and, after DHCP=0, the IPv4 address,
// subnet mask and gateway in that order, over the port's current configuration.
KESTRO_HANDLER(KESTRO_SetNetConfig)
{
    MX_WWN address;
    if (int status = prologue(record, validate_SetNetworkConfiguration, address))
        return status;
    const int argc = record->argc;
    const char* const* argv = record->argv;
    Port port(address);
    MX_NETWORK_PROPS props{};
    // The current configuration is read first, so every setting the arguments leave out is sent
    // back unchanged.
    MX_STATUS status = port.call({"\nERROR: KESTRO_SetNetConfig: MX_Ini_GetNetworkProperties() failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_Ini_GetNetworkProperties(proxy, addr, &props);
                                 });
    // A failed read returns 1, not the library status.
    if (status != MX_OK)
        return 1;
    // props.mac is taken from the leading bytes of the adapter address.
    std::memcpy(props.mac, address.wwn, sizeof props.mac);

    // The positional IPv4 addresses and the IPv6 check start after this index.
    int furthest = 0;  // the furthest argument consumed so far
    uint32_t value = 0;
    uint8_t at = 0;
    // Reads one network option into the shared value and at. On absence or bad format, it prints
    // missing (when given) and returns false.
    auto option = [&](int row, const char* missing) {
        if (getNetworkOptionValue(argc, argv, row, &value, &at) != OPTION_FOUND) {
            if (missing)
                std::printf("%s", missing);
            return false;
        }
        furthest = std::max(furthest, static_cast<int>(at));
        return true;
    };

    // VLAN_ENABLED is required. VLAN_ID and Priority are required only when it is 1.
    if (!option(NETWORK_VLAN_ENABLED, "\nInvalid format for option VLAN_ENABLED.\n"))
        return 1;
    props.vlanEnabled = static_cast<uint8_t>(value);
    if (props.vlanEnabled == 1) {
        if (!option(NETWORK_VLAN_ID, "\nInvalid format for option VLAN_ID.\n"))
            return 1;
        props.vlanId = static_cast<uint16_t>(value);
        if (!option(NETWORK_PRIORITY, "\nInvalid format for option Priority.\n"))
            return 1;
        props.vlanPriority = static_cast<uint8_t>(value);
    }

    bool ipv4Given = false, ipv6Given = false;
    // DHCP is optional: a null message makes its absence silent, and only its presence counts as
    // IPv4 settings given.
    if (option(NETWORK_DHCP, nullptr)) {
        props.dhcpEnabled = static_cast<uint8_t>(value);
        ipv4Given = true;
        if (value == 0) {
            // Address, subnet mask and gateway follow the options, in that order.
            MX_IPINFO* slots[] = {&props.ipv4Address, &props.ipv4SubnetMask, &props.ipv4Gateway};
            const char* names[] = {"IP", "subnet mask", "gateway"};
            // With AA present, the gateway may be left out so the IPv6 arguments can follow the
            // subnet mask.
            bool hasAA = getNetworkOptionValue(argc, argv, NETWORK_AA, nullptr, nullptr) == OPTION_FOUND;
            int found = 0;
            for (int j = furthest + 1; j < argc && found < 3; ++j) {
                if (ipAddr2IpInfo(argv[j], slots[found]) == 0) {
                    ++found;
                    furthest = j;
                    continue;
                }
                // A failure at the address or subnet mask is always an error, as is a missing
                // gateway when AA is absent.
                if (found < 2 || !hasAA) {
                    printInvalidAddress(names[found]);
                    return 1;
                }
                break;  // the gateway is left out; IPv6 options follow
            }
            // Running out of arguments after two addresses is accepted; the gateway keeps its
            // current value.
            if (found < 2) {
                std::printf("\nERROR:  ");
                std::printf("Missing %s.\n", found == 0 ? "IP address and subnet mask" : "subnet mask");
                printUse(record);
                return 1;
            }
        }
    }

    // The IPv6 settings are considered only when arguments remain after everything consumed so
    // far. AA must then be present and well formed.
    if (furthest + 1 < argc) {
        uint8_t aaAt = 0;
        if (getNetworkOptionValue(argc, argv, NETWORK_AA, &value, &aaAt) != OPTION_FOUND) {
            std::printf("\nInvalid format for option automatic IPv6 assignment.\n");
            return 1;
        }
        props.ipv6AutoAssign = static_cast<uint8_t>(value);
        ipv6Given = true;
        if (props.ipv6AutoAssign == 0) {
            // The link-local address must be the argument right after AA. A failed or empty
            // conversion, or an all-zero address, ends the command with 4.
            int k = aaAt + 1;
            uint8_t converted = 0;
            if (k >= argc || getIPv6Value(argv[k], IPV6_LL, &props.ipv6LinkLocal, &converted) != 0 || converted == 0 ||
                isIpv6AddressAllZeros(&props.ipv6LinkLocal)) {
                std::printf("\nNo LL specified for IPv6 assignment or incorrect format.\n");
                return 4;
            }
            // RA1=, RA2= and GW6= in any order, each taken once; other arguments are passed by.
            struct Slot {
                int row;
                MX_IPINFO* field;
                const char* name;
                bool taken;
            } slots[] = {
                {IPV6_RA1, &props.ipv6Routable1, "RA1", false},
                {IPV6_RA2, &props.ipv6Routable2, "RA2", false},
                {IPV6_GW6, &props.ipv6Gateway, "GW6", false},
            };
            // Each remaining argument is offered to the untaken slots in order. The first slot
            // whose getIPv6Value returns 0 claims it. An argument that matches but does not
            // convert is an error, and one that matches no slot is passed by. The break leaves
            // only the slot loop.
            for (++k; k < argc; ++k)
                for (Slot& slot : slots) {
                    if (slot.taken)
                        continue;
                    converted = 0;
                    if (getIPv6Value(argv[k], slot.row, slot.field, &converted) != 0)
                        continue;
                    if (!converted) {
                        printInvalidAddress(slot.name);
                        return 1;
                    }
                    slot.taken = true;
                    break;
                }
        }
    }

    // At least one of DHCP or AA must have been given.
    if (!ipv4Given && !ipv6Given) {
        std::printf("\nERROR:  ");
        std::printf("No IPv4 or IPv6 parameters were specified.\n");
        printUse(record);
        return 1;
    }
    if (!ipv4Given && !props.dhcpEnabled && isIpAddressAllZeros(&props.ipv4Address)) {
        std::printf("\nERROR:  ");
        std::printf("The IPv4 initiator address is currently set to 0.0.0.0. Because\n");
        std::printf("of this, you must include the IPv4 configuration settings in the command,\n");
        std::printf("and specify a valid IPv4 initiator address.\n");
        printUse(record);
        return 1;
    }
    // Likewise, when IPv6 is left out, a manual configuration must not have an all-zero link-local
    // address.
    if (!ipv6Given && !props.ipv6AutoAssign && isIpv6AddressAllZeros(&props.ipv6LinkLocal)) {
        std::printf("\nERROR:  ");
        std::printf("The IPv6 Link Local address is currently set to all zeros. Because\n");
        std::printf("of this, you must include the IPv6 configuration settings in the command,\n");
        std::printf("and specify a valid IPv6 Link Local address.\n");
        printUse(record);
        return 1;
    }

    status = port.call({"\nERROR: KESTRO_SetNetConfig: MX_Ini_SetNetworkProperties() failed.\n"},
                       [&](const MX_WWN& proxy, const MX_WWN& addr) {
                           return MX_Ini_SetNetworkProperties(proxy, addr, &props);
                       });
    if (status != MX_OK) {
        // A DHCP failure with VLAN enabled adds a hint; every set failure returns 1.
        if (status == MX_ERR_ISCSI_DHCP_FAILED && props.vlanEnabled)
            std::printf("Note: DCHP server may not be configured for VLANs.\n");
        return 1;
    }
    return 0;
}
