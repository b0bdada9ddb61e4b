// Where traffic from an iSCSI port goes, and whether it is answered: the route and ARP
// checks of the port's network state, and ping.
//
// A packet to an address leaves from the port's address of that family (none: no
// route). It goes straight to an address on the port's subnet (IPv4: address and mask;
// IPv6: link-local addresses and the /64 of each routable address), else to the gateway
// of the longest route entry that covers it, else to the default gateway; a next hop
// that is not on the port's subnet is no route either. The next hop must answer on the
// port's VLAN at the MAC address the ARP table names for it (a static entry with another
// MAC address sends the frames nowhere), and the destination must be a host of the
// port's network that answers.
//
// Loopback addresses are this machine: they are reached whatever the routes, from a
// source address of their family, and answer when a process accepts a TCP connection on
// the probed port.
#pragma once

#include "lib/iscsi/netstate.h"

#include <optional>

namespace mx::iscsi {

// The next hop of a packet to `target`, or nullopt when the port has no route to it.
std::optional<Ip> nextHop(const NetState& state, const std::vector<Route>& routes, const Ip& target);
// Whether the port has an address of that family to send from.
bool hasSource(const NetState& state, bool v6);
// Whether an address is on the port's subnet (reached without a gateway).
bool onLink(const NetState& state, const Ip& address);

struct PingResult {
    int status = 0;          // MX_ERR_ISCSI_UNREACHABLE: no route
    bool reachable = false;  // there was a route, and an answer
    double rttMs = 0;
};

// `tcpPort` is the port a loopback address is probed on; 0: the port the network names
// ("probePort"), 3260 by default.
PingResult ping(const PortRef& ref, const Ip& target, uint16_t tcpPort);

// Whether a process on this machine accepts a TCP connection at address:port within
// the timeout, and how long the answer took.
bool tcpProbe(const Ip& address, uint16_t port, int timeoutMs, double& rttMs);

}  // namespace mx::iscsi
