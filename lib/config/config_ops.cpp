/*
 * Runs the configuration area's reboot, passing the model to each part's reboot step in turn.
 */
#include "lib/config/config_ops.h"

#include "lib/config/bindings.h"
#include "lib/config/driverparams.h"

namespace mx::config {

void reboot(ModelEdit& model)
{
    rebootDriverParams(model);
    rebootBindings(model);
    rebootLunMasking(model);
    rebootWwns(model);
    rebootFirmware(model);
}

}  // namespace mx::config
