// The host model's time. Everything the model derives from time (counters of a port
// carrying traffic, the progress of long operations) reads it here, so that a host fact
// can pin or speed it up for tests:
//   "clock": {"fixedMs": N}   time stands at N milliseconds
//   "clock": {"scale": X}     time runs X times as fast as the real clock (X >= 0)
// Without either, the real clock: milliseconds since 1970.
#pragma once

#include <cstdint>

namespace mx {

int64_t nowMs();

}  // namespace mx
