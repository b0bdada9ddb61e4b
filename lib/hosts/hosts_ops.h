// Operations of the hosts area: this host's adapter list and remote discovery.
#pragma once

#include "lib/core/ops.h"

namespace mx::hosts {

int isLocalHBA(const Model& model, const json& in, json& out);
int getAllLocalHBAInstances(const Model& model, const json& in, json& out);
int getLocalHBAInfo(const Model& model, const json& in, json& out);

int getAllNodeAddr(const Model& model, const json& in, json& out);
int getDiscoveryAttributes(const Model& model, const json& in, json& out);
int isCimHost(const Model& model, const json& in, json& out);
int listAllDeadNicPorts(const Model& model, const json& in, json& out);
// Registrations of managed hosts with this host (mgmthost.cpp).
int registerMgmtHost(ModelEdit& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"IsLocalHBA", isLocalHBA, nullptr},
    {"GetAllLocalHBAInstances", getAllLocalHBAInstances, nullptr},
    {"GetLocalHBAInfo", getLocalHBAInfo, nullptr},
    {"GetAllNodeAddr", getAllNodeAddr, nullptr},
    {"GetDiscoveryAttributes", getDiscoveryAttributes, nullptr},
    {"IsCimHost", isCimHost, nullptr},
    {"ListAllDeadNicPorts", listAllDeadNicPorts, nullptr},
    {"RegisterMgmtHost", nullptr, registerMgmtHost},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model.
void reboot(ModelEdit& model);

}  // namespace mx::hosts
