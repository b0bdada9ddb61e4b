// Operations of the virt area: virtual ports (vports.cpp, the model in vports.h) and
// virtual machines (vms.cpp).
#pragma once

#include "lib/core/ops.h"

namespace mx::virt {

int vpCreate(ModelEdit& model, const json& in, json& out);
int vpAutoGenCreate(ModelEdit& model, const json& in, json& out);
int vpReadyStatus(const Model& model, const json& in, json& out);
int vpDelete(ModelEdit& model, const json& in, json& out);
int vpList(const Model& model, const json& in, json& out);
int vpListTargets(const Model& model, const json& in, json& out);
int vmGetHostInfo(const Model& model, const json& in, json& out);
int listVM(const Model& model, const json& in, json& out);
int getVMInfo(const Model& model, const json& in, json& out);
int getVMFromVPort(const Model& model, const json& in, json& out);
int getVPortFromVM(const Model& model, const json& in, json& out);

// A creation answers status 0 with its outcome in "outcome": a vport made with a refused
// login (241) or still being made (302) stays in the model, so the change is saved.
inline constexpr auto kOps = std::to_array<OpDef>({
    {"VPCreate", nullptr, vpCreate},
    {"VPAutoGenCreate", nullptr, vpAutoGenCreate},
    {"VPReadyStatus", vpReadyStatus, nullptr},
    {"VPDelete", nullptr, vpDelete},
    {"VPList", vpList, nullptr},
    {"VPListTargets", vpListTargets, nullptr},
    {"VMGetHostInfo", vmGetHostInfo, nullptr},
    {"ListVM", listVM, nullptr},
    {"GetVMInfo", getVMInfo, nullptr},
    {"GetVMFromVPort", getVMFromVPort, nullptr},
    {"GetVPortFromVM", getVPortFromVM, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model: background creations
// complete, and vports waiting for a reset of their port log in.
void reboot(ModelEdit& model);
void rebootVports(ModelEdit& model);

}  // namespace mx::virt
