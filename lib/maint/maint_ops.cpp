#include "lib/maint/maint_ops.h"

namespace mx::maint {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::maint
