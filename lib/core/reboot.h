// What a reboot of the emulated host does to its model: each area drops its
// temporary settings and applies its pending changes.
#pragma once

#include "lib/core/host.h"

namespace mx {

void rebootModel(json& model);

}  // namespace mx
