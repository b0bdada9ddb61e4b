#include "lib/virt/virt_ops.h"

namespace mx::virt {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::virt
