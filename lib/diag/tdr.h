// The copper cable of a 10GBASE-T port as the TDR test measures it.
//
// The model holds the cable as it is ("cable" of the port): its true velocity of
// propagation and, per pair A to D, where the signal comes back and why:
//
//   "cable": {"nvp": 69,
//             "pairs": [{"state": "ok", "atCm": 1500}, {"state": "ok", "atCm": 1500},
//                       {"state": "open", "atCm": 830}, {"state": "short", "atCm": 415}]}
//
// "state" is "ok" (the cable's length), "invalid" (the pair is fine but no length can be
// told), "open" or "short" (the distance to the fault); a numeric "status" stands for
// another status the PHY reports. The PHY measures the time the reflection takes and
// turns it into a distance with the NVP it assumes: the port's Cable NVP attribute
// ("cableNvp" of its "port" section, 69 when absent), which setcablenvp changes. So the
// distance reported is atCm x assumed NVP / the cable's NVP, right when the two agree.
// Without a "cable", nothing is plugged in: every pair is open at the connector.
#pragma once

#include "lib/core/model.h"

namespace mx::diag {

// Whether the port has the copper cable diagnostics (feature 426 reported nonzero).
bool hasCableDiagnostics(const PortRef& ref);

// The four pairs as the TDR test reports them: [{"status": N, "distanceCm": N}, ...].
json tdrPairs(const PortRef& ref);

}  // namespace mx::diag
