/*
 * Reads a port's TCP/IP state from the host model's "network" section, or from its port attributes
 * when that section is absent, and writes it back with refreshed port attributes. The table
 * readers turn the route, ARP and iSNS arrays into typed records, and the *Json helpers turn
 * records back into model text. The port's "lan" section plays the network: dhcpOffer and
 * autoconfigure look up the DHCP server or IPv6 router whose vlan matches the port's.
 * renewAddresses chains readNetState, those lookups and writeNetState to redo what DHCP and
 * autoconfiguration assign.
 */
#include "lib/iscsi/netstate.h"

#include "lib/core/attrs.h"

#include <cstring>

namespace mx::iscsi {

namespace {

// An address of the model that must be of one family.
Ip familyIp(const json& object, const char* key, bool v6)
{
    // modelIp turns absent or empty text into the zero address of the requested family, but parsed
    // text keeps its own family, so "fe80::1" under an IPv4 key comes back with v6 set and is
    // rejected here.
    Ip ip = modelIp(object, key, v6);
    if (ip.v6 != v6)
        throw ModelUnreadable(std::string("an address of the wrong family: ") + key);
    return ip;
}

// Missing keys read as zero addresses, so an absent "ipv4" section, which objectAt gives as an
// empty object, yields an all-zero configuration.
Ipv4Config readV4(const json& object)
{
    return {familyIp(object, "address", false), familyIp(object, "mask", false), familyIp(object, "gateway", false)};
}

Ipv6Config readV6(const json& object)
{
    return {familyIp(object, "linkLocal", true), familyIp(object, "routable1", true),
            familyIp(object, "routable2", true), familyIp(object, "gateway", true)};
}

// Writes every field, zero addresses included, under the same keys readV4 reads.
json v4Json(const Ipv4Config& c)
{
    return {{"address", ipText(c.address)}, {"mask", ipText(c.mask)}, {"gateway", ipText(c.gateway)}};
}

json v6Json(const Ipv6Config& c)
{
    return {{"linkLocal", ipText(c.linkLocal)},
            {"routable1", ipText(c.routable1)},
            {"routable2", ipText(c.routable2)},
            {"gateway", ipText(c.gateway)}};
}

// A port without a "network" section: its configuration from its port attributes.
NetState fromPortAttributes(const PortRef& ref)
{
    // Every field not set below keeps its default: VLAN off, DHCP off, autoconfiguration off, all
    // addresses zero.
    NetState s;
    json attrs = mergedSection(ref, "port");
    // A missing or non-string attribute gives empty text rather than an error.
    auto text = [&](const char* key) {
        auto it = attrs.find(key);
        return it != attrs.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Unparsable text or an address of the other family becomes the zero address instead of
    // throwing, unlike the model readers above.
    auto ip = [&](const char* key, bool v6) {
        auto parsed = parseIp(text(key));
        return parsed && parsed->v6 == v6 ? *parsed : zeroIp(v6);
    };
    s.dhcp = text("ipAddressOrigin") == "DHCP";
    Ipv4Config v4{ip("ipv4Address", false), ip("subnetMask", false), ip("ipv4Gateway", false)};
    (s.dhcp ? s.lease : s.ipv4) = v4;
    Ip v6 = ip("ipv6Address", true);
    // The attributes hold a single IPv6 address: an fe80::/10 one becomes the link-local address,
    // and any other, zero included, goes to the first routable slot.
    if (isLinkLocal(v6))
        s.ipv6.linkLocal = v6;
    else
        s.ipv6.routable1 = v6;
    s.ipv6.gateway = ip("ipv6Gateway", true);
    return s;
}

// The port attributes that show the addresses in effect.
void publishAttributes(json& port, const NetState& s)
{
    // Only a port that already has an object "port" section gets its attributes rewritten;
    // otherwise nothing is published.
    auto it = port.find("port");
    if (it == port.end() || !it->is_object())
        return;
    json& attrs = *it;
    // Publishes the addresses in effect (the lease under DHCP, the assigned ones under
    // autoconfiguration), not the static configuration.
    const Ipv4Config& v4 = s.v4();
    attrs["ipv4Address"] = ipText(v4.address);
    attrs["subnetMask"] = ipText(v4.mask);
    attrs["ipv4Gateway"] = ipText(v4.gateway);
    attrs["ipAddressOrigin"] = s.dhcp ? "DHCP" : "Static";
    const Ipv6Config& v6 = s.v6();
    // The attributes have room for one IPv6 address: routable1 when it is non-zero, else
    // routable2; the link-local address is not published.
    const Ip& routable = !v6.routable1.zero() ? v6.routable1 : v6.routable2;
    // A zero address is published as empty text rather than in its written form.
    attrs["ipv6Address"] = routable.zero() ? std::string() : ipText(routable);
    attrs["ipv6Gateway"] = v6.gateway.zero() ? std::string() : ipText(v6.gateway);
}

// An absent vlan reads as 0, the value vlan() gives for an untagged port.
uint32_t vlanOf(const json& entry) { return static_cast<uint32_t>(modelNumber(entry, "vlan")); }

}  // namespace

std::vector<Route> readRoutes(const json& network)
{
    std::vector<Route> routes;
    // The destination's family decides the family expected of the mask and gateway, and an absent
    // mask or gateway becomes the zero address of that family.
    for (const json& e : arrayAt(network, "routes")) {
        Ip d = modelIp(e, "destination", false);
        Route r{d, modelIp(e, "mask", d.v6), modelIp(e, "gateway", d.v6)};
        if (r.mask.v6 != d.v6 || r.gateway.v6 != d.v6)
            throw ModelUnreadable("a route mixes IPv4 and IPv6 addresses");
        routes.push_back(r);
    }
    return routes;
}

std::vector<ArpEntry> readArp(const json& network)
{
    std::vector<ArpEntry> entries;
    for (const json& e : arrayAt(network, "arp")) {
        // Unlike the address fields, "mac" must be present and a string: at() and get() throw the
        // JSON library's exceptions otherwise, not ModelUnreadable.
        auto mac = parseMac(e.at("mac").get<std::string>());
        if (!mac)
            throw ModelUnreadable("not a MAC address in the ARP table");
        entries.push_back({modelIp(e, "ip", false), *mac});
    }
    return entries;
}

std::vector<IsnsServer> readIsnsServers(const json& list)
{
    std::vector<IsnsServer> servers;
    for (const json& e : arrayOrEmpty(list)) {
        // An absent port reads as 0 and is accepted; only values above 65535 are refused, so the
        // narrowing cast below cannot wrap.
        uint64_t port = modelNumber(e, "port");
        if (port > 0xffff)
            throw ModelUnreadable("iSNS server port out of range");
        servers.push_back({modelIp(e, "ip", false), static_cast<uint16_t>(port)});
    }
    return servers;
}

json routeJson(const Route& r)
{
    return {{"destination", ipText(r.destination)}, {"mask", ipText(r.mask)}, {"gateway", ipText(r.gateway)}};
}

json arpJson(const ArpEntry& e) { return {{"ip", ipText(e.ip)}, {"mac", macText(e.mac)}}; }

json isnsJson(const IsnsServer& s) { return {{"ip", ipText(s.ip)}, {"port", s.port}}; }

bool isIscsiPort(const PortRef& ref)
{
    // A missing functionType, or one jsonNumber does not read as a number, means the port is not
    // an iSCSI port.
    json attrs = mergedSection(ref, "port");
    uint64_t ft = 0;
    auto it = attrs.find("functionType");
    return it != attrs.end() && jsonNumber(*it, ft) && ft == 1;
}

bool linkUp(const PortRef& ref)
{
    json attrs = mergedSection(ref, "port");
    auto it = attrs.find("portState");
    uint64_t state = 0;
    // A port that reports no state, or a non-numeric one, counts as up, so ports without a
    // portState attribute still reach their "lan" section.
    if (it == attrs.end() || !jsonNumber(*it, state))
        return true;
    return state == 2 || state == 20;
}

std::optional<Mac> portMac(const PortRef& ref)
{
    // Reads the port object itself, not the merged attributes; a missing or non-string mac gives
    // nullopt, and so does malformed text.
    auto it = ref.port->find("mac");
    if (it == ref.port->end() || !it->is_string())
        return std::nullopt;
    return parseMac(it->get<std::string>());
}

NetState readNetState(const PortRef& ref)
{
    // Without a "network" section the state comes from the port attributes; a section that is
    // present but not an object is a broken model.
    auto it = ref.port->find("network");
    if (it == ref.port->end())
        return fromPortAttributes(ref);
    const json& n = *it;
    if (!n.is_object())
        throw ModelUnreadable("\"network\" is not an object");
    NetState s;
    s.vlanEnabled = modelFlag(n, "vlanEnabled");
    // Narrowed to 32 bits without range checks here; the ranges are enforced when
    // setNetworkProperties writes them.
    s.vlanId = static_cast<uint32_t>(modelNumber(n, "vlanId"));
    s.priority = static_cast<uint32_t>(modelNumber(n, "priority"));
    s.dhcp = modelFlag(n, "dhcp");
    s.ipv4 = readV4(objectAt(n, "ipv4"));
    s.lease = readV4(objectAt(n, "dhcpLease"));
    s.ipv6Auto = modelFlag(n, "ipv6Auto");
    s.ipv6 = readV6(objectAt(n, "ipv6"));
    s.assigned = readV6(objectAt(n, "ipv6Assigned"));
    return s;
}

void writeNetState(json& port, const NetState& s)
{
    // operator[] creates the section when it is absent; a non-object value is replaced, while an
    // existing object keeps its other keys, such as routes, arp and isns.
    json& n = port["network"];
    if (!n.is_object())
        n = json::object();
    // Flags are written as the numbers 1 and 0, not as JSON booleans.
    n["vlanEnabled"] = s.vlanEnabled ? 1 : 0;
    n["vlanId"] = s.vlanId;
    n["priority"] = s.priority;
    n["dhcp"] = s.dhcp ? 1 : 0;
    n["ipv4"] = v4Json(s.ipv4);
    n["dhcpLease"] = v4Json(s.lease);
    n["ipv6Auto"] = s.ipv6Auto ? 1 : 0;
    n["ipv6"] = v6Json(s.ipv6);
    n["ipv6Assigned"] = v6Json(s.assigned);
    // Must follow the section update so that the port attributes show the addresses now in effect.
    publishAttributes(port, s);
}

const json* dhcpServer(const PortRef& ref, uint32_t vlan)
{
    // A port whose link is down finds no DHCP server, so dhcpOffer and iSNS discovery fail for it.
    if (!linkUp(ref))
        return nullptr;
    // The first server entry whose vlan equals the requested one wins, and later ones on the same
    // VLAN are ignored. The pointer returned points into the model entry.
    for (const json& server : arrayAt(objectAt(*ref.port, "lan"), "dhcp"))
        if (vlanOf(server) == vlan)
            return &server;
    return nullptr;
}

std::optional<Ipv4Config> dhcpOffer(const PortRef& ref, uint32_t vlan)
{
    const json* server = dhcpServer(ref, vlan);
    if (!server)
        return std::nullopt;
    // The server entry holds the offered lease under the address, mask and gateway keys of an
    // "ipv4" section.
    return readV4(*server);
}

Ipv6Config autoconfigure(const PortRef& ref, const Mac& mac, uint32_t vlan)
{
    Ipv6Config c;
    // The link-local address is formed before the link check, so a down link yields only it, with
    // zero routable addresses and a zero gateway.
    c.linkLocal = eui64Address(*parseIp("fe80::"), mac);
    if (!linkUp(ref))
        return c;
    // Only the first router whose vlan matches is used, because of the break below.
    for (const json& router : arrayAt(objectAt(*ref.port, "lan"), "routers6")) {
        if (vlanOf(router) != vlan)
            continue;
        Ip* slot[] = {&c.routable1, &c.routable2};
        size_t used = 0;
        for (const json& p : arrayAt(router, "prefixes")) {
            // Stateless autoconfiguration forms addresses under /64 prefixes only.
            const std::string& text = p.get_ref<const std::string&>();
            size_t slash = text.find('/');
            // Without a '/', substr(0, npos) takes the whole text. The prefix must still parse as
            // IPv6 even when the entry is then skipped: "2001:db8:1::/48" parses but is skipped,
            // while "2001:db8:1::/64" fills the next free slot.
            auto prefix = parseIp(text.substr(0, slash));
            if (!prefix || !prefix->v6)
                throw ModelUnreadable("not an IPv6 prefix: \"" + text + "\"");
            // Prefixes that come after the second /64 one are still validated but not used.
            if (slash == std::string::npos || text.substr(slash + 1) != "64" || used == 2)
                continue;
            *slot[used++] = eui64Address(*prefix, mac);
        }
        // The router's gateway must be IPv6 text; an absent gateway gives the IPv6 zero address.
        c.gateway = familyIp(router, "gateway", true);
        break;
    }
    return c;
}

void renewAddresses(ModelEdit& model, const PortRef& ref)
{
    // Ports without a "network" section, or that are not iSCSI, are left untouched, so their
    // attributes stay as modelled.
    if (!ref.port->contains("network") || !isIscsiPort(ref))
        return;
    NetState s = readNetState(ref);
    if (!s.dhcp && !s.ipv6Auto)
        return;
    if (s.dhcp)
        s.lease = dhcpOffer(ref, s.vlan()).value_or(Ipv4Config{});
    if (s.ipv6Auto) {
        auto mac = portMac(ref);
        // Without a MAC address the assigned configuration is cleared.
        s.assigned = mac ? autoconfigure(ref, *mac, s.vlan()) : Ipv6Config{};
    }
    writeNetState(*model.portMutable(ref).port, s);
}

}  // namespace mx::iscsi
