// Addresses as text, the form in which they travel between a caller and an operation.
#pragma once

#include "mgmt/mx_core.h"

#include <string>

namespace mx {

// Eight bytes as "xx:xx:xx:xx:xx:xx:xx:xx".
std::string addrText(const MX_WWN& address);
// Parses "xx:xx:xx:xx:xx:xx:xx:xx" and MAC text "xx-xx-xx-xx-xx-xx"; false when malformed.
bool parseAddrText(const std::string& text, MX_WWN& address);
bool isZeroAddr(const MX_WWN& address);
// Whether a port's address answers to the wanted one: the same eight bytes, or, for a
// MAC port, the same MAC address typed without a logical HBA number.
bool addressMatches(const MX_WWN& portAddress, const MX_WWN& wanted, bool macPort);

}  // namespace mx
