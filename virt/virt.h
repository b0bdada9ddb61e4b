// Virtual ports and virtual machines: what other areas ask of them.
#pragma once

#include "mgmt/mxapi.h"

#include <cstdint>

// The host's virtual-machine support as its server attributes report it (the first byte
// of attribute 265): 1 or 2 when virtual machines are reported (2: VMware), 0 when the
// attributes cannot be read or hold no value.
uint8_t IsVMSupported(const MX_WWN& address);

namespace kestro::virt {

// Whether a support value means that virtual machines are reported.
constexpr bool reportsVMs(uint8_t support) { return support == 1 || support == 2; }

}  // namespace kestro::virt
