// What the FIP commands share.
#pragma once

#include "mgmt/call.h"
#include "mgmt/mx_cna.h"

#include <cstdint>

namespace kestro::cna {

// A valid FC-MAP: its middle 16 bits of the 24 are 0x0EFC (bits above bit 23 are not
// looked at).
constexpr bool validFcMap(uint32_t value) { return (value & 0xFFFF00u) == 0x0EFC00u; }

// Obtains the proxy address and asks feature 403: `converged` when the port is the FCoE
// function of a converged adapter, else the port sits behind a Talon bridge. False when
// the command ends here (a proxy failure, or status 190 reported by the library's text),
// with `status` to return.
bool fipKind(Port& port, bool& converged, MX_STATUS& status);

}  // namespace kestro::cna
