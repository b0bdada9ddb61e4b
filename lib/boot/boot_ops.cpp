#include "lib/boot/boot_ops.h"

namespace mx::boot {

// Boot code state, network boot method and boot-parameter sets are kept in the
// adapter's flash: a reboot leaves them as they are.
void reboot(ModelEdit&) {}

}  // namespace mx::boot
