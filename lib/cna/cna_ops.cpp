#include "lib/cna/cna_ops.h"

namespace mx::cna {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::cna
