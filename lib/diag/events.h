// Adapter port events (link state, driver dump, temperature, RSCN). Outside events are
// queued in the host state by `mxhost portevent`; every process registered for a port's
// events reads the queue (locally, or through the host's agent) and delivers what came
// after its last read.
//
// Host state:
//   "portEvents": {"next": N, "queue": [{"sequence": S, "type": T, "port": "xx:..",
//                  "atMs": MS, "description": "...",          (types 0, 3, 4)
//                  "rscn": [{"portId": ID, "format": F, "qualifier": Q}, ...]}  (type 5)
//                 ]}
// The queue keeps the last kQueueLength events: a process that reads less often than
// that many events arrive misses the oldest.
#pragma once

#include "lib/core/model.h"
#include "mgmt/mx_core.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mx::diag {

constexpr uint32_t kEventLinkState = 0;
constexpr uint32_t kEventDriverDump = 3;
constexpr uint32_t kEventTemperature = 4;
constexpr uint32_t kEventRscn = 5;
constexpr size_t kQueueLength = 64;
constexpr size_t kMaxRscnEntries = 64;
constexpr size_t kMaxEventDescription = 255;

struct RscnEntry {
    uint32_t portId = 0;     // 24 bits
    uint32_t format = 0;     // 8 bits
    uint32_t qualifier = 0;
};

bool knownEventType(uint32_t type);

// Queues an event of `port` (an RSCN with its entries, other types with a description).
// MX_ERR_NO_SUCH_ADAPTER for a port the model does not have, MX_ERR_INVALID_ARG for an
// unknown type, an RSCN without entries or with too many, or a description too long.
int raisePortEvent(ModelEdit& model, const MX_WWN& port, uint32_t type, const std::string& description,
                   const std::vector<RscnEntry>& rscn);

// Operations. RegisterForAdapterPortEvents: in {"adapter", "type"}, out {"last": S}, the
// sequence of the last event queued so far (the port must exist, the type be known).
// GetPortEvents: in {"adapter", "after": S}, out {"last": S, "events": [...]}, the port's
// events queued after S, oldest first.
int registerForAdapterPortEvents(const Model& model, const json& in, json& out);
int getPortEvents(const Model& model, const json& in, json& out);

}  // namespace mx::diag
