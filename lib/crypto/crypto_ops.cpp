#include "lib/crypto/crypto_ops.h"

namespace mx::crypto {

// Nothing of this area is in the model yet.
void reboot(ModelEdit&) {}

}  // namespace mx::crypto
