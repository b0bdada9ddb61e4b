// Persistent binding and LUN masking of the host model (bindings.cpp, lunmask.cpp).
#pragma once

#include "lib/config/config_ops.h"

namespace mx::config {

// A reboot makes the configured bindings and binding support live.
void rebootBindings(ModelEdit& model);
// A reboot puts the configured masking and Priolane state in effect.
void rebootLunMasking(ModelEdit& model);

}  // namespace mx::config
