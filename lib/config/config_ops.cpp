#include "core/ops.h"

namespace mx {

// Operations of the configuration area (driver parameters, saved configuration).
const std::vector<OpDef>& configOps()
{
    static const std::vector<OpDef> ops = {};
    return ops;
}

}  // namespace mx
