// Operations of the iscsi area: iSCSI initiators, targets, portals, sessions and networking.
// None yet. An operation is a function declared here and a row of kOps; with the first
// row, add the area's lookup for its wrappers:
//     consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }
#pragma once

#include "lib/core/ops.h"

namespace mx::iscsi {

inline constexpr std::array<OpDef, 0> kOps{};

// What a reboot of the host does to this area's part of the model.
void reboot(ModelEdit& model);

}  // namespace mx::iscsi
