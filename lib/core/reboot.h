// What a reboot of the emulated host does to its model: every area drops its temporary
// settings and applies its pending changes, through its own hook (Area::reboot).
#pragma once

#include "lib/core/model.h"

namespace mx {

void rebootModel(ModelEdit& model);

}  // namespace mx
