// The TCP/IP stack of iSCSI ports: configuration, iSNS servers, ARP and route tables,
// ping, QoS and the iSCSI port statistics, over the network state of netstate.h.
#include "lib/core/attrs.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/iscsi/netstate.h"
#include "lib/iscsi/reach.h"
#include "mgmt/mx_info.h"
#include "mgmt/mx_iscsi.h"

#include <algorithm>

namespace mx::iscsi {

namespace {

// Table sizes that addArpEntry and addRouteEntry enforce, and the ranges that setNetworkProperties
// accepts for vlanId and priority.
constexpr size_t kMaxArpEntries = 64;
constexpr size_t kMaxRoutes = 16;
constexpr uint32_t kMaxVlanId = 4094;
constexpr uint32_t kMaxPriority = 7;

// The iSCSI port an operation names: MX_ERR_NO_SUCH_ADAPTER when there is none,
// MX_ERR_FUNCTION_NOT_SUPPORTED for a port of another function.
int iscsiPort(const Model& model, const json& in, PortRef& ref)
{
    // ref stays set even when the port has another function, in which case the result is
    // MX_ERR_FUNCTION_NOT_SUPPORTED.
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    return isIscsiPort(ref) ? 0 : MX_ERR_FUNCTION_NOT_SUPPORTED;
}

// The port's "network" section for changing; a port that has none gets one holding the
// configuration it had from its port attributes.
json& networkMutable(ModelEdit& model, const PortRef& ref)
{
    // The conversion comes first: writing a single key into a new "network" section would make
    // readNetState stop falling back to the port attributes, and the addresses the port had would
    // be lost.
    PortEdit port = model.portMutable(ref);
    if (!port.port->contains("network"))
        writeNetState(*port.port, readNetState(ref));
    return (*port.port)["network"];
}

const json& inputObject(const json& in, const char* key)
{
    // A missing key gives an empty object, so each address read from it is zero through inputIp; a
    // present value that is not an object is a BadInput.
    static const json empty = json::object();
    auto it = in.find(key);
    if (it == in.end())
        return empty;
    if (!it->is_object())
        throw BadInput(std::string(key) + " is not an object");
    return *it;
}

// Output form of an address configuration, using the same keys as the model's sections.
json v4Out(const Ipv4Config& c)
{
    return {{"address", ipText(c.address)}, {"mask", ipText(c.mask)}, {"gateway", ipText(c.gateway)}};
}

json v6Out(const Ipv6Config& c)
{
    return {{"linkLocal", ipText(c.linkLocal)},
            {"routable1", ipText(c.routable1)},
            {"routable2", ipText(c.routable2)},
            {"gateway", ipText(c.gateway)}};
}

// Profile management lets a port use four iSNS servers, else one.
size_t isnsLimit(const PortRef& ref)
{
    // The feature is looked up under its numeric id written as a string key; only a number equal
    // to MX_FEATURE_SUPPORTED raises the limit.
    json features = mergedSection(ref, "features");
    uint64_t value = 0;
    auto it = features.find(std::to_string(MX_FEATURE_PROFILE_MGMT));
    return it != features.end() && jsonNumber(*it, value) && value == MX_FEATURE_SUPPORTED ? 4 : 1;
}

json& isnsMutable(ModelEdit& model, const PortRef& ref)
{
    // Goes through networkMutable, so editing iSNS data also moves a port's attribute-based
    // configuration into a "network" section.
    json& isns = networkMutable(model, ref)["isns"];
    if (!isns.is_object())
        isns = json::object();
    return isns;
}

json& tableMutable(ModelEdit& model, const PortRef& ref, const char* key)
{
    // Also goes through networkMutable; a missing or non-array table is replaced by an empty array
    // before use.
    json& table = networkMutable(model, ref)[key];
    if (!table.is_array())
        table = json::array();
    return table;
}

}  // namespace

// ---- configuration ---------------------------------------------------------------------

int getNetworkProperties(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // Reports the addresses in effect (the lease or the autoconfigured ones), so after a DHCP set
    // the reply shows the lease, not the request's addresses.
    NetState s = readNetState(ref);
    auto mac = portMac(ref);
    out = {{"mac", mac ? macText(*mac) : std::string()},
           {"vlanEnabled", s.vlanEnabled ? 1 : 0},
           {"vlanId", s.vlanId},
           {"priority", s.priority},
           {"dhcp", s.dhcp ? 1 : 0},
           {"ipv4", v4Out(s.v4())},
           {"ipv6Auto", s.ipv6Auto ? 1 : 0},
           {"ipv6", v6Out(s.v6())}};
    return 0;
}

int setNetworkProperties(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // Ranges are checked here: flags must be 0 or 1, vlanId at most 4094 and priority at most 7.
    // Nothing is written when the check fails.
    uint32_t vlanEnabled = inputUint(in, "vlanEnabled"), dhcp = inputUint(in, "dhcp");
    uint32_t ipv6Auto = inputUint(in, "ipv6Auto");
    uint32_t vlanId = inputUint(in, "vlanId"), priority = inputUint(in, "priority");
    if (vlanEnabled > 1 || dhcp > 1 || ipv6Auto > 1 || vlanId > kMaxVlanId || priority > kMaxPriority)
        return MX_ERR_INVALID_ARG;

    // Starts from the current state, so the part a request does not set (ipv4 under DHCP, ipv6
    // under autoconfiguration) keeps its earlier static values.
    NetState s = readNetState(ref);
    s.vlanEnabled = vlanEnabled;
    s.vlanId = vlanId;
    s.priority = priority;
    if (dhcp) {
        // The addresses of the request are what DHCP gave before; a new lease replaces them.
        auto lease = dhcpOffer(ref, s.vlan());
        if (!lease)
            return MX_ERR_ISCSI_DHCP_FAILED;
        s.dhcp = true;
        s.lease = *lease;
    } else {
        const json& v4 = inputObject(in, "ipv4");
        Ipv4Config c{inputIp(v4, "address", false), inputIp(v4, "mask", false), inputIp(v4, "gateway", false)};
        if (c.address.v6 || c.mask.v6 || c.gateway.v6 || !isContiguousMask(c.mask))
            return MX_ERR_INVALID_ARG;
        s.dhcp = false;
        s.ipv4 = c;
        // Leaving DHCP clears the old lease.
        s.lease = Ipv4Config{};
    }
    if (ipv6Auto) {
        auto mac = portMac(ref);
        // Autoconfiguration needs the MAC for its interface identifiers; refusing here also drops
        // the IPv4 changes computed above, since nothing has been written yet.
        if (!mac)
            return MX_ERR_NOT_SUPPORTED;
        s.ipv6Auto = true;
        s.assigned = autoconfigure(ref, *mac, s.vlan());
    } else {
        const json& v6 = inputObject(in, "ipv6");
        Ipv6Config c{inputIp(v6, "linkLocal", true), inputIp(v6, "routable1", true), inputIp(v6, "routable2", true),
                     inputIp(v6, "gateway", true)};
        // Each field must be IPv6; an absent field passes because inputIp gives the IPv6 zero
        // address for it.
        if (!c.linkLocal.v6 || !c.routable1.v6 || !c.routable2.v6 || !c.gateway.v6)
            return MX_ERR_INVALID_ARG;
        s.ipv6Auto = false;
        s.ipv6 = c;
        s.assigned = Ipv6Config{};
    }
    // The only write of this operation; it also refreshes the port attributes.
    writeNetState(*model.portMutable(ref).port, s);
    return 0;
}

// ---- iSNS servers ------------------------------------------------------------------------

int getIsnsServers(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    json servers = json::array();
    // Reads the model directly without creating sections, so a get leaves an attribute-based port
    // as it is.
    for (const IsnsServer& s : readIsnsServers(objectAt(objectAt(*ref.port, "network"), "isns").value("servers", json())))
        servers.push_back(isnsJson(s));
    out["servers"] = std::move(servers);
    return 0;
}

int getIsnsState(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // An absent enabled key reads as off.
    out["state"] = modelFlag(objectAt(objectAt(*ref.port, "network"), "isns"), "enabled") ? 1 : 0;
    return 0;
}

int setIsnsState(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    uint32_t state = inputUint(in, "state");
    if (state > 1)
        return MX_ERR_INVALID_ARG;
    // Stored as the number 0 or 1; like every iSNS edit, it may first create the "network"
    // section.
    isnsMutable(model, ref)["enabled"] = state;
    return 0;
}

int addIsnsServer(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    IsnsServer server{inputIp(in, "ip", false), 0};
    uint32_t port = inputUint(in, "port");
    // A zero address or port 0 is refused, and the upper bound makes the cast below lossless.
    if (server.ip.zero() || port == 0 || port > 0xffff)
        return MX_ERR_INVALID_ARG;
    server.port = static_cast<uint16_t>(port);
    std::vector<IsnsServer> servers = readIsnsServers(objectAt(objectAt(*ref.port, "network"), "isns").value("servers", json()));
    // Duplicates are judged by address alone: the same IP with another port counts as an existing
    // entry.
    for (const IsnsServer& s : servers)
        if (s.ip == server.ip)
            return MX_ERR_ISCSI_ENTRY_EXISTS;
    // The limit is 4 with profile management supported, else 1; e.g. a second server on a port
    // without it gets MX_ERR_ISCSI_TABLE_FULL.
    if (servers.size() >= isnsLimit(ref))
        return MX_ERR_ISCSI_TABLE_FULL;
    json& list = isnsMutable(model, ref)["servers"];
    if (!list.is_array())
        list = json::array();
    list.push_back(isnsJson(server));
    return 0;
}

int removeIsnsServer(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    Ip ip = inputIp(in, "ip", false);
    std::vector<IsnsServer> servers = readIsnsServers(objectAt(objectAt(*ref.port, "network"), "isns").value("servers", json()));
    // Matches on address only and ignores any port in the request. The position in the parsed copy
    // is the model index, because readIsnsServers pushes one record per element, in order.
    auto found = std::find_if(servers.begin(), servers.end(), [&](const IsnsServer& s) { return s.ip == ip; });
    if (found == servers.end())
        return MX_ERR_ISCSI_NO_SUCH_ENTRY;
    isnsMutable(model, ref)["servers"].erase(static_cast<size_t>(found - servers.begin()));
    return 0;
}

int discoverIsnsServers(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // Uses the VLAN in effect for the port; a down link or no server on that VLAN is reported like
    // a DHCP failure.
    const json* dhcp = dhcpServer(ref, readNetState(ref).vlan());
    if (!dhcp)
        return MX_ERR_ISCSI_DHCP_FAILED;
    // The DHCP entry's isnsServers list has the same shape as the port's own server list.
    std::vector<IsnsServer> offered = readIsnsServers(dhcp->value("isnsServers", json()));
    if (offered.empty())
        return MX_ERR_ISCSI_UNREACHABLE;
    std::vector<IsnsServer> servers = readIsnsServers(objectAt(objectAt(*ref.port, "network"), "isns").value("servers", json()));
    size_t limit = isnsLimit(ref);
    json& isns = isnsMutable(model, ref);
    json& list = isns["servers"];
    if (!list.is_array())
        list = json::array();
    // Offers are appended in order until the limit, skipping known addresses. servers grows with
    // each append, so repeats within the offer are skipped too. With limit 1, an empty list and
    // offers A and B, only A is added.
    for (const IsnsServer& s : offered) {
        bool known = std::any_of(servers.begin(), servers.end(), [&](const IsnsServer& c) { return c.ip == s.ip; });
        if (known || servers.size() >= limit)
            continue;
        servers.push_back(s);
        list.push_back(isnsJson(s));
    }
    // Discovery turns iSNS on even when every offered server was already known or the table was
    // full.
    isns["enabled"] = 1;
    return 0;
}

// ---- ARP and route tables ------------------------------------------------------------------

int getArpTable(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    json entries = json::array();
    for (const ArpEntry& e : readArp(objectAt(*ref.port, "network")))
        entries.push_back(arpJson(e));
    out["entries"] = std::move(entries);
    return 0;
}

int addArpEntry(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // A malformed MAC is thrown as a request error instead of being returned as a status.
    auto mac = parseMac(inputText(in, "mac"));
    if (!mac)
        throw BadInput("mac is not a MAC address");
    ArpEntry entry{inputIp(in, "ip", false), *mac};
    if (entry.ip.zero())
        return MX_ERR_INVALID_ARG;
    // An IP for which onLink of the current state is false is refused as unreachable.
    if (!onLink(readNetState(ref), entry.ip))
        return MX_ERR_ISCSI_UNREACHABLE;
    std::vector<ArpEntry> entries = readArp(objectAt(*ref.port, "network"));
    auto same = std::find_if(entries.begin(), entries.end(), [&](const ArpEntry& e) { return e.ip == entry.ip; });
    // An entry for an IP already present is replaced in place even when the table is full; only
    // new IPs count against the 64 entries.
    if (same == entries.end() && entries.size() >= kMaxArpEntries)
        return MX_ERR_ISCSI_TABLE_FULL;
    json& table = tableMutable(model, ref, "arp");
    if (same != entries.end())
        table[static_cast<size_t>(same - entries.begin())] = arpJson(entry);
    else
        table.push_back(arpJson(entry));
    return 0;
}

int deleteArpEntry(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    auto mac = parseMac(inputText(in, "mac"));
    if (!mac)
        throw BadInput("mac is not a MAC address");
    Ip ip = inputIp(in, "ip", false);
    std::vector<ArpEntry> entries = readArp(objectAt(*ref.port, "network"));
    // Both IP and MAC must match; the same IP with another MAC is reported as no such entry.
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const ArpEntry& e) { return e.ip == ip && e.mac == *mac; });
    if (found == entries.end())
        return MX_ERR_ISCSI_NO_SUCH_ENTRY;
    // The position in the parsed entries is the model index, because readArp pushes one entry per
    // array element, in order.
    tableMutable(model, ref, "arp").erase(static_cast<size_t>(found - entries.begin()));
    return 0;
}

int getRouteTable(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    json entries = json::array();
    for (const Route& r : readRoutes(objectAt(*ref.port, "network")))
        entries.push_back(routeJson(r));
    out["entries"] = std::move(entries);
    return 0;
}

namespace {

// A route of the request: the three addresses of one family.
std::optional<Route> inputRoute(const json& in)
{
    // The destination's family is the default family for an absent mask and gateway; e.g.
    // destination "2001:db8::" with no gateway gets the IPv6 zero gateway.
    Ip destination = inputIp(in, "destination", false);
    Route r{destination, inputIp(in, "mask", destination.v6), inputIp(in, "gateway", destination.v6)};
    if (r.mask.v6 != destination.v6 || r.gateway.v6 != destination.v6)
        return std::nullopt;
    return r;
}

}  // namespace

int addRouteEntry(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    auto route = inputRoute(in);
    if (!route || !isContiguousMask(route->mask))
        return MX_ERR_INVALID_ARG;
    // A zero gateway skips the check; any other gateway must be on a link of the current state.
    if (!route->gateway.zero() && !onLink(readNetState(ref), route->gateway))
        return MX_ERR_ISCSI_UNREACHABLE;
    std::vector<Route> routes = readRoutes(objectAt(*ref.port, "network"));
    for (const Route& r : routes)
        if (r.mask == route->mask && sameSubnet(r.destination, route->destination, r.mask))
            return MX_ERR_ISCSI_ENTRY_EXISTS;
    if (routes.size() >= kMaxRoutes)
        return MX_ERR_ISCSI_TABLE_FULL;
    tableMutable(model, ref, "routes").push_back(routeJson(*route));
    return 0;
}

int deleteRouteEntry(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    auto route = inputRoute(in);
    // A mixed-family request cannot match any stored route, so it is reported as missing rather
    // than invalid.
    if (!route)
        return MX_ERR_ISCSI_NO_SUCH_ENTRY;
    std::vector<Route> routes = readRoutes(objectAt(*ref.port, "network"));
    // Exact match on all three addresses, unlike the looser duplicate test in addRouteEntry.
    auto found = std::find_if(routes.begin(), routes.end(), [&](const Route& r) {
        return r.destination == route->destination && r.mask == route->mask && r.gateway == route->gateway;
    });
    if (found == routes.end())
        return MX_ERR_ISCSI_NO_SUCH_ENTRY;
    tableMutable(model, ref, "routes").erase(static_cast<size_t>(found - routes.begin()));
    return 0;
}

// ---- ping, QoS, statistics -------------------------------------------------------------------

int ping(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    Ip target = inputIp(in, "ip", false);
    uint32_t port = inputUint(in, "port");
    // Port 0 passes; only a zero target or a port above 65535 is refused.
    if (target.zero() || port > 0xffff)
        return MX_ERR_INVALID_ARG;
    PingResult r = iscsi::ping(ref, target, static_cast<uint16_t>(port));
    out["reachable"] = r.reachable ? 1 : 0;
    out["rttMs"] = r.rttMs;
    // reachable and rttMs are filled in whatever the outcome, and the ping's own status is
    // returned.
    return r.status;
}

int getQoS(const Model& model, const json& in, json& out)
{
    // NIC and RoCE ports are served as well, so iscsiPort is not used here.
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json attrs = mergedSection(ref, "port");
    uint64_t ft = 0;
    // A missing functionType leaves ft at 0.
    if (auto it = attrs.find("functionType"); it != attrs.end())
        jsonNumber(*it, ft);
    uint64_t type;
    if (ft == MX_FT_NIC || ft == MX_FT_ROCE)
        type = MX_QOS_TYPE_NIC;
    else if (ft == MX_FT_ISCSI)
        type = MX_QOS_TYPE_ISCSI;
    else
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    const json& qos = objectAt(*ref.port, "qos");
    // The model's qos section overrides the version and type only where it has them; absent limits
    // read as 0.
    uint64_t version = qos.contains("version") ? modelNumber(qos, "version") : MX_QOS_VERSION;
    if (qos.contains("type"))
        type = modelNumber(qos, "type");
    out = {{"version", version},
           {"type", type},
           {"nicMaxBandwidth", modelNumber(qos, "nicMaxBandwidth")},
           {"iscsiMaxBytesPerSecond", modelNumber(qos, "iscsiMaxBytesPerSecond")},
           {"iscsiMaxIOsPerSecond", modelNumber(qos, "iscsiMaxIOsPerSecond")}};
    return 0;
}

// Counters of the iSCSI port statistics ("iscsiStatistics"), zeroed by a reboot.
const char* const kIscsiCounters[] = {
    "sessionFailures",        "sessionDigestErrors",        "sessionConnectionTimeouts", "sessionFormatErrors",
    "loginFailures",          "lastFailureTime",            "loginAcceptResponses",      "loginOtherFailureResponses",
    "loginRedirectResponses", "authFailureResponses",       "authFailures",              "loginNegotiationFailures",
    "logoutNormals",          "logoutOthers",
};
// Texts of the last failure: a reboot erases them, and a read reports an absent one as empty text.
const char* const kIscsiFailureTexts[] = {
    "lastFailureType", "lastSessionFailureType", "lastTargetFailureAddress", "lastSessionRemoteNodeName",
    "lastTargetFailureName",
};

int getPortStatistics(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    const json& stats = objectAt(*ref.port, "iscsiStatistics");
    // Stored values override the defaults below; a stored value of another type throws through
    // modelNumber.
    auto valueOr = [&](const char* key, uint64_t fallback) {
        return stats.contains(key) ? modelNumber(stats, key) : fallback;
    };
    // What the port's state shows: its portals are the addresses it has, its node is the
    // initiator, its sessions are those recorded for it.
    NetState s = readNetState(ref);
    uint64_t portals = 0;
    // Counts the non-zero addresses in effect; e.g. a static IPv4 address plus an autoconfigured
    // link-local address gives 2.
    for (const Ip* a : {&s.v4().address, &s.v6().linkLocal, &s.v6().routable1, &s.v6().routable2})
        portals += a->zero() ? 0 : 1;
    uint64_t sessions = arrayAt(objectAt(*ref.port, "iscsi"), "sessions").size();

    out = {{"nodeRoles", valueOr("nodeRoles", MX_ISCSI_ROLE_INITIATOR)},
           {"portalCount", portals},
           {"nodeCount", valueOr("nodeCount", 1)},
           {"sessionCount", sessions},
           {"portRowStatus", valueOr("portRowStatus", 1)},
           {"portalRole", valueOr("portalRole", MX_ISCSI_ROLE_INITIATOR)},
           {"portalProtocol", valueOr("portalProtocol", 6)},
           {"portalTag", valueOr("portalTag", 1)}};
    for (const char* key : kIscsiCounters)
        out[key] = modelNumber(stats, key);
    for (const char* key : kIscsiFailureTexts)
        out[key] = stats.contains(key) ? stats.at(key).get<std::string>() : std::string();
    return 0;
}

void rebootNetwork(ModelEdit& model)
{
    // Every adapter and port is visited; renewAddresses skips ports that are not iSCSI or have no
    // "network" section, while statistics are cleared on any port that has them.
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& ports = arrayAt(model.adapter(a), "ports");
        for (size_t p = 0; p < ports.size(); ++p) {
            PortRef ref{&model.adapter(a), &ports[p], a, p};
            renewAddresses(model, ref);
            if (!ports[p].contains("iscsiStatistics"))
                continue;
            json& stats = model.adapterMutable(a)["ports"][p]["iscsiStatistics"];
            if (!stats.is_object())
                continue;
            // Counters are set to 0 only where they are present, and the failure texts are
            // removed, so a later read reports them as empty text.
            for (const char* key : kIscsiCounters)
                if (stats.contains(key))
                    stats[key] = 0;
            for (const char* key : kIscsiFailureTexts)
                stats.erase(key);
        }
    }
}

}  // namespace mx::iscsi
