#include "lib/info/info_ops.h"

namespace mx {

const std::vector<OpDef>& infoOps()
{
    static const std::vector<OpDef> ops = {
        {"GetHBAAttributes", info::getHBAAttributes, nullptr},
        {"GetHBAAttributes2", info::getHBAAttributes2, nullptr},
        {"GetPortAttributes", info::getPortAttributes, nullptr},
        {"GetPortAttributes2", info::getPortAttributes2, nullptr},
        {"GetPortStatistics", info::getPortStatistics, nullptr},
        {"GetPortStatistics2", info::getPortStatistics2, nullptr},
        {"GetServerAttributes", info::getServerAttributes, nullptr},
        {"GetHBAFeature", info::getHBAFeature, nullptr},
        {"GetDriverType", info::getDriverType, nullptr},
        {"GetComstarPortStatistics", info::getComstarPortStatistics, nullptr},
        {"ResetPortStatistics", nullptr, info::resetPortStatistics},
        {"Clear10GBaseTCounter", nullptr, info::clear10GBaseTCounter},
    };
    return ops;
}

}  // namespace mx
