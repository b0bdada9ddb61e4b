// The TCP/IP state of an iSCSI port in the host model, and the network it is cabled to.
//
// A port's "network" section holds its configuration and what the network assigned it
// (see the README's schema); a port without one starts from its port attributes
// (ipv4Address, subnetMask, ipv4Gateway, ipAddressOrigin, ipv6Address). Whenever the
// state is written, those port attributes are rewritten from it, so that the port
// attribute report shows the addresses the port uses.
//
// A port's "lan" section is the outside world as the port sees it: the DHCP servers and
// IPv6 routers of each VLAN, and the hosts that answer (with their MAC address and
// round-trip time).
#pragma once

#include "lib/core/model.h"
#include "lib/iscsi/netaddr.h"

#include <optional>
#include <vector>

namespace mx::iscsi {

struct Ipv4Config {
    Ip address = zeroIp(false), mask = zeroIp(false), gateway = zeroIp(false);
};
struct Ipv6Config {
    Ip linkLocal = zeroIp(true), routable1 = zeroIp(true), routable2 = zeroIp(true), gateway = zeroIp(true);
};

struct NetState {
    bool vlanEnabled = false;
    uint32_t vlanId = 0;
    uint32_t priority = 0;
    bool dhcp = false;
    Ipv4Config ipv4;   // static configuration
    Ipv4Config lease;  // what DHCP assigned
    bool ipv6Auto = false;
    Ipv6Config ipv6;      // static configuration
    Ipv6Config assigned;  // what autoconfiguration assigned

    // The addresses in effect.
    const Ipv4Config& v4() const { return dhcp ? lease : ipv4; }
    const Ipv6Config& v6() const { return ipv6Auto ? assigned : ipv6; }
    // The VLAN the port's frames go out on (0: untagged).
    uint32_t vlan() const { return vlanEnabled ? vlanId : 0; }
};

// The tables of a port's "network" section.
struct Route {
    Ip destination, mask, gateway;  // one family
};
struct ArpEntry {
    Ip ip;
    Mac mac;
};
struct IsnsServer {
    Ip ip;
    uint16_t port = 0;
};
std::vector<Route> readRoutes(const json& network);
std::vector<ArpEntry> readArp(const json& network);
std::vector<IsnsServer> readIsnsServers(const json& list);
json routeJson(const Route& r);
json arpJson(const ArpEntry& e);
json isnsJson(const IsnsServer& s);

// Function type 1.
bool isIscsiPort(const PortRef& ref);
// Whether the port's link is up (port state 2 or 20, or no state reported).
bool linkUp(const PortRef& ref);
std::optional<Mac> portMac(const PortRef& ref);

NetState readNetState(const PortRef& ref);
// Writes the configuration into the port's "network" section (its tables are kept) and
// rewrites the port attributes from it.
void writeNetState(json& port, const NetState& state);

// The lease the DHCP server of `vlan` offers the port; nullopt when none answers.
std::optional<Ipv4Config> dhcpOffer(const PortRef& ref, uint32_t vlan);
// What IPv6 autoconfiguration assigns: the link-local address from the MAC address,
// routable addresses under the /64 prefixes the router of `vlan` advertises (at most
// two), and the router as the gateway.
Ipv6Config autoconfigure(const PortRef& ref, const Mac& mac, uint32_t vlan);

// The DHCP server of a VLAN in the port's "lan" section, or nullptr.
const json* dhcpServer(const PortRef& ref, uint32_t vlan);

// Obtains DHCP leases and autoconfigured addresses again (what a reboot does).
void renewAddresses(ModelEdit& model, const PortRef& ref);

// What a reboot does to the network state of every port: addresses renewed, the iSCSI
// port statistics zeroed (network.cpp).
void rebootNetwork(ModelEdit& model);

}  // namespace mx::iscsi
