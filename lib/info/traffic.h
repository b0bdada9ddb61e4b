// Ports carrying traffic. A port's counters and link readings advance with time at the
// rates its "traffic" section gives, while its link is up (portState 2 or 20):
//
//   "traffic": {"txFrameCount": 1200, "rxWordCount": 295000.5, "timeSinceLink": 1}
//
// Each key names a counter of the port's "statistics" or "port" section; the value is how
// much it grows per second (a number, also as "0x..." text). No "traffic" (or a rate of 0)
// means no traffic: the stored values are what every read shows. The stored values count
// from the port's "trafficSinceMs" (a time of the model's clock, clock.h), else from the
// host's boot time (host state "bootTimeMs"), else they are current.
//
// A read shows stored + rate x elapsed. A change of counters first settles the port
// (the advance so far becomes the stored values, counting restarts now), so resetting
// one counter keeps what the others have counted.
#pragma once

#include "lib/core/model.h"

#include <cstdint>

namespace mx::info {

// The port's view of `section` ("statistics" or "port") with its counters advanced to `now`.
json liveSection(const Model& model, const PortRef& ref, const char* section, int64_t now);

// Makes the advance up to `now` the stored values; counting goes on from `now`.
void settleTraffic(ModelEdit& model, const PortEdit& port, int64_t now);

// Restarts counter `key` of the port's `section` from zero, in the form it is given:
// numbers and "0x..." text become 0, raw bytes as many zero bytes. Markers that are no
// count (absent, null, a per-value status, the N/A values) stay as they are. Settle the
// port first when it carries traffic.
void zeroCounter(const PortEdit& port, const char* section, const char* key);

}  // namespace mx::info
