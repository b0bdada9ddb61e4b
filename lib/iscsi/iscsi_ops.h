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
// The initiator: send-target portals, targets, logins, sessions and LUNs (targets.cpp).
// Calls that change something and still fail (a portal added whose discovery failed, a
// target added whose login failed) return 0 with the status in the output's "status".
int getSendTargetPortals(const Model& model, const json& in, json& out);
int getSendTargetPortalProperties(const Model& model, const json& in, json& out);
int setSendTargetPortalProperties(ModelEdit& model, const json& in, json& out);
int addSendTargetPortal(ModelEdit& model, const json& in, json& out);
int removeSendTargetPortal(ModelEdit& model, const json& in, json& out);
int getTargets(const Model& model, const json& in, json& out);
int refreshTargets(ModelEdit& model, const json& in, json& out);
int getTargetProperties(const Model& model, const json& in, json& out);
int setTargetProperties(ModelEdit& model, const json& in, json& out);
int getTargetLoginAuth(const Model& model, const json& in, json& out);
int setTargetLoginAuth(ModelEdit& model, const json& in, json& out);
int getTargetPortals(const Model& model, const json& in, json& out);
int targetLogin(ModelEdit& model, const json& in, json& out);
int targetLogout(ModelEdit& model, const json& in, json& out);
int addTarget(ModelEdit& model, const json& in, json& out);
int addBootTarget(ModelEdit& model, const json& in, json& out);
int removeTarget(ModelEdit& model, const json& in, json& out);
int getInitiatorProperties(const Model& model, const json& in, json& out);
int setInitiatorProperties(ModelEdit& model, const json& in, json& out);
int getLuns(const Model& model, const json& in, json& out);
int getLunProperties(const Model& model, const json& in, json& out);
int getSessions(const Model& model, const json& in, json& out);
int getSessionInfo(const Model& model, const json& in, json& out);

// The secret store's namespace of iSCSI CHAP secrets, and the name of a modelled SAN
// target's secret: the one it expects from initiators (`mutual` false) or its own, which
// it answers a mutual CHAP challenge with. Empty when `ip` is no address.
inline constexpr const char* kSecretNamespace = "iscsi";
std::string sanSecretName(const std::string& ip, uint16_t port, const std::string& target, bool mutual);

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
    {"iSCSI_GetSendTargetPortals", getSendTargetPortals, nullptr},
    {"iSCSI_GetSendTargetPortalProperties", getSendTargetPortalProperties, nullptr},
    {"iSCSI_SetSendTargetPortalProperties", nullptr, setSendTargetPortalProperties},
    {"iSCSI_AddSendTargetPortal", nullptr, addSendTargetPortal},
    {"iSCSI_RemoveSendTargetPortal", nullptr, removeSendTargetPortal},
    {"iSCSI_GetTargets", getTargets, nullptr},
    // GetTargets with refresh: every portal asked again (a change, so an operation of its own).
    {"iSCSI_RefreshTargets", nullptr, refreshTargets},
    {"iSCSI_GetTargetProperties", getTargetProperties, nullptr},
    {"iSCSI_SetTargetProperties", nullptr, setTargetProperties},
    {"iSCSI_GetTargetLoginAuthProperties", getTargetLoginAuth, nullptr},
    {"iSCSI_SetTargetLoginAuthProperties", nullptr, setTargetLoginAuth},
    {"iSCSI_GetTargetPortals", getTargetPortals, nullptr},
    {"iSCSI_TargetLogin", nullptr, targetLogin},
    {"iSCSI_TargetLogout", nullptr, targetLogout},
    {"iSCSI_AddTarget", nullptr, addTarget},
    {"iSCSI_AddBootTarget", nullptr, addBootTarget},
    {"iSCSI_RemoveTarget", nullptr, removeTarget},
    {"iSCSI_GetInitiatorProperties", getInitiatorProperties, nullptr},
    {"iSCSI_SetInitiatorProperties", nullptr, setInitiatorProperties},
    {"iSCSI_GetLuns", getLuns, nullptr},
    {"iSCSI_GetLunProperties", getLunProperties, nullptr},
    {"iSCSI_GetSessions", getSessions, nullptr},
    {"iSCSI_GetSessionInfo", getSessionInfo, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model: DHCP leases and
// autoconfigured IPv6 addresses are obtained again, the iSCSI port statistics start
// from zero, every session ends except the boot target's, which the adapter's boot code
// logs in again (its counters from zero).
void reboot(ModelEdit& model);
void rebootSessions(ModelEdit& model);

}  // namespace mx::iscsi
