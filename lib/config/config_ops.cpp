#include "lib/config/config_ops.h"

#include "lib/config/driverparams.h"

namespace mx::config {

void reboot(ModelEdit& model) { rebootDriverParams(model); }

}  // namespace mx::config
