#include "lib/portcfg/portcfg_ops.h"

namespace mx::portcfg {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::portcfg
