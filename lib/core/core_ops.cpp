/*
 * Stamps the host state's bootTimeMs with the model clock's current time.
 */
#include "lib/core/core_ops.h"

#include "lib/core/clock.h"

namespace mx::core {

void reboot(ModelEdit& model) { model.hostStateMutable()["bootTimeMs"] = nowMs(); }

}  // namespace mx::core
