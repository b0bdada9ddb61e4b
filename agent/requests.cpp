// One request to one answer, through the library's generic local path.
#include "agent/agent.h"

#include "lib/core/attrs.h"
#include "lib/core/host.h"
#include "lib/core/ops.h"
#include "lib/remote/protocol.h"

#include <sys/stat.h>

#include <cstring>

namespace agent {
namespace {

using mx::json;

// What identifies a version of a file: it is replaced by rename, so a new inode (or a
// new size or time) means another process changed it.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path)
{
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.inode = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

// The library keeps facts and model for the process; other processes (kestro, mxhost)
// change the files, so the cache is dropped whenever one of them changed since the
// last request. Three stat calls per request keep reads cheap.
void refreshCache()
{
    static FileStamp factsStamp, modelStamp, stateStamp;
    static bool first = true;
    FileStamp f = stampOf(mx::factsFile());
    FileStamp m = stampOf(mx::modelFile());
    FileStamp s = stampOf(mx::stateFile());
    if (first || !(f == factsStamp) || !(m == modelStamp) || !(s == stateStamp))
        mx::invalidateCache();
    first = false;
    factsStamp = f;
    modelStamp = m;
    stateStamp = s;
}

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

std::string handleRequest(const std::string& text, bool readOnly, bool* lockBusy, const std::string& peer)
{
    if (lockBusy)
        *lockBusy = false;
    try {
        refreshCache();
        std::optional<json> request = mx::remote::parseMessage(text);
        if (!request)
            return answerText(MX_ERR_INVALID_ARG, json::object());
        auto op = request->find("op");
        auto in = request->find("in");
        if (op == request->end() || !op->is_string() || (in != request->end() && !in->is_object()))
            return answerText(MX_ERR_INVALID_ARG, json::object());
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
        return answerText(status, std::move(out));
    } catch (...) {
        // The operations answer every failure with a status (mx::callLocal never
        // throws); what is left is reading the request or making the answer, e.g. out
        // of memory. The request is refused and nothing was saved.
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
