// The SAN report of a host (MX_GenerateSANReport): its adapters, ports, the targets each
// port reaches and the LUNs the operating system sees, as CSV (one row per LUN, or per
// port or target without one) or as XML. The writers' escaping is here so that it can be
// tested on its own.
#pragma once

#include "lib/core/model.h"

#include <string>

namespace mx::info {

// A CSV field: quoted (with inner quotes doubled) when it holds a comma, a quote, a line
// break or leading or trailing blanks; as it is otherwise.
std::string csvField(const std::string& text);
// Text for an XML attribute value or character data: the five markup characters as
// entities, tab, line feed and carriage return as character references (so that they
// read back unchanged from an attribute), the other control characters, which XML 1.0
// cannot carry, as '?'.
std::string xmlEscape(const std::string& text);

// The report of the model's host, in `format` (MX_SAN_REPORT_CSV or MX_SAN_REPORT_XML).
std::string sanReport(const Model& model, const std::string& hostName, unsigned format);

}  // namespace mx::info
