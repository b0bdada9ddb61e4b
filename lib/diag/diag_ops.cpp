#include "lib/diag/diag_ops.h"

namespace mx::diag {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::diag
