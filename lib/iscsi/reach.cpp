/*
 * Decides from the model of a port's network whether the port could reach an address, and probes
 * loopback targets with a real TCP connection. ping checks the link and a source address of the
 * target's family, probes loopback targets with tcpProbe, treats the port's own addresses as
 * reached, and then asks nextHop for the next hop; nextHop relies on hasSource and onLink. The hop
 * must be a host on the port's VLAN that answers, with the MAC that any ARP entry for it names,
 * and the destination must be a host that answers.
 */
#include "lib/iscsi/reach.h"

#include "lib/core/fd.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>

namespace mx::iscsi {

namespace {

// Port used when neither the caller nor the network's "probePort" gives one in 1..65535.
constexpr uint16_t kDefaultProbePort = 3260;  // iSCSI
// Timeout used when "probeTimeoutMs" is 0 or above 10000.
constexpr int kDefaultProbeTimeoutMs = 500;

// A host of the port's network with this address; on `vlan` unless any VLAN will do.
const json* findHost(const json& lan, const Ip& ip, std::optional<uint32_t> vlan)
{
    // Returns the first host in list order whose address equals ip; when vlan is nullopt the
    // host's own "vlan" is not compared.
    for (const json& host : arrayAt(lan, "hosts")) {
        if (modelIp(host, "ip", ip.v6) != ip)
            continue;
        if (vlan && modelNumber(host, "vlan") != *vlan)
            continue;
        return &host;
    }
    return nullptr;
}

bool answers(const json& host)
{
    // A host without "answers" counts as answering.
    auto it = host.find("answers");
    return it == host.end() || it->get<bool>();
}

double rttOf(const json& host)
{
    // A host without "rttMs" reports 1 ms.
    auto it = host.find("rttMs");
    return it == host.end() ? 1.0 : it->get<double>();
}

std::optional<Mac> hostMac(const json& host)
{
    // nullopt when the host has no "mac"; otherwise whatever parseMac makes of its text.
    auto it = host.find("mac");
    if (it == host.end())
        return std::nullopt;
    return parseMac(it->get<std::string>());
}

bool isOwnAddress(const NetState& s, const Ip& ip)
{
    // The all-zero address is not counted as the port's own, so an unset port address cannot match
    // a zero target.
    if (ip.zero())
        return false;
    if (!ip.v6)
        return ip == s.v4().address;
    const Ipv6Config& c = s.v6();
    return ip == c.linkLocal || ip == c.routable1 || ip == c.routable2;
}

}  // namespace

bool hasSource(const NetState& s, bool v6)
{
    // IPv6 needs only one of the three addresses to be set.
    if (!v6)
        return !s.v4().address.zero();
    const Ipv6Config& c = s.v6();
    return !c.linkLocal.zero() || !c.routable1.zero() || !c.routable2.zero();
}

bool onLink(const NetState& s, const Ip& a)
{
    // An IPv4 target is on the link when the port has an address and the target shares its subnet
    // under the port's mask.
    if (!a.v6) {
        const Ipv4Config& c = s.v4();
        return !c.address.zero() && sameSubnet(a, c.address, c.mask);
    }
    const Ipv6Config& c = s.v6();
    // A link-local target only needs the port to have a link-local address; any other IPv6 target
    // must share the first 64 bits with a routable address that is set.
    if (isLinkLocal(a))
        return !c.linkLocal.zero();
    Ip prefix64 = prefixMask(64);
    for (const Ip* own : {&c.routable1, &c.routable2})
        if (!own->zero() && sameSubnet(a, *own, prefix64))
            return true;
    return false;
}

std::optional<Ip> nextHop(const NetState& s, const std::vector<Route>& routes, const Ip& target)
{
    // Without a source address of the target's family there is no route at all, whatever the route
    // table says.
    if (!hasSource(s, target.v6))
        return std::nullopt;
    // An on-link target is its own next hop.
    if (onLink(s, target))
        return target;
    const Route* best = nullptr;
    for (const Route& r : routes)
        if (r.destination.v6 == target.v6 && sameSubnet(target, r.destination, r.mask) &&
            (!best || prefixLength(r.mask) > prefixLength(best->mask)))
            best = &r;
    Ip hop;
    if (best) {
        if (best->gateway.zero())  // a route through the interface itself
            return target;
        hop = best->gateway;
    } else {
        // Without a matching route the family's default gateway is the hop; an unset default
        // gateway means no route.
        hop = target.v6 ? s.v6().gateway : s.v4().gateway;
        if (hop.zero())
            return std::nullopt;
    }
    // A gateway off the port's subnet cannot be reached directly, so it counts as no route.
    if (!onLink(s, hop))
        return std::nullopt;
    return hop;
}

PingResult ping(const PortRef& ref, const Ip& target, uint16_t tcpPort)
{
    // Two outcomes differ: status MX_ERR_ISCSI_UNREACHABLE means no route, while status 0 with
    // reachable false means a route existed but nothing answered.
    PingResult result;
    if (!linkUp(ref)) {
        result.status = MX_ERR_ISCSI_UNREACHABLE;
        return result;
    }
    NetState s = readNetState(ref);
    if (!hasSource(s, target.v6)) {
        result.status = MX_ERR_ISCSI_UNREACHABLE;
        return result;
    }
    const json& lan = objectAt(*ref.port, "lan");
    if (isLoopback(target)) {
        // Example: tcpPort 0 with "probePort" 70000 probes 3260, and "probeTimeoutMs" 20000 waits
        // 500 ms; values in range are used as they are.
        uint64_t port = tcpPort ? tcpPort : modelNumber(lan, "probePort");
        uint64_t timeout = modelNumber(lan, "probeTimeoutMs");
        result.reachable = tcpProbe(target, static_cast<uint16_t>(port && port <= 0xffff ? port : kDefaultProbePort),
                                    timeout && timeout <= 10000 ? static_cast<int>(timeout) : kDefaultProbeTimeoutMs,
                                    result.rttMs);
        return result;
    }
    if (isOwnAddress(s, target)) {
        // The port's own address is reached with an rttMs of 0.
        result.reachable = true;
        return result;
    }
    const json& network = objectAt(*ref.port, "network");
    auto hop = nextHop(s, readRoutes(network), target);
    if (!hop) {
        result.status = MX_ERR_ISCSI_UNREACHABLE;
        return result;
    }
    // The hop must sit on the port's current VLAN; when s.vlan() is nullopt, a host on any VLAN
    // matches.
    const json* hopHost = findHost(lan, *hop, s.vlan());
    if (!hopHost || !answers(*hopHost))
        return result;
    // Only the first ARP entry for the hop is compared; when the table has no entry for it, the
    // MAC is not checked.
    for (const ArpEntry& e : readArp(network))
        if (e.ip == *hop) {
            if (hostMac(*hopHost) != e.mac)
                return result;  // frames go to a MAC address nobody has
            break;
        }
    // When the hop is the target itself, the same host record answers for both; otherwise the
    // destination host may be on any VLAN.
    const json* destination = *hop == target ? hopHost : findHost(lan, target, std::nullopt);
    if (!destination || !answers(*destination))
        return result;
    result.reachable = true;
    result.rttMs = rttOf(*destination);
    return result;
}

bool tcpProbe(const Ip& address, uint16_t port, int timeoutMs, double& rttMs)
{
    // Builds the socket address for the family with the port in network byte order and the 4 or 16
    // address bytes.
    sockaddr_storage ss{};
    socklen_t length;
    if (address.v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        std::memcpy(&a->sin6_addr, address.b.data(), 16);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        std::memcpy(&a->sin_addr, address.b.data(), 4);
        length = sizeof *a;
    }
    // The time is taken before the socket is created, so the rtt includes creating it as well as
    // connecting.
    auto start = std::chrono::steady_clock::now();
    UniqueFd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    // The socket is non-blocking so the wait is bounded by poll; a connect that succeeds at once
    // skips the wait.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), length) != 0) {
        // Any error other than EINPROGRESS fails at once.
        if (errno != EINPROGRESS)
            return false;
        pollfd p{fd.get(), POLLOUT, 0};
        int ready;
        // poll is retried when a signal interrupts it.
        do
            ready = ::poll(&p, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        // poll returning 0 is the timeout; otherwise SO_ERROR tells whether the connection
        // completed or was refused.
        if (ready != 1 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
    }
    rttMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return true;
}

}  // namespace mx::iscsi
