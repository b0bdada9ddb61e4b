// The remote path of the library: runs an operation on the agent of the host that a
// proxy address names (see the lookup table), over TCP.
#pragma once

#include "core/host.h"
#include "mgmt/mx_core.h"

namespace mx::remote {

// Enters a host in the lookup table and returns its proxy address.
MX_WWN addHost(const MX_HOSTADDR& record);
// The host a proxy address names; false when the address is not in the table.
bool lookupHost(const MX_WWN& proxy, MX_HOSTADDR& record);

int call(const MX_WWN& proxy, const char* op, const json& in, json& out);

}  // namespace mx::remote
