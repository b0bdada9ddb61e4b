/*
 * Answers the model's time in milliseconds: the real clock, unless the facts' "clock" object pins
 * it at fixedMs or, for a scale from 0 to 1e6, multiplies it.
 */
#include "lib/core/clock.h"

#include "lib/core/host.h"

#include <time.h>

namespace mx {

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t real = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    const json& f = facts();
    auto clock = f.is_object() ? f.find("clock") : f.end();
    if (clock == f.end() || !clock->is_object())
        return real;
    if (auto fixed = clock->find("fixedMs"); fixed != clock->end() && fixed->is_number())
        return fixed->get<int64_t>();
    if (auto scale = clock->find("scale"); scale != clock->end() && scale->is_number()) {
        double x = scale->get<double>();
        // A scale outside 0..1e6 is ignored and the real clock answers.
        if (x >= 0 && x <= 1e6)
            return static_cast<int64_t>(static_cast<double>(real) * x);
    }
    return real;
}

}  // namespace mx
