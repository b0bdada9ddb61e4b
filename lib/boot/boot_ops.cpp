#include "lib/boot/boot_ops.h"

namespace mx::boot {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::boot
