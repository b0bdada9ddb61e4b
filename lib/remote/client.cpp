#include "lib/remote/client.h"

#include "lib/core/fd.h"
#include "lib/core/ops.h"
#include "lib/remote/knownagents.h"
#include "lib/remote/protocol.h"
#include "lib/remote/tlsclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace mx::remote {
namespace {

// Proxy addresses handed out by this process: marker byte, then the table index.
constexpr uint8_t kProxyMarker = 0xA5;

// A connection to an agent: a plain socket (TCP or the local agent's Unix-domain
// socket), or a TLS connection of the module, which owns its socket.
struct Connection {
    UniqueFd fd;
    kestro_tls* tls = nullptr;
    bool plainTcp = false;  // plain TCP (not the Unix-domain socket)
    bool triedTls = false;  // plain after a TLS handshake that failed (loopback, pinning)

    explicit operator bool() const { return fd || tls; }
    void reset()
    {
        if (tls)
            tlsModule()->close(tls);
        tls = nullptr;
        fd.reset();
        plainTcp = triedTls = false;
    }
};

// One host of the lookup table and its connection, kept open for the process.
struct Host {
    MX_HOSTADDR record{};
    std::mutex lock;  // one call at a time on the connection; guards what follows
    Connection conn;
    bool pinOnFirstUse = false;  // the next TLS connection may pin an unpinned agent
    bool toldTlsFailure = false; // a failed TLS connection was reported on stderr
};

std::mutex gTableLock;
// Kept to the end of the process: connections are never closed by exit handlers, which
// may run after the TLS module's library has been torn down.
std::deque<Host>& gTable = *new std::deque<Host>;  // a deque keeps entries in place as it grows

Host* hostFor(const MX_WWN& proxy)
{
    if (proxy.wwn[0] != kProxyMarker || proxy.wwn[1] || proxy.wwn[2] || proxy.wwn[3])
        return nullptr;
    size_t index = (size_t(proxy.wwn[4]) << 24) | (size_t(proxy.wwn[5]) << 16) | (size_t(proxy.wwn[6]) << 8) |
                   proxy.wwn[7];
    std::lock_guard<std::mutex> guard(gTableLock);
    return index < gTable.size() ? &gTable[index] : nullptr;
}

// ---- credentials ----------------------------------------------------------------------

// A string wiped before its memory is given back.
struct Secret {
    std::string text;
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(); }
    void wipe()
    {
        explicit_bzero(text.data(), text.size());
        text.clear();
    }
};

std::mutex gCredentialsLock;
Secret& credentialUser()
{
    static Secret* s = new Secret;
    return *s;
}
Secret& credentialPassword()
{
    static Secret* s = new Secret;
    return *s;
}

// `text` as a JSON string, appended to `out` (which has the room: no copy is left behind).
void appendJsonString(std::string& out, const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// The Authenticate frame in `frame`, or false when no credentials are set.
bool authenticateFrame(Secret& frame)
{
    std::lock_guard<std::mutex> guard(gCredentialsLock);
    const std::string& user = credentialUser().text;
    const std::string& password = credentialPassword().text;
    if (user.empty())
        return false;
    frame.text.reserve(64 + 6 * (user.size() + password.size()));
    frame.text.assign(4, '\0');
    frame.text += "{\"op\":\"";
    frame.text += kAuthenticateOp;
    frame.text += "\",\"in\":{\"user\":";
    appendJsonString(frame.text, user);
    frame.text += ",\"password\":";
    appendJsonString(frame.text, password);
    frame.text += "}}";
    putLength(reinterpret_cast<uint8_t*>(frame.text.data()), static_cast<uint32_t>(frame.text.size() - 4));
    return true;
}

// ---- addresses ------------------------------------------------------------------------

bool isLoopback(const MX_HOSTADDR& r)
{
    if (!(r.flags & MX_HOSTADDR_IPV6))
        return r.ip[0] == 127;
    static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(r.ip, one, 16) == 0 || (std::memcmp(r.ip, mapped, 12) == 0 && r.ip[12] == 127);
}

// 127.0.0.1 or ::1: the addresses VDN_IsLocalHostAddress counts as this host.
bool isThisHost(const MX_HOSTADDR& r)
{
    if (!(r.flags & MX_HOSTADDR_IPV6))
        return r.ip[0] == 127 && r.ip[1] == 0 && r.ip[2] == 0 && r.ip[3] == 1;
    static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(r.ip, one, 16) == 0;
}

std::string addressText(const MX_HOSTADDR& r)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop((r.flags & MX_HOSTADDR_IPV6) ? AF_INET6 : AF_INET, r.ip, text, sizeof text);
    return text;
}

uint16_t portOf(const MX_HOSTADDR& r) { return r.port ? r.port : kDefaultPort; }

// ---- sockets ------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for `events`; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, msLeft(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

int connectTcp(const MX_HOSTADDR& record, UniqueFd& out)
{
    sockaddr_storage ss{};
    socklen_t len;
    if (record.flags & MX_HOSTADDR_IPV6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        std::memcpy(&a->sin6_addr, record.ip, 16);
        a->sin6_port = htons(portOf(record));
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        std::memcpy(&a->sin_addr, record.ip, 4);
        a->sin_port = htons(portOf(record));
        len = sizeof *a;
    }
    UniqueFd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return MX_ERR_HOST_NOT_FOUND;
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int err = 0;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
            if (!waitFor(fd.get(), POLLOUT, deadline)) {
                err = ETIMEDOUT;
            } else {
                socklen_t errLen = sizeof err;
                if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &errLen) != 0)
                    err = errno;
            }
        }
    }
    if (err != 0)
        return err == ECONNREFUSED ? MX_ERR_AGENT_NOT_RUNNING : MX_ERR_HOST_NOT_FOUND;
    out = std::move(fd);
    return MX_OK;
}

// The local agent's Unix-domain socket; its server must be root or the owner of the
// host's facts, checked by the kernel's peer credentials before anything is sent.
int connectLocalSocket(UniqueFd& out)
{
    std::string path = agentSocketFile();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path)
        return MX_ERR_AGENT_NOT_RUNNING;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return MX_ERR_AGENT_NOT_RUNNING;
    auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            break;
        if (errno == EINTR)
            continue;
        // A full backlog: the agent is there but busy; tried again until the deadline.
        if (errno == EAGAIN && msLeft(deadline) > 0) {
            timespec pause{0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            continue;
        }
        return errno == EAGAIN ? MX_ERR_AGENT_NO_ANSWER : MX_ERR_AGENT_NOT_RUNNING;
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    struct stat st;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || ::stat(factsFile().c_str(), &st) != 0 ||
        (peer.uid != 0 && peer.uid != st.st_uid))
        return MX_ERR_AGENT_NOT_GENUINE;
    out = std::move(fd);
    return MX_OK;
}

enum class Exchange { Ok, ClosedBeforeAnswer, Failed };

bool sendAll(Connection& c, const std::string& data, Clock::time_point deadline)
{
    if (c.tls)
        return tlsModule()->write(c.tls, data.data(), data.size(), msLeft(deadline)) == KESTRO_TLS_OK;
    int fd = c.fd.get();
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// Reads exactly `size` bytes. `got` counts the bytes received.
bool recvAll(Connection& c, uint8_t* buffer, size_t size, Clock::time_point deadline, size_t& got)
{
    size_t done = 0;
    while (done < size) {
        if (c.tls) {
            size_t n = 0;
            if (tlsModule()->read(c.tls, buffer + done, size - done, &n, msLeft(deadline)) != KESTRO_TLS_OK)
                return false;
            done += n;
            got += n;
            continue;
        }
        ssize_t n = ::recv(c.fd.get(), buffer + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(c.fd.get(), POLLIN, deadline))
            continue;
        return false;
    }
    return true;
}

Exchange exchange(Connection& c, const std::string& frame, std::string& answer)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    if (!sendAll(c, frame, deadline))
        return Exchange::ClosedBeforeAnswer;
    uint8_t header[4];
    size_t got = 0;
    if (!recvAll(c, header, sizeof header, deadline, got))
        return got == 0 && msLeft(deadline) > 0 ? Exchange::ClosedBeforeAnswer : Exchange::Failed;
    uint32_t length = getLength(header);
    if (length == 0 || length > kMaxMessage)
        return Exchange::Failed;
    answer.resize(length);
    if (!recvAll(c, reinterpret_cast<uint8_t*>(answer.data()), length, deadline, got))
        return Exchange::Failed;
    return Exchange::Ok;
}

// The status of an answer, its outputs in `out`; false when it is not a well-formed answer.
bool readAnswer(const std::string& answer, int& status, json& out)
{
    std::optional<json> message = parseMessage(answer);
    if (!message)
        return false;
    auto s = message->find("status");
    if (s == message->end() || !s->is_number_integer())
        return false;
    int64_t value = s->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    auto outputs = message->find("out");
    if (outputs != message->end() && outputs->is_object())
        out = std::move(*outputs);
    else if (outputs == message->end() || outputs->is_null())
        out = json::object();
    else
        return false;
    status = static_cast<int>(value);
    return true;
}

// ---- setting up a connection ---------------------------------------------------------

// The TLS handshake on a connected socket, and the agent's certificate checked against
// its pin (or pinned, when the host may pin on first use and has no pin yet).
// `notTls` tells that the handshake failed (the peer may not speak TLS at all), `why` how.
int startTls(Host& h, UniqueFd fd, const std::string& pin, bool& notTls, std::string& why)
{
    notTls = false;
    const TlsModule* module = tlsModule();
    if (!module)
        return MX_ERR_AGENT_TLS_FAILED;
    kestro_tls* tls = nullptr;
    char fingerprint[KESTRO_TLS_FINGERPRINT_SIZE] = {};
    char error[256] = {};
    int result = module->open(fd.release(), kAnswerTimeoutMs, &tls, fingerprint, error, sizeof error);
    if (result == KESTRO_TLS_TIMEOUT)
        return MX_ERR_AGENT_NO_ANSWER;
    if (result != KESTRO_TLS_OK) {
        notTls = true;
        why = error;
        return MX_ERR_AGENT_TLS_FAILED;
    }
    h.conn.tls = tls;
    if (!pin.empty()) {
        if (pin != fingerprint) {
            h.conn.reset();
            return MX_ERR_AGENT_CERT_CHANGED;
        }
        return MX_OK;
    }
    if (int status = known::pin(h.record, fingerprint); status != MX_OK) {
        h.conn.reset();
        return status;
    }
    h.pinOnFirstUse = false;
    std::fprintf(stderr, "kestro: pinned the certificate of the agent at %s port %u (%s)\n",
                 addressText(h.record).c_str(), unsigned(portOf(h.record)), fingerprint);
    return MX_OK;
}

// What an agent's MX_ERR_AGENT_TLS_REQUIRED means for the call: no pin is known for it
// (plain was used because none is), or TLS was tried and failed.
int tlsRequiredStatus(const Connection& c)
{
    return c.triedTls ? MX_ERR_AGENT_TLS_FAILED : MX_ERR_AGENT_CERT_UNKNOWN;
}

// Sends the Authenticate request when credentials are set; its failure status is the call's.
int authenticate(Host& h)
{
    Secret frame;
    if (!authenticateFrame(frame))
        return MX_OK;
    Secret answer;
    if (exchange(h.conn, frame.text, answer.text) != Exchange::Ok) {
        h.conn.reset();
        return MX_ERR_AGENT_NO_ANSWER;
    }
    int status = 0;
    json out;
    if (!readAnswer(answer.text, status, out)) {
        h.conn.reset();
        return MX_ERR_AGENT_NO_ANSWER;
    }
    if (status != MX_OK) {
        if (status == MX_ERR_AGENT_TLS_REQUIRED && h.conn.plainTcp)
            status = tlsRequiredStatus(h.conn);
        h.conn.reset();
    }
    return status;
}

// Opens the host's connection: the transport the rules of protocol.h choose, then the
// credentials. On a failure the host has no connection and nothing of a request was sent.
int openConnection(Host& h)
{
    if (isThisHost(h.record) && guardOr(false, [] { return mx::secureManagementEnabled(); })) {
        if (int status = connectLocalSocket(h.conn.fd); status != MX_OK)
            return status;
        return authenticate(h);
    }
    bool loopback = isLoopback(h.record);
    std::string pin = known::pinFor(h.record);
    UniqueFd fd;
    if (int status = connectTcp(h.record, fd); status != MX_OK)
        return status;
    // Beyond loopback only TLS is spoken, and only to an agent whose certificate is pinned
    // or may be pinned now. (Connected first: a host that is not there is "not found".)
    if (pin.empty() && !loopback && !h.pinOnFirstUse)
        return MX_ERR_AGENT_CERT_UNKNOWN;
    if (!pin.empty() || !loopback || h.pinOnFirstUse) {
        bool notTls = false;
        std::string why;
        int status = startTls(h, std::move(fd), pin, notTls, why);
        // On loopback, an agent that does not speak TLS is reached plainly when no pin
        // says it should (nothing is pinned then).
        bool fallBack = notTls && loopback && pin.empty();
        if (notTls && !fallBack && !h.toldTlsFailure) {
            h.toldTlsFailure = true;
            std::fprintf(stderr, "kestro: encrypted connection to the agent at %s port %u failed: %s\n",
                         addressText(h.record).c_str(), unsigned(portOf(h.record)), why.c_str());
        }
        if (status != MX_OK && !fallBack)
            return status;
        if (status != MX_OK) {
            if (int plain = connectTcp(h.record, fd); plain != MX_OK)
                return plain;
            h.conn.fd = std::move(fd);
            h.conn.plainTcp = h.conn.triedTls = true;
        }
    } else {
        h.conn.fd = std::move(fd);
        h.conn.plainTcp = true;
    }
    return authenticate(h);
}

}  // namespace

MX_WWN addHost(const MX_HOSTADDR& record)
{
    size_t index = 0;
    {
        std::lock_guard<std::mutex> guard(gTableLock);
        for (; index < gTable.size(); ++index)
            if (std::memcmp(&gTable[index].record, &record, sizeof record) == 0)
                break;
        if (index == gTable.size())
            gTable.emplace_back().record = record;
    }
    MX_WWN proxy{};
    proxy.wwn[0] = kProxyMarker;
    proxy.wwn[4] = static_cast<uint8_t>(index >> 24);
    proxy.wwn[5] = static_cast<uint8_t>(index >> 16);
    proxy.wwn[6] = static_cast<uint8_t>(index >> 8);
    proxy.wwn[7] = static_cast<uint8_t>(index);
    return proxy;
}

bool lookupHost(const MX_WWN& proxy, MX_HOSTADDR& record)
{
    Host* h = hostFor(proxy);
    if (!h)
        return false;
    record = h->record;
    return true;
}

namespace {

// `readOnly`: whether the request may be sent twice (it changes nothing).
int exchangeWith(const MX_WWN& proxy, const char* op, bool readOnly, const json& in, json& out)
{
    Host* h = hostFor(proxy);
    if (!h || !op)
        return MX_ERR_HOST_NOT_FOUND;
    std::string body = dumpMessage(json{{"op", op}, {"in", in.is_object() ? in : json::object()}});
    if (body.size() > kMaxMessage)
        return MX_ERR_INVALID_ARG;
    std::string frame(4, '\0');
    putLength(reinterpret_cast<uint8_t*>(frame.data()), static_cast<uint32_t>(body.size()));
    frame += body;

    std::lock_guard<std::mutex> guard(h->lock);
    std::string answer;
    for (int attempt = 0;; ++attempt) {
        bool reused = static_cast<bool>(h->conn);
        if (!reused)
            if (int status = openConnection(*h); status != MX_OK)
                return status;
        Exchange result = exchange(h->conn, frame, answer);
        if (result == Exchange::Ok)
            break;
        h->conn.reset();
        // A kept connection closed without an answer: most likely the agent closed it
        // while idle. A reading request is sent once more on a new connection; a changing
        // one is not, since the agent may have applied it before the connection dropped.
        if (result == Exchange::ClosedBeforeAnswer && reused && attempt == 0 && readOnly)
            continue;
        return MX_ERR_AGENT_NO_ANSWER;
    }
    int status = 0;
    if (!readAnswer(answer, status, out)) {
        h->conn.reset();
        return MX_ERR_AGENT_NO_ANSWER;
    }
    // An agent that takes only encrypted connections ran nothing and closed.
    if (status == MX_ERR_AGENT_TLS_REQUIRED && h->conn.plainTcp) {
        status = tlsRequiredStatus(h->conn);
        h->conn.reset();
    }
    return status;
}

void closeAllConnections()
{
    std::lock_guard<std::mutex> guard(gTableLock);
    for (Host& h : gTable) {
        std::lock_guard<std::mutex> hostGuard(h.lock);
        h.conn.reset();
    }
}

}  // namespace

int call(const MX_WWN& proxy, const OpDef& op, const json& in, json& out)
{
    return exchangeWith(proxy, op.name, op.read != nullptr, in, out);
}

int call(const MX_WWN& proxy, const char* op, const json& in, json& out)
{
    const OpDef* def = op ? findOp(op) : nullptr;
    return exchangeWith(proxy, op, def && def->read, in, out);
}

void setCredentials(const char* user, const char* password)
{
    {
        std::lock_guard<std::mutex> guard(gCredentialsLock);
        credentialUser().wipe();
        credentialPassword().wipe();
        if (user && *user) {
            credentialUser().text.assign(user);
            credentialPassword().text.assign(password ? password : "");
        }
    }
    // Connections authenticated with other credentials (or none) are not used again.
    closeAllConnections();
}

int pinOnFirstUse(const MX_WWN& proxy)
{
    Host* h = hostFor(proxy);
    if (!h)
        return MX_ERR_HOST_NOT_FOUND;
    std::lock_guard<std::mutex> guard(h->lock);
    h->pinOnFirstUse = true;
    // A plain connection kept to a loopback agent gives way to a new one, which tries TLS.
    if (h->conn.fd)
        h->conn.reset();
    return MX_OK;
}

}  // namespace mx::remote

extern "C" MX_STATUS MX_SetAgentCredentials(const char* user, const char* password)
{
    return mx::guard([&] {
        mx::remote::setCredentials(user, password);
        return static_cast<int>(MX_OK);
    });
}

extern "C" MX_STATUS MX_PinAgentOnFirstUse(MX_WWN proxy)
{
    return mx::guard([&] { return mx::remote::pinOnFirstUse(proxy); });
}

extern "C" MX_STATUS MX_ForgetAgent(const MX_HOSTADDR* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] { return mx::remote::known::forget(*record); });
}
