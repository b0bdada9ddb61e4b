// Operations of the core itself: none yet (lifetime, status texts and locks are local).
#pragma once

#include "lib/core/ops.h"

namespace mx::core {

inline constexpr std::array<OpDef, 0> kOps{};

// A reboot records when the host came up: counters of ports carrying traffic count from
// then on.
void reboot(ModelEdit& model);

}  // namespace mx::core
