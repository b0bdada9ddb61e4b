// The name check every command that takes a world-wide name asks the library for.
#include "lib/cna/fip.h"
#include "mgmt/mx_cna.h"

extern "C" MX_STATUS MX_ValidateWwn(MX_WWN name) { return mx::cna::validWwn(name.wwn) ? MX_OK : 5; }
