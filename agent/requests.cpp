// One request to one answer, through the library's generic local path.
#include "agent/agent.h"

#include "lib/core/attrs.h"
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "lib/remote/protocol.h"

#include <cstring>

namespace agent {
namespace {

using mx::json;

// The library keeps facts and model for the process; other processes (kestro, mxhost)
// change the files, so whatever of them was replaced since the last request is dropped:
// a stat of the host facts and of the model's index per request keeps reads cheap.
void refreshCache() { mx::refreshIfChanged(); }

std::string answerText(int status, json out)
{
    json answer = json::object();
    answer["status"] = status;
    answer["out"] = out.is_object() ? std::move(out) : json::object();
    std::string text = mx::remote::dumpMessage(answer);
    if (text.size() > mx::remote::kMaxMessage)
        text = mx::remote::dumpMessage(json{{"status", MX_ERR_GENERIC}, {"out", json::object()}});
    return text;
}

}  // namespace

std::string handleRequest(const std::string& text, bool readOnly, bool* lockBusy, Refusal* refusal,
                          const std::string& peer)
{
    if (lockBusy)
        *lockBusy = false;
    Refusal ignored;
    Refusal& why = refusal ? *refusal : ignored;
    why = Refusal::None;
    try {
        refreshCache();
        std::optional<json> request = mx::remote::parseMessage(text);
        if (!request) {
            why = Refusal::BadRequest;
            return answerText(MX_ERR_INVALID_ARG, json::object());
        }
        auto op = request->find("op");
        auto in = request->find("in");
        if (op == request->end() || !op->is_string() || (in != request->end() && !in->is_object())) {
            why = Refusal::BadRequest;
            return answerText(MX_ERR_INVALID_ARG, json::object());
        }
        static const json noInputs = json::object();
        json out = json::object();
        int status;
        if (*op == "RegisterMgmtHost") {
            // The registration records where it came from, as this agent saw it.
            json withPeer = in != request->end() ? *in : noInputs;
            withPeer["peer"] = peer.empty() ? std::string("?") : peer;
            status = mx::callLocal(op->get<std::string>(), withPeer, out, readOnly);
        } else {
            status = mx::callLocal(op->get<std::string>(), in != request->end() ? *in : noInputs, out, readOnly);
        }
        if (status == MX_ERR_MODEL_BUSY && lockBusy)
            *lockBusy = true;
        if (status == MX_ERR_READ_ONLY_HOST && readOnly)
            why = Refusal::ReadOnly;
        return answerText(status, std::move(out));
    } catch (...) {
        // The operations answer every failure with a status (mx::callLocal never
        // throws); what is left is reading the request or making the answer, e.g. out
        // of memory. The request is refused and nothing was saved.
        why = Refusal::BadRequest;
        try {
            return answerText(MX_ERR_INVALID_ARG, json::object());
        } catch (...) {
            return "{\"status\":1,\"out\":{}}";
        }
    }
}

int answerLatencyMs()
{
    // Facts that cannot be read add no delay (the request itself was answered 310).
    return mx::guardOr(0, [] {
        const json& f = mx::facts();
        auto a = f.find("agent");
        if (a == f.end() || !a->is_object())
            return 0;
        auto l = a->find("latencyMs");
        uint64_t ms = 0;
        if (l == a->end() || !mx::jsonNumber(*l, ms))
            return 0;
        return ms > 60000 ? 60000 : static_cast<int>(ms);
    });
}

}  // namespace agent
