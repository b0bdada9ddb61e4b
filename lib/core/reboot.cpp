/*
 * Calls each area's reboot hook on the model, skipping hookless areas.
 */
#include "lib/core/reboot.h"

#include "lib/core/ops.h"

namespace mx {

void rebootModel(ModelEdit& model)
{
    for (const Area& area : areas())
        if (area.reboot)
            area.reboot(model);
}

}  // namespace mx
