#include "lib/hosts/hosts_ops.h"

namespace mx {

const std::vector<OpDef>& hostsOps()
{
    static const std::vector<OpDef> ops = {
        {"GetAllLocalHBAInstances", hosts::getAllLocalHBAInstances, nullptr},
        {"GetLocalHBAInfo", hosts::getLocalHBAInfo, nullptr},
        {"GetAllNodeAddr", hosts::getAllNodeAddr, nullptr},
        {"GetDiscoveryAttributes", hosts::getDiscoveryAttributes, nullptr},
        {"IsCimHost", hosts::isCimHost, nullptr},
        {"ListAllDeadNicPorts", hosts::listAllDeadNicPorts, nullptr},
    };
    return ops;
}

}  // namespace mx
