// Driver parameters of the host model: each port's (or adapter's) list and each
// driver's global list, with permanent and temporary values kept apart.
#pragma once

#include "lib/config/config_ops.h"

namespace mx::config {

// A reboot makes every permanent value current: temporary values are dropped and
// permanent changes waiting for their activation take effect.
void rebootDriverParams(ModelEdit& model);

// Splits "name=value" (blanks and line ends around either part are ignored). The value is
// decimal, possibly negative (taken as its 32-bit two's complement), or hex after 0x/0X.
bool parseNameValue(const std::string& text, std::string& name, uint32_t& value);

}  // namespace mx::config
