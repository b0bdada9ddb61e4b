#include "lib/core/reboot.h"

#include "lib/config/driverparams.h"

namespace mx {

void rebootModel(json& model)
{
    config::rebootDriverParams(model);
    // Counters start again from zero on every port after a reboot.
    auto adapters = model.find("adapters");
    if (adapters == model.end() || !adapters->is_array())
        return;
    for (json& adapter : *adapters) {
        auto ports = adapter.find("ports");
        if (ports == adapter.end() || !ports->is_array())
            continue;
        for (json& port : *ports)
            if (auto s = port.find("statistics"); s != port.end() && s->is_object())
                for (auto& [key, value] : s->items())
                    if (value.is_number())
                        value = 0;
    }
}

}  // namespace mx
