// Operations of the iscsi area: iSCSI initiators, targets, portals, sessions and networking.
#pragma once

#include "lib/core/ops.h"

namespace mx::iscsi {

// The port's TCP/IP configuration (network.cpp).
int getNetworkProperties(const Model& model, const json& in, json& out);
int setNetworkProperties(ModelEdit& model, const json& in, json& out);
// iSNS servers.
int getIsnsServers(const Model& model, const json& in, json& out);
int getIsnsState(const Model& model, const json& in, json& out);
int setIsnsState(ModelEdit& model, const json& in, json& out);
int addIsnsServer(ModelEdit& model, const json& in, json& out);
int removeIsnsServer(ModelEdit& model, const json& in, json& out);
int discoverIsnsServers(ModelEdit& model, const json& in, json& out);
// ARP and route tables.
int getArpTable(const Model& model, const json& in, json& out);
int addArpEntry(ModelEdit& model, const json& in, json& out);
int deleteArpEntry(ModelEdit& model, const json& in, json& out);
int getRouteTable(const Model& model, const json& in, json& out);
int addRouteEntry(ModelEdit& model, const json& in, json& out);
int deleteRouteEntry(ModelEdit& model, const json& in, json& out);
// Ping, QoS and the iSCSI port statistics.
int ping(const Model& model, const json& in, json& out);
int getQoS(const Model& model, const json& in, json& out);
int getPortStatistics(const Model& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"Ini_GetNetworkProperties", getNetworkProperties, nullptr},
    {"Ini_SetNetworkProperties", nullptr, setNetworkProperties},
    {"iSCSI_GetiSNSServers", getIsnsServers, nullptr},
    {"iSCSI_GetiSNSState", getIsnsState, nullptr},
    {"iSCSI_SetiSNSState", nullptr, setIsnsState},
    {"iSCSI_AddiSNSServer", nullptr, addIsnsServer},
    {"iSCSI_RemoveiSNSServer", nullptr, removeIsnsServer},
    {"iSCSI_DiscoveriSNSServersViaDHCP", nullptr, discoverIsnsServers},
    {"Ini_GetARPTable", getArpTable, nullptr},
    {"Ini_AddARPTableEntry", nullptr, addArpEntry},
    {"Ini_DeleteARPTableEntry", nullptr, deleteArpEntry},
    {"Ini_GetRouteTable", getRouteTable, nullptr},
    {"Ini_AddRouteTableEntry", nullptr, addRouteEntry},
    {"Ini_DeleteRouteTableEntry", nullptr, deleteRouteEntry},
    {"Ping", ping, nullptr},
    {"GetQoS", getQoS, nullptr},
    {"iSCSI_GetPortStatistics", getPortStatistics, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model: DHCP leases and
// autoconfigured IPv6 addresses are obtained again, the iSCSI port statistics start
// from zero.
void reboot(ModelEdit& model);

}  // namespace mx::iscsi
