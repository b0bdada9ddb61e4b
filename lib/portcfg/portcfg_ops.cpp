/*
 * Applies a host reboot to the port configuration first, then to the port settings.
 */
#include "lib/portcfg/portcfg_ops.h"

#include "lib/portcfg/portconfig.h"

namespace mx::portcfg {

void reboot(ModelEdit& model)
{
    rebootPortConfig(model);
    rebootPortSettings(model);
}

}  // namespace mx::portcfg
