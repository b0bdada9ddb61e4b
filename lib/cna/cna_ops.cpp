#include "lib/cna/cna_ops.h"

namespace mx::cna {

// DCB settings take effect at once and survive a reboot as they are; FIP settings
// written since the last reboot take effect (fip.h); authentication restarts (auth.h).
void reboot(ModelEdit& model)
{
    rebootFip(model);
    rebootAuth(model);
}

}  // namespace mx::cna
