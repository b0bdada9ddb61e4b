// Operations of the configuration area: driver parameters (and, as they come, bindings,
// firmware, WWNs, saved configuration, LUN masking, dumps).
#pragma once

#include "lib/core/ops.h"

namespace mx::config {

int getDriverParams(const Model& model, const json& in, json& out);
int getDriverParamsGlobal(const Model& model, const json& in, json& out);
int setDriverParam(ModelEdit& model, const json& in, json& out);
int readWWN(const Model& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"GetDriverParams", getDriverParams, nullptr},
    {"GetDriverParamsGlobal", getDriverParamsGlobal, nullptr},
    {"SetDriverParam", nullptr, setDriverParam},
    {"ReadWWN", readWWN, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// A reboot makes every permanent value current (driverparams.h).
void reboot(ModelEdit& model);

}  // namespace mx::config
