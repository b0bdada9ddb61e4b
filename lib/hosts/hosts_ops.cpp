#include "lib/hosts/hosts_ops.h"

namespace mx::hosts {

// The adapter list and discovery hold no temporary settings.
void reboot(ModelEdit&) {}

}  // namespace mx::hosts
