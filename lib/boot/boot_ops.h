// Operations of the boot area: boot code and boot parameters.
#pragma once

#include "lib/core/ops.h"

namespace mx::boot {

int setBootBiosState(ModelEdit& model, const json& in, json& out);
int setNetbootParams(ModelEdit& model, const json& in, json& out);
int getBootParamsX86(const Model& model, const json& in, json& out);
int getBootParamsEFI(const Model& model, const json& in, json& out);
int getBootParamsOB(const Model& model, const json& in, json& out);
int setBootParamsX86(ModelEdit& model, const json& in, json& out);
int setBootParamsEFI(ModelEdit& model, const json& in, json& out);
int setBootParamsOB(ModelEdit& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"SetBootBiosState", nullptr, setBootBiosState},
    {"SetNetbootParams", nullptr, setNetbootParams},
    {"GetBootParamsX86", getBootParamsX86, nullptr},
    {"GetBootParamsEFI", getBootParamsEFI, nullptr},
    {"GetBootParamsOB", getBootParamsOB, nullptr},
    {"SetBootParamsX86", nullptr, setBootParamsX86},
    {"SetBootParamsEFI", nullptr, setBootParamsEFI},
    {"SetBootParamsOB", nullptr, setBootParamsOB},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model.
void reboot(ModelEdit& model);

}  // namespace mx::boot
