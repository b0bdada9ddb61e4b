// The C interface of the iSCSI network operations: each call sends its record's fields as
// plain values (addresses as text) and builds its output record field by field.
#include "lib/core/address.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/iscsi/lists.h"
#include "lib/iscsi/netaddr.h"
#include "mgmt/mx_iscsi.h"

#include <algorithm>
#include <cstring>

namespace {

using mx::json;
using namespace mx::iscsi;

// Every request names the port by its address text under "adapter"; the other input builders start
// from this object and add their own fields to it.
json portInput(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

// Reads an optional text field: a missing key reads as empty text, and a present key is converted
// with get<std::string>().
std::string textAt(const json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? std::string() : it->get<std::string>();
}

// Fills an MX_IPINFO from the text at key through setIpInfo; a missing key passes empty text, so
// the record takes whatever setIpInfo makes of "".
void setAddress(MX_IPINFO& info, const json& object, const char* key) { setIpInfo(info, textAt(object, key)); }

// The 4 or 16 address bytes of an entry's family, as text.
std::string bytesText(const uint8_t* bytes, bool v6)
{
    // The copy length is ip.size() of the zero address of the chosen family, so an IPv4 entry
    // reads only the leading bytes of its 16-byte field and ignores the rest.
    Ip ip = zeroIp(v6);
    std::memcpy(ip.b.data(), bytes, ip.size());
    return ipText(ip);
}

void copyBytes(uint8_t* bytes, const std::string& text)
{
    std::memset(bytes, 0, 16);
    if (auto ip = parseIp(text))
        std::memcpy(bytes, ip->b.data(), ip->size());
}

// Shared body of the three list getters. It checks the caller's buffer, sends the port address,
// and hands the reply's array under key to fillList<Entry>, which receives fill to turn each
// element into an Entry.
template <class Entry, class Fill>
MX_STATUS readList(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, void* list, const char* key,
                   Fill fill)
{
    // A null buffer is refused before any request is sent.
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        // A non-zero status from the call is returned at once, before the caller's list is
        // touched.
        if (int status = mx::call(op, &proxy, portInput(address), out))
            return status;
        // A reply without the key passes a null json, so fillList decides how an absent list is
        // reported.
        return fillList<Entry>(list, out.contains(key) ? out[key] : json(), fill);
    });
}

// Body of the calls that send an input and need only the status back: the reply is received into a
// local and dropped.
MX_STATUS change(const mx::OpDef& op, const MX_WWN& proxy, json in)
{
    return mx::guard([&] {
        json out;
        return mx::call(op, &proxy, in, out);
    });
}

// Address as text plus its TCP port: the input of the iSNS add and remove calls and of ping.
json ipInput(const MX_WWN& address, const MX_IPINFO& info)
{
    json in = portInput(address);
    in["ip"] = ipInfoText(info);
    in["port"] = info.port;
    return in;
}

// Any family value other than MX_ROUTE_FAMILY_IPV4 sends all three addresses as IPv6 text built
// from 16 bytes each; IPv4 reads 4 bytes of each field.
json routeInput(const MX_WWN& address, const MX_ROUTE_ENTRY& e)
{
    bool v6 = e.family != MX_ROUTE_FAMILY_IPV4;
    json in = portInput(address);
    in["destination"] = bytesText(e.destination, v6);
    in["mask"] = bytesText(e.subnetMask, v6);
    in["gateway"] = bytesText(e.gateway, v6);
    return in;
}

json arpInput(const MX_WWN& address, const MX_ARP_ENTRY& e)
{
    json in = portInput(address);
    in["ip"] = ipInfoText(e.ip);
    // Only mac.size() bytes of e.mac are read into the Mac before it is turned into text.
    Mac mac;
    std::memcpy(mac.data(), e.mac, mac.size());
    in["mac"] = macText(mac);
    return in;
}

// A missing key reads as 0. Callers narrow the result with static_cast, which keeps only the low
// bits: 70000 stored into a uint16_t field becomes 4464.
uint32_t number(const json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? 0u : it->get<uint32_t>();
}

// A text fills its field; it is terminated only when shorter.
void copyText(char* field, size_t size, const json& object, const char* key)
{
    // Example: with a 20-byte field, 25 characters keep the first 20 and no zero byte; 5
    // characters are followed by 15 zero bytes from the memset.
    std::string text = textAt(object, key);
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

}  // namespace

extern "C" MX_STATUS MX_Ini_GetNetworkProperties(MX_WWN proxy, MX_WWN address, MX_NETWORK_PROPS* props)
{
    // A null output pointer is refused before any request is sent.
    if (!props)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("Ini_GetNetworkProperties"), &proxy, portInput(address), out))
            return status;
        // The result is built in a local record and copied to *props only after every field is
        // read, so a failed call leaves *props as it was.
        MX_NETWORK_PROPS r;
        // Zeroing first leaves the MAC all zero when the reply's text does not parse or is
        // missing.
        std::memset(&r, 0, sizeof r);
        if (auto mac = parseMac(textAt(out, "mac")))
            std::memcpy(r.mac, mac->data(), mac->size());
        // Unlike the optional fields read through textAt and number, "ipv4" and "ipv6" are looked
        // up with at(), so the reply must carry both objects.
        const json& v4 = out.at("ipv4");
        setAddress(r.ipv4Address, v4, "address");
        setAddress(r.ipv4SubnetMask, v4, "mask");
        setAddress(r.ipv4Gateway, v4, "gateway");
        // Several reply keys differ from the struct's field names: "priority", "dhcp" and
        // "ipv6Auto" fill vlanPriority, dhcpEnabled and ipv6AutoAssign.
        r.vlanEnabled = static_cast<uint8_t>(number(out, "vlanEnabled"));
        r.vlanId = static_cast<uint16_t>(number(out, "vlanId"));
        r.vlanPriority = static_cast<uint8_t>(number(out, "priority"));
        r.dhcpEnabled = static_cast<uint8_t>(number(out, "dhcp"));
        r.ipv6AutoAssign = static_cast<uint8_t>(number(out, "ipv6Auto"));
        const json& v6 = out.at("ipv6");
        setAddress(r.ipv6LinkLocal, v6, "linkLocal");
        setAddress(r.ipv6Routable1, v6, "routable1");
        setAddress(r.ipv6Routable2, v6, "routable2");
        setAddress(r.ipv6Gateway, v6, "gateway");
        *props = r;
        return MX_OK;
    });
}

// Sends the fields of *props in one request under the same keys the getter reads, with the
// addresses grouped under "ipv4" and "ipv6"; the MAC is not part of the request.
extern "C" MX_STATUS MX_Ini_SetNetworkProperties(MX_WWN proxy, MX_WWN address, const MX_NETWORK_PROPS* props)
{
    if (!props)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in = portInput(address);
        in["vlanEnabled"] = props->vlanEnabled;
        in["vlanId"] = props->vlanId;
        in["priority"] = props->vlanPriority;
        in["dhcp"] = props->dhcpEnabled;
        in["ipv4"] = {{"address", ipInfoText(props->ipv4Address)},
                      {"mask", ipInfoText(props->ipv4SubnetMask)},
                      {"gateway", ipInfoText(props->ipv4Gateway)}};
        in["ipv6Auto"] = props->ipv6AutoAssign;
        in["ipv6"] = {{"linkLocal", ipInfoText(props->ipv6LinkLocal)},
                      {"routable1", ipInfoText(props->ipv6Routable1)},
                      {"routable2", ipInfoText(props->ipv6Routable2)},
                      {"gateway", ipInfoText(props->ipv6Gateway)}};
        json out;
        return mx::call(op("Ini_SetNetworkProperties"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_iSCSI_GetiSNSServers(MX_WWN proxy, MX_WWN address, void* list)
{
    // Each element of "servers" gives an address under "ip" and a port; a missing port reads as 0.
    return readList<MX_IPINFO>(op("iSCSI_GetiSNSServers"), proxy, address, list, "servers", [](MX_IPINFO& e, const json& s) {
        setAddress(e, s, "ip");
        e.port = static_cast<uint16_t>(number(s, "port"));
    });
}

extern "C" MX_STATUS MX_iSCSI_GetiSNSState(MX_WWN proxy, MX_WWN address, uint8_t* state)
{
    if (!state)
        return MX_ERR_INVALID_ARG;
    // *state is written only when the call returns status 0.
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetiSNSState"), &proxy, portInput(address), out))
            return status;
        *state = static_cast<uint8_t>(number(out, "state"));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_iSCSI_SetiSNSState(MX_WWN proxy, MX_WWN address, uint8_t state)
{
    // The state byte is sent as given.
    json in = portInput(address);
    in["state"] = state;
    return change(op("iSCSI_SetiSNSState"), proxy, in);
}

extern "C" MX_STATUS MX_iSCSI_AddiSNSServer(MX_WWN proxy, MX_WWN address, const MX_IPINFO* server)
{
    if (!server)
        return MX_ERR_INVALID_ARG;
    // Add and remove build the same input, so a server is named by its address together with its
    // TCP port.
    return change(op("iSCSI_AddiSNSServer"), proxy, ipInput(address, *server));
}

extern "C" MX_STATUS MX_iSCSI_RemoveiSNSServer(MX_WWN proxy, MX_WWN address, const MX_IPINFO* server)
{
    if (!server)
        return MX_ERR_INVALID_ARG;
    return change(op("iSCSI_RemoveiSNSServer"), proxy, ipInput(address, *server));
}

extern "C" MX_STATUS MX_iSCSI_DiscoveriSNSServersViaDHCP(MX_WWN proxy, MX_WWN address)
{
    // Only the port address is sent, and the reply is dropped.
    return change(op("iSCSI_DiscoveriSNSServersViaDHCP"), proxy, portInput(address));
}

// *reachable is cleared before the call, so it reads 0 on an early failure. After the call it is
// read from the reply whenever the reply is an object, even if the status is non-zero; the status
// returned is the call's own.
extern "C" MX_STATUS MX_Ping(MX_WWN proxy, MX_WWN address, const MX_IPINFO* target, uint8_t* reachable)
{
    if (!target || !reachable)
        return MX_ERR_INVALID_ARG;
    *reachable = 0;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op("Ping"), &proxy, ipInput(address, *target), out);
        // Any non-zero "reachable" value becomes 1.
        if (out.is_object())
            *reachable = number(out, "reachable") ? 1 : 0;
        return status;
    });
}

extern "C" MX_STATUS MX_GetQoS(MX_WWN proxy, MX_WWN address, MX_QOS* qos)
{
    if (!qos)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("GetQoS"), &proxy, portInput(address), out))
            return status;
        // The same zeroed local record as the other getters, copied out only after every field is
        // read; each value is narrowed to 16 bits.
        MX_QOS r;
        std::memset(&r, 0, sizeof r);
        r.version = static_cast<uint16_t>(number(out, "version"));
        r.type = static_cast<uint16_t>(number(out, "type"));
        r.nicMaxBandwidth = static_cast<uint16_t>(number(out, "nicMaxBandwidth"));
        r.iscsiMaxBytesPerSecond = static_cast<uint16_t>(number(out, "iscsiMaxBytesPerSecond"));
        r.iscsiMaxIOsPerSecond = static_cast<uint16_t>(number(out, "iscsiMaxIOsPerSecond"));
        *qos = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_Ini_GetARPTable(MX_WWN proxy, MX_WWN address, void* list)
{
    // Each entry's IP comes from "ip". A MAC text that does not parse leaves e.mac as this fill
    // found it.
    return readList<MX_ARP_ENTRY>(op("Ini_GetARPTable"), proxy, address, list, "entries", [](MX_ARP_ENTRY& e, const json& a) {
        setAddress(e.ip, a, "ip");
        if (auto mac = parseMac(textAt(a, "mac")))
            std::memcpy(e.mac, mac->data(), mac->size());
    });
}

extern "C" MX_STATUS MX_Ini_AddARPTableEntry(MX_WWN proxy, MX_WWN address, const MX_ARP_ENTRY* entry)
{
    if (!entry)
        return MX_ERR_INVALID_ARG;
    return change(op("Ini_AddARPTableEntry"), proxy, arpInput(address, *entry));
}

extern "C" MX_STATUS MX_Ini_DeleteARPTableEntry(MX_WWN proxy, MX_WWN address, const MX_ARP_ENTRY* entry)
{
    if (!entry)
        return MX_ERR_INVALID_ARG;
    return change(op("Ini_DeleteARPTableEntry"), proxy, arpInput(address, *entry));
}

extern "C" MX_STATUS MX_Ini_GetRouteTable(MX_WWN proxy, MX_WWN address, void* list)
{
    return readList<MX_ROUTE_ENTRY>(op("Ini_GetRouteTable"), proxy, address, list, "entries", [](MX_ROUTE_ENTRY& e, const json& r) {
        auto destination = parseIp(textAt(r, "destination"));
        // The family follows the destination alone: IPv6 text gives MX_ROUTE_FAMILY_IPV6, anything
        // else, including a missing or unparsable destination, gives IPv4. The mask and gateway
        // are copied whatever their own family.
        e.family = destination && destination->v6 ? MX_ROUTE_FAMILY_IPV6 : MX_ROUTE_FAMILY_IPV4;
        copyBytes(e.destination, textAt(r, "destination"));
        copyBytes(e.subnetMask, textAt(r, "mask"));
        copyBytes(e.gateway, textAt(r, "gateway"));
    });
}

extern "C" MX_STATUS MX_Ini_AddRouteTableEntry(MX_WWN proxy, MX_WWN address, const MX_ROUTE_ENTRY* entry)
{
    if (!entry)
        return MX_ERR_INVALID_ARG;
    // Add and delete send the same input from routeInput, so an entry is named by destination,
    // mask and gateway together.
    return change(op("Ini_AddRouteTableEntry"), proxy, routeInput(address, *entry));
}

extern "C" MX_STATUS MX_Ini_DeleteRouteTableEntry(MX_WWN proxy, MX_WWN address, const MX_ROUTE_ENTRY* entry)
{
    if (!entry)
        return MX_ERR_INVALID_ARG;
    return change(op("Ini_DeleteRouteTableEntry"), proxy, routeInput(address, *entry));
}

extern "C" MX_STATUS MX_iSCSI_GetPortStatistics(MX_WWN proxy, MX_WWN address, MX_ISCSI_PORT_STATS* stats)
{
    if (!stats)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetPortStatistics"), &proxy, portInput(address), out))
            return status;
        // Zeroed local record again, so counters absent from the reply read 0 and *stats changes
        // only on success.
        MX_ISCSI_PORT_STATS r;
        std::memset(&r, 0, sizeof r);
        r.nodeRoles = number(out, "nodeRoles");
        r.portalCount = number(out, "portalCount");
        r.nodeCount = number(out, "nodeCount");
        r.sessionCount = number(out, "sessionCount");
        // The reply key is "sessionFailures", not the field's name.
        r.sessionFailureCount = number(out, "sessionFailures");
        r.sessionDigestErrors = number(out, "sessionDigestErrors");
        r.sessionConnectionTimeouts = number(out, "sessionConnectionTimeouts");
        r.sessionFormatErrors = number(out, "sessionFormatErrors");
        r.loginFailures = number(out, "loginFailures");
        r.lastFailureTime = number(out, "lastFailureTime");
        r.loginAcceptResponses = number(out, "loginAcceptResponses");
        r.loginOtherFailureResponses = number(out, "loginOtherFailureResponses");
        r.loginRedirectResponses = number(out, "loginRedirectResponses");
        r.authFailureResponses = number(out, "authFailureResponses");
        r.authFailures = number(out, "authFailures");
        r.loginNegotiationFailures = number(out, "loginNegotiationFailures");
        r.logoutNormals = number(out, "logoutNormals");
        r.logoutOthers = number(out, "logoutOthers");
        r.portRowStatus = number(out, "portRowStatus");
        r.portalRole = number(out, "portalRole");
        r.portalProtocol = number(out, "portalProtocol");
        r.portalTag = number(out, "portalTag");
        // The five text fields are fixed-size char arrays; copyText fills each and terminates it
        // only when the text is shorter than the array.
        copyText(r.lastFailureType, sizeof r.lastFailureType, out, "lastFailureType");
        copyText(r.lastSessionFailureType, sizeof r.lastSessionFailureType, out, "lastSessionFailureType");
        copyText(r.lastTargetFailureAddress, sizeof r.lastTargetFailureAddress, out, "lastTargetFailureAddress");
        copyText(r.lastSessionRemoteNodeName, sizeof r.lastSessionRemoteNodeName, out, "lastSessionRemoteNodeName");
        copyText(r.lastTargetFailureName, sizeof r.lastTargetFailureName, out, "lastTargetFailureName");
        *stats = r;
        return MX_OK;
    });
}
