// showarptable, addarptableentry, delarptableentry, showroutetable, addroutetableentry and
// delroutetableentry: the ARP and route tables of an iSCSI port.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "iscsi/addrtext.h"
#include "iscsi/common.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

// Reads a table by the resize rule, first with room for one entry; the handler's
// messages on failure. 0, or the handler's result.
template <typename Entry, typename Fn>
int readTable(Port& port, GrowingList<Entry>& list, const char* handler, const char* call, Fn fn)
{
    // Each attempt opens the port before calling fn with the list's buffer. An open failure
    // becomes that attempt's status, so the failure path below reports it as a failed table call.
    // Starting with room for one entry keeps the first request small.
    ListRead read = readGrowingList(list, 1, [&](GrowingList<Entry>& l) {
        MX_STATUS status = port.open();
        return status != MX_OK ? status : fn(port.proxy(), port.address(), l.buffer());
    });
    // Allocation failure returns 1 with no MX status to show, which keeps it apart from device
    // errors.
    if (read.allocFailed) {
        std::printf("\nERROR: %s: ", handler);
        std::printf("Unable to allocate buffer. \n");
        return 1;
    }
    // Any other failure prints the handler and call names and shows the MX status through
    // displayRMerror. It then returns that status, so the handler's exit code is the device's
    // error.
    if (!read.ok()) {
        std::printf("\nERROR: %s: ", handler);
        std::printf("%s() Failed.\n", call);
        displayRMerror(read.status);
        return read.status;
    }
    return 0;
}

// The ARP entry of a command's arguments: destination MAC address, destination IP.
int arpEntryFromArguments(const InvocationRecord* record, MX_ARP_ENTRY& entry, const char* badIp)
{
    // str2HBAName parses the text into a WWN record; only the first sizeof entry.mac bytes of it
    // are copied into the entry.
    MX_WWN mac;
    if (str2HBAName(&mac, record->argv[1]) != 0) {
        std::printf("\nInvalid destination MAC Address specified.\n");
        std::printf("Invalid Address: %s\n", record->argv[1]);
        return 1;
    }
    std::memcpy(entry.mac, mac.wwn, sizeof entry.mac);
    // The IP is parsed straight into the entry. The caller passes its own message because add and
    // delete word this error differently.
    if (ipAddr2IpInfo(record->argv[2], &entry.ip) != 0) {
        std::printf("%s", badIp);
        return 1;
    }
    return 0;
}

// The route entry of a command's arguments: destination, subnet mask, gateway. The family
// word follows the destination, so that an IPv6 route is kept and shown as IPv6.
int routeEntryFromArguments(const InvocationRecord* record, MX_ROUTE_ENTRY& entry, const char* badGateway)
{
    // A separate record for each address lets the family flags be compared before anything is
    // written, so the entry is untouched on any failure.
    MX_IPINFO destination{}, mask{}, gateway{};
    if (ipAddr2IpInfo(record->argv[1], &destination) != 0) {
        std::printf("\nError invalid desination IP Address.\n");
        return 1;
    }
    // The mask and the gateway are of the destination's family.
    auto family = [](const MX_IPINFO& info) { return info.flags & MX_HOSTADDR_IPV6; };
    // Only the IPv6 flag bit is compared, so an IPv4 destination with an IPv6 mask such as
    // "ffff::" is rejected as a bad mask.
    if (ipAddr2IpInfo(record->argv[2], &mask) != 0 || family(mask) != family(destination)) {
        std::printf("\nError invalid Subnet Masks.\n");
        return 1;
    }
    if (ipAddr2IpInfo(record->argv[3], &gateway) != 0 || family(gateway) != family(destination)) {
        std::printf("%s", badGateway);
        return 1;
    }
    // Each entry field is filled to its own size from the parsed records' ip bytes, whichever the
    // family.
    std::memcpy(entry.destination, destination.ip, sizeof entry.destination);
    std::memcpy(entry.subnetMask, mask.ip, sizeof entry.subnetMask);
    std::memcpy(entry.gateway, gateway.ip, sizeof entry.gateway);
    entry.family = (destination.flags & MX_HOSTADDR_IPV6) ? MX_ROUTE_FAMILY_IPV6 : MX_ROUTE_FAMILY_IPV4;
    return 0;
}

// One address of a route line: its 4 or 16 bytes in decimal joined by ".".
void printRouteAddress(const uint8_t* bytes, bool v6)
{
    char text[255];
    if (intArray2String(bytes, text, ".", v6 ? 16 : 4, sizeof text) != 0)
        std::strcpy(text, "N/A");
    std::printf("%-18s", text);
}

}  // namespace

KESTRO_HANDLER(KESTRO_ShowARPTable)
{
    MX_WWN address;
    if (int status = prologue(record, validate_ShowARPTable, address))
        return status;
    Port port(address);
    GrowingList<MX_ARP_ENTRY> list(MX_ISCSI_LIST_HEADER);
    // readTable prints its own messages, so the handler only passes its status on.
    if (int status = readTable(port, list, "KESTRO_ShowARPTable", "MX_Ini_GetARPTable", MX_Ini_GetARPTable))
        return status;
    std::printf("\nMAC ADDRESS           IP ADDRESS");
    std::printf("\n-----------------     ---------------");
    for (uint32_t i = 0; i < list.count(); ++i) {
        // The buffers start empty, so an entry whose MAC or IP fails to convert still gets a row,
        // with a blank column after the warning.
        char mac[kMacTextSize] = "", ip[kIpTextSize] = "";
        if (MAC2String(list[i].mac, mac) != 0)
            std::printf("\nUnable to retrieve MAC Address for entry %d", static_cast<int>(i + 1));
        if (ipAddr2String(&list[i].ip, ip) != 0)
            std::printf("\nUnable to retrieve IP Address for entry: %d\n", static_cast<int>(i + 1));
        std::printf("\n%-21s %s", mac, ip);
    }
    std::printf("\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_AddARPTableEntry)
{
    MX_WWN address;
    if (int status = prologue(record, validate_AddARPTableEntry, address))
        return status;
    MX_ARP_ENTRY entry{};
    if (int status = arpEntryFromArguments(record, entry, "\nError - invalid destination IP Address.\n"))
        return status;
    Port port(address);
    // The status of port.call is the handler's exit status.
    return port.call({"\nERROR: KESTRO_AddARPTableEntry: MX_Ini_AddARPTableEntry() Failed.\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& addr) {
                         return MX_Ini_AddARPTableEntry(proxy, addr, &entry);
                     });
}

KESTRO_HANDLER(KESTRO_DelARPTableEntry)
{
    MX_WWN address;
    if (int status = prologue(record, validate_DelARPTableEntry, address))
        return status;
    MX_ARP_ENTRY entry{};
    // The same parsing as the add command, so a delete names its entry by the same MAC and IP
    // pair.
    if (int status = arpEntryFromArguments(record, entry, "\nError invalid desination IP Address.\n"))
        return status;
    Port port(address);
    return port.call({"\nERROR: KESTRO_AddARPTableEntry: MX_Ini_DeleteARPTableEntry() Failed.\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& addr) {
                         return MX_Ini_DeleteARPTableEntry(proxy, addr, &entry);
                     });
}

KESTRO_HANDLER(KESTRO_ShowRouteTable)
{
    MX_WWN address;
    if (int status = prologue(record, validate_ShowRouteTable, address))
        return status;
    Port port(address);
    GrowingList<MX_ROUTE_ENTRY> list(MX_ISCSI_LIST_HEADER);
    if (int status = readTable(port, list, "KESTRO_ShowRouteTable", "MX_Ini_GetRouteTable", MX_Ini_GetRouteTable))
        return status;
    std::printf("\nIP ADDRESS        SUBNET MASK       GATEWAY");
    std::printf("\n---------------   ---------------   ---------------\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_ROUTE_ENTRY& e = list[i];
        // Any family other than IPv4 prints 16 bytes, so an IPv6 route shows all of its address.
        bool v6 = e.family != MX_ROUTE_FAMILY_IPV4;
        printRouteAddress(e.destination, v6);
        printRouteAddress(e.subnetMask, v6);
        printRouteAddress(e.gateway, v6);
        std::printf("\n");
    }
    std::printf("\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_AddRouteTableEntry)
{
    MX_WWN address;
    if (int status = prologue(record, validate_AddRouteTableEntry, address))
        return status;
    MX_ROUTE_ENTRY entry{};
    // The route is checked and built before the port is touched, so bad arguments never reach the
    // device.
    if (int status = routeEntryFromArguments(record, entry, "\nError invalid Gateway.\n"))
        return status;
    Port port(address);
    return port.call({"\nERROR: KESTRO_AddRouteTableEntry: MX_Ini_AddRouteTableEntry() Failed.\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& addr) {
                         return MX_Ini_AddRouteTableEntry(proxy, addr, &entry);
                     });
}

KESTRO_HANDLER(KESTRO_DelRouteTableEntry)
{
    MX_WWN address;
    if (int status = prologue(record, validate_DelRouteTableEntry, address))
        return status;
    MX_ROUTE_ENTRY entry{};
    if (int status = routeEntryFromArguments(record, entry, "\nError invalide Gateway address.\n"))
        return status;
    Port port(address);
    return port.call({"\nERROR: KESTRO_DelRouteTableEntry: MX_Ini_DeleteRouteTableEntry() Failed.\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& addr) {
                         return MX_Ini_DeleteRouteTableEntry(proxy, addr, &entry);
                     });
}
