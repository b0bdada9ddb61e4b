/*
 * Rebooting ends every running diagnostic test, then turns every beacon off.
 */
#include "lib/diag/diag_ops.h"

#include "lib/diag/engine.h"

namespace mx::diag {

void reboot(ModelEdit& model)
{
    endAllTests(model);
    rebootInspection(model);
}

}  // namespace mx::diag
