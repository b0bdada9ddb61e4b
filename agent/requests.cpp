// One request to one answer, through the library's generic local path.
#include "agent/agent.h"

#include "lib/core/attrs.h"
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "lib/remote/protocol.h"

#include <cstring>
#include <string.h>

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

bool needsAuthentication(const Client& client, bool requireAuth)
{
    if (client.rootOnSocket)
        return false;
    if (requireAuth || !client.thisHost)
        return true;
    // Secure management may be switched on while the agent runs: the facts are read
    // again when they changed (refreshCache). Facts that cannot be read need none here
    // (the request itself is answered 310); a malformed section needs it.
    return mx::guardOr(true, [] { return mx::secureManagementEnabled(); });
}

bool isAuthenticateRequest(const std::string& text)
{
    try {
        std::optional<json> request = mx::remote::parseMessage(text);
        if (!request)
            return false;
        auto op = request->find("op");
        bool is = op != request->end() && op->is_string() && *op == mx::remote::kAuthenticateOp;
        // The parsed copy of the password goes wiped.
        if (auto in = request->find("in"); in != request->end() && in->is_object())
            if (auto p = in->find("password"); p != in->end() && p->is_string() && !p->get_ref<std::string&>().empty())
                explicit_bzero(p->get_ref<std::string&>().data(), p->get_ref<std::string&>().size());
        return is;
    } catch (...) {
        return false;
    }
}

std::string printableName(const std::string& name)
{
    constexpr size_t kShown = 32;
    std::string text;
    for (size_t i = 0; i < name.size() && i < kShown; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (name.size() > kShown)
        text += "...";
    return text;
}

namespace {

// What a user of a group may do on this host (lib/remote/protocol.h): full, read-only,
// or nothing (from another host, the groups meant for this host alone).
enum class Access { Refused, ReadOnly, Full };

Access accessOf(uint32_t group, bool thisHost)
{
    switch (group) {
    case 4:
        return Access::Full;
    case 3:
        return thisHost ? Access::Full : Access::Refused;
    case 2:
        return Access::ReadOnly;
    default:
        return thisHost ? Access::ReadOnly : Access::Refused;
    }
}

// Overwrites a string's characters, so that a password does not outlive its use in
// freed memory.
void wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
}

// Authenticate: {"user": "...", "password": "..."}. A new attempt replaces whatever the
// connection had, so a failed one leaves it unauthenticated. Where the connection needs
// no authentication, a user this host does not know (a host without secure management
// has no users) is no failure: the client goes on as it would have without logging in,
// so a client that logs in everywhere still lists such hosts. A user it knows gets that
// user's rights there too.
std::string authenticate(json& in, Client& client, bool requireAuth, Outcome& outcome)
{
    outcome.authenticate = true;
    client.authenticated = false;
    client.readOnlyAccess = false;
    auto user = in.find("user");
    auto password = in.find("password");
    if (user == in.end() || !user->is_string() || password == in.end() || !password->is_string()) {
        if (password != in.end() && password->is_string())
            wipe(password->get_ref<std::string&>());
        outcome.refusal = Refusal::BadRequest;
        return answerText(MX_ERR_INVALID_ARG, json::object());
    }
    const std::string& name = user->get_ref<const std::string&>();
    std::string& secret = password->get_ref<std::string&>();
    outcome.user = printableName(name);
    uint32_t group = 0;
    int status = MX_ERR_AUTH_FAILED;
    // A NUL would cut the name or the password short where the check reads them.
    if (name.find('\0') == std::string::npos && secret.find('\0') == std::string::npos)
        status = MX_AuthenticateUser(name.c_str(), secret.c_str(), &group);
    wipe(secret);
    if (status == MX_ERR_AUTH_FAILED && !needsAuthentication(client, requireAuth))
        return answerText(MX_OK, json{{"group", 0}, {"access", "unauthenticated"}});
    if (status != MX_OK) {
        if (status == MX_ERR_AUTH_FAILED)
            outcome.refusal = Refusal::AuthFailed;
        return answerText(status, json::object());
    }
    Access access = accessOf(group, client.thisHost);
    if (access == Access::Refused) {
        outcome.refusal = Refusal::AccessRefused;
        return answerText(MX_ERR_NOT_PERMITTED, json::object());
    }
    client.authenticated = true;
    client.readOnlyAccess = access == Access::ReadOnly;
    return answerText(MX_OK, json{{"group", group}, {"access", client.readOnlyAccess ? "read-only" : "full"}});
}

}  // namespace

std::string handleRequest(const std::string& text, Client& client, bool readOnly, bool requireAuth, Outcome& outcome)
{
    outcome = Outcome();
    Refusal& why = outcome.refusal;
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
        if (*op == mx::remote::kAuthenticateOp) {
            json none = json::object();
            return authenticate(in != request->end() ? *in : none, client, requireAuth, outcome);
        }
        if (!client.authenticated && needsAuthentication(client, requireAuth)) {
            why = Refusal::NotAuthenticated;
            return answerText(MX_ERR_AUTH_FAILED, json::object());
        }
        // A read-only user's changes are refused as the read-only agent refuses them,
        // then told apart: a read-only agent answers 311, a read-only user 181.
        bool refuseChanges = readOnly || (client.authenticated && client.readOnlyAccess);
        static const json noInputs = json::object();
        json out = json::object();
        int status;
        if (*op == "RegisterMgmtHost") {
            // The registration records where it came from, as this agent saw it.
            json withPeer = in != request->end() ? *in : noInputs;
            withPeer["peer"] = client.peer;
            status = mx::callLocal(op->get<std::string>(), withPeer, out, refuseChanges);
        } else {
            status = mx::callLocal(op->get<std::string>(), in != request->end() ? *in : noInputs, out, refuseChanges);
        }
        if (status == MX_ERR_MODEL_BUSY)
            outcome.lockBusy = true;
        if (status == MX_ERR_READ_ONLY_HOST && refuseChanges) {
            why = readOnly ? Refusal::ReadOnly : Refusal::ReadOnlyUser;
            if (!readOnly) {
                status = MX_ERR_NOT_PERMITTED;
                out = json::object();
            }
        }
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

std::string handleRequest(const std::string& text, bool readOnly, bool* lockBusy, Refusal* refusal,
                          const std::string& peer)
{
    Client client;
    client.peer = peer.empty() ? std::string("?") : peer;
    Outcome outcome;
    std::string answer = handleRequest(text, client, readOnly, false, outcome);
    if (lockBusy)
        *lockBusy = outcome.lockBusy;
    if (refusal)
        *refusal = outcome.refusal;
    return answer;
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
