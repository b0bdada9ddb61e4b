// Adapter port events: the queue in the host state and its two read operations.
#include "lib/diag/events.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "lib/core/ops.h"

namespace mx::diag {

// Only these four types can be raised or registered for.
bool knownEventType(uint32_t type)
{
    return type == kEventLinkState || type == kEventDriverDump || type == kEventTemperature || type == kEventRscn;
}

namespace {

// The stored "next" is the sequence the next event gets, so next 5 answers 4; with no section the
// answer is 0, and a stored 0 counts as 1.
uint64_t lastSequence(const json& state)
{
    uint64_t next = 1;
    auto events = state.find("portEvents");
    if (events != state.end() && events->is_object()) {
        auto n = events->find("next");
        if (n != events->end() && jsonNumber(*n, next) && next == 0)
            next = 1;
    }
    return next - 1;
}

}  // namespace

int raisePortEvent(ModelEdit& model, const MX_WWN& port, uint32_t type, const std::string& description,
                   const std::vector<RscnEntry>& rscn)
{
    if (!knownEventType(type) || description.size() > kMaxEventDescription)
        return MX_ERR_INVALID_ARG;
    if (type == kEventRscn && (rscn.empty() || rscn.size() > kMaxRscnEntries))
        return MX_ERR_INVALID_ARG;
    PortRef ref = model.findPort(port);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json& state = model.hostStateMutable();
    // The first event ever raised gets sequence 1.
    uint64_t sequence = lastSequence(state) + 1;
    json& events = state["portEvents"];
    // A missing or malformed section or queue is replaced with an empty one before use.
    if (!events.is_object())
        events = json::object();
    json& queue = events["queue"];
    if (!queue.is_array())
        queue = json::array();
    json event = {{"sequence", sequence}, {"type", type}, {"port", addrText(portAddress(*ref.port))}, {"atMs", nowMs()}};
    if (type == kEventRscn) {
        json entries = json::array();
        for (const RscnEntry& e : rscn)
            entries.push_back({{"portId", e.portId & 0xFFFFFFu}, {"format", e.format & 0xFFu}, {"qualifier", e.qualifier}});
        event["rscn"] = std::move(entries);
    } else {
        event["description"] = description;
    }
    queue.push_back(std::move(event));
    // Only the newest kQueueLength events are kept, the oldest being dropped from the front;
    // sequences keep rising, so a gap shows that events were lost.
    if (queue.size() > kQueueLength)
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kQueueLength));
    events["next"] = sequence + 1;
    return MX_OK;
}

int registerForAdapterPortEvents(const Model& model, const json& in, json& out)
{
    // UINT32_MAX matches no known type, so a call without a type is refused.
    if (!knownEventType(inputUint(in, "type", UINT32_MAX)))
        return MX_ERR_INVALID_ARG;
    if (!inputPort(model, in))
        return MX_ERR_NO_SUCH_ADAPTER;
    // The answer is the point from which a caller later asks getPortEvents for newer events.
    out["last"] = lastSequence(model.hostState());
    return MX_OK;
}

int getPortEvents(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    // With the fallback UINT64_MAX, no sequence is newer, so a call without "after" gets no
    // events.
    const uint64_t after = inputUnsigned(in, "after", UINT64_MAX);
    const std::string port = addrText(portAddress(*ref.port));
    const json& state = model.hostState();
    json events = json::array();
    auto section = state.find("portEvents");
    if (section != state.end() && section->is_object())
        for (const json& e : arrayAt(*section, "queue")) {
            uint64_t sequence = 0;
            // Malformed entries and those at or before "after" are skipped.
            if (!e.is_object() || !jsonNumber(e.value("sequence", json()), sequence) || sequence <= after)
                continue;
            if (e.value("port", std::string()) == port)
                events.push_back(e);
        }
    // The last sequence is answered even when nothing matched, so the caller can pass it as the
    // next "after".
    out["last"] = lastSequence(state);
    out["events"] = std::move(events);
    return MX_OK;
}

}  // namespace mx::diag
