#include "lib/config/driverparams.h"
#include "lib/core/ops.h"

namespace mx {

// Operations of the configuration area (driver parameters, saved configuration).
const std::vector<OpDef>& configOps()
{
    static const std::vector<OpDef> ops = {
        {"GetDriverParams", config::getDriverParams, nullptr},
        {"GetDriverParamsGlobal", config::getDriverParamsGlobal, nullptr},
        {"SetDriverParam", nullptr, config::setDriverParam},
    };
    return ops;
}

}  // namespace mx
