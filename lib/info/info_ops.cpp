#include "lib/info/info_ops.h"

#include "lib/info/targets.h"
#include "lib/info/traffic.h"

#include <vector>

namespace mx::info {

// A reboot restarts the counters of every port from zero: every value of its statistics
// and its time since the link came up. Ports carrying traffic count from the boot time on.
void reboot(ModelEdit& model)
{
    std::vector<PortRef> ports;
    model.forEachPort([&](const PortRef& ref) { ports.push_back(ref); });
    for (const PortRef& ref : ports) {
        json stats = mergedSection(ref, "statistics");
        if (stats.empty() && !mergedSection(ref, "port").contains("timeSinceLink") &&
            !ref.port->contains("trafficSinceMs"))
            continue;
        PortEdit port = model.portMutable(ref);
        for (auto& [key, value] : stats.items())
            zeroCounter(port, "statistics", key.c_str());
        zeroCounter(port, "port", "timeSinceLink");
        port.port->erase("trafficSinceMs");
    }
    scsi::rediscoverAll(model);
}

}  // namespace mx::info
