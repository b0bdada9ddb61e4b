/*
 * Reboots the virt area by rebooting its vports alone.
 */
#include "lib/virt/virt_ops.h"

namespace mx::virt {

void reboot(ModelEdit& model) { rebootVports(model); }

}  // namespace mx::virt
