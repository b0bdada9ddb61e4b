#include "lib/iscsi/iscsi_ops.h"

namespace mx::iscsi {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::iscsi
