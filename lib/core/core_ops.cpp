#include "lib/core/ops.h"

namespace mx {

// Operations of the core itself (none yet: lifetime, status texts and locks are local).
const std::vector<OpDef>& coreOps()
{
    static const std::vector<OpDef> ops = {};
    return ops;
}

}  // namespace mx
