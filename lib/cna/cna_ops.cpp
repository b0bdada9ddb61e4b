#include "lib/cna/cna_ops.h"

namespace mx::cna {

void reboot(ModelEdit& model) { rebootAuth(model); }

}  // namespace mx::cna
