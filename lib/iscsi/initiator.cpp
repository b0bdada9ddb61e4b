// The initiator on the wire, with the iSCSI protocol library loaded at first use.
//
// The protocol library does not tell what a login negotiated (the TSIH, the target's
// answers to the login keys, why a target refused). So it never talks to the target
// directly: it connects to a relay on 127.0.0.1 (an ephemeral port, one connection), and
// the relay forwards every byte both ways over its own connection to the real portal. While
// the login lasts the relay also reads the login PDUs of both directions (no digests are
// in use before the login ends); after the final login response it only forwards.
// Everything runs in the calling thread: one poll() loop over the library's socket and the
// relay's two, each step bounded by the request's timeout.
#include "lib/iscsi/initiator.h"

#include "lib/core/fd.h"
#include "lib/core/secrets.h"
#include "mgmt/mx_iscsi.h"

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace mx::iscsi::wire {

Chap::~Chap()
{
    secrets::wipeBytes(initiatorSecret.data(), initiatorSecret.size());
    secrets::wipeBytes(targetSecret.data(), targetSecret.size());
}

namespace {

// ---- the protocol library, loaded on first use -----------------------------------------
#define MX_WIRE_CALLS(X)                                                                      \
    X(iscsi_create_context) X(iscsi_destroy_context) X(iscsi_set_alias) X(iscsi_set_targetname) \
    X(iscsi_set_session_type) X(iscsi_set_header_digest) X(iscsi_set_initiator_username_pwd) \
    X(iscsi_set_target_username_pwd) X(iscsi_set_isid_random) X(iscsi_set_immediate_data)    \
    X(iscsi_set_initial_r2t) X(iscsi_set_noautoreconnect) X(iscsi_get_fd) X(iscsi_which_events) \
    X(iscsi_service) X(iscsi_connect_async) X(iscsi_login_async) X(iscsi_logout_async)        \
    X(iscsi_discovery_async) X(iscsi_reportluns_task) X(iscsi_inquiry_task)                    \
    X(iscsi_readcapacity10_task) X(iscsi_readcapacity16_task) X(scsi_free_scsi_task)

struct Api {
#define MX_WIRE_MEMBER(name) decltype(&::name) name = nullptr;
    MX_WIRE_CALLS(MX_WIRE_MEMBER)
#undef MX_WIRE_MEMBER
};

// The library's calls, or null when it cannot be loaded (it stays loaded once it is).
const Api* api()
{
    static const Api* loaded = [] () -> const Api* {
        void* handle = dlopen("libiscsi.so.7", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static Api calls;
#define MX_WIRE_LOAD(name)                                                              \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));             \
    if (!calls.name)                                                                     \
        return nullptr;
        MX_WIRE_CALLS(MX_WIRE_LOAD)
#undef MX_WIRE_LOAD
        return &calls;
    }();
    return loaded;
}

using Clock = std::chrono::steady_clock;

// ---- addresses ----------------------------------------------------------------------------
Endpoint endpointOf(const sockaddr_storage& ss)
{
    Endpoint e;
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        e.port = ntohs(in->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        e.port = ntohs(in6->sin6_port);
    }
    e.ip = text;
    return e;
}

// A TargetAddress value: "ip:port,tag", "[ipv6]:port,tag" or "name:port,tag"; the port and
// the tag may be missing. A name is resolved; false when the address means nothing.
bool parseTargetAddress(const std::string& text, DiscoveredPortal& out)
{
    std::string addr = text;
    out.groupTag = 1;
    out.portal.port = 3260;
    size_t comma = addr.rfind(',');
    if (comma != std::string::npos) {
        const std::string tag = addr.substr(comma + 1);
        addr.resize(comma);
        char* end = nullptr;
        unsigned long v = std::strtoul(tag.c_str(), &end, 10);
        if (tag.empty() || *end != '\0' || v > 0xffff)
            return false;
        out.groupTag = static_cast<uint16_t>(v);
    }
    std::string host, port;
    if (!addr.empty() && addr[0] == '[') {
        size_t close = addr.find(']');
        if (close == std::string::npos)
            return false;
        host = addr.substr(1, close - 1);
        if (close + 1 < addr.size()) {
            if (addr[close + 1] != ':')
                return false;
            port = addr.substr(close + 2);
        }
    } else if (std::count(addr.begin(), addr.end(), ':') == 1) {
        size_t colon = addr.find(':');
        host = addr.substr(0, colon);
        port = addr.substr(colon + 1);
    } else {
        host = addr;  // no port, or IPv6 without brackets
    }
    if (!port.empty()) {
        char* end = nullptr;
        unsigned long v = std::strtoul(port.c_str(), &end, 10);
        if (*end != '\0' || v == 0 || v > 0xffff)
            return false;
        out.portal.port = static_cast<uint16_t>(v);
    }
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    sockaddr_storage ss{};
    std::memcpy(&ss, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof ss));
    freeaddrinfo(found);
    out.portal.ip = endpointOf(ss).ip;
    return !out.portal.ip.empty();
}

// ---- what the login said -------------------------------------------------------------------
constexpr size_t kBhs = 48;
constexpr size_t kMaxLoginPdu = 1 << 20;  // far above what a login carries
constexpr uint8_t kOpLoginRequest = 0x03;
constexpr uint8_t kOpLoginResponse = 0x23;

// The login keys kept (the CHAP keys and anything else are not).
bool keptKey(const std::string& key)
{
    static const char* const kKeys[] = {"TargetAlias", "HeaderDigest", "DataDigest", "InitialR2T", "ImmediateData",
                                        "MaxConnections", "MaxOutstandingR2T", "FirstBurstLength", "MaxBurstLength",
                                        "MaxRecvDataSegmentLength", "DefaultTime2Wait", "DefaultTime2Retain",
                                        "ErrorRecoveryLevel", "DataPDUInOrder", "DataSequenceInOrder"};
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; });
}

// One direction of the login: whole PDUs cut from the byte stream, and the key=value text
// of their data segments (a pair may continue into the next PDU).
struct LoginStream {
    std::string pending;
    std::string text;
    std::map<std::string, std::string> keys;
    bool sawChapResponse = false;

    // Calls `pdu` for each whole PDU; false when the stream cannot be a login.
    bool feed(const char* data, size_t size, const std::function<void(const uint8_t*, size_t)>& pdu)
    {
        pending.append(data, size);
        while (pending.size() >= kBhs) {
            auto* b = reinterpret_cast<const uint8_t*>(pending.data());
            size_t ahs = size_t(b[4]) * 4;
            size_t dsl = (size_t(b[5]) << 16) | (size_t(b[6]) << 8) | b[7];
            size_t total = kBhs + ahs + ((dsl + 3) & ~size_t(3));
            if (total > kMaxLoginPdu)
                return false;
            if (pending.size() < total)
                break;
            text.append(pending, kBhs + ahs, dsl);
            takePairs();
            pdu(b, total);
            pending.erase(0, total);
        }
        return true;
    }

    void takePairs()
    {
        size_t nul;
        while ((nul = text.find('\0')) != std::string::npos) {
            std::string pair = text.substr(0, nul);
            text.erase(0, nul + 1);
            size_t eq = pair.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = pair.substr(0, eq);
            if (key == "CHAP_R")
                sawChapResponse = true;
            if (keptKey(key))
                keys[key] = pair.substr(eq + 1);
        }
    }
};

struct LoginObservation {
    LoginStream fromInitiator, fromTarget;
    bool observing = true;
    bool sawRequest = false;
    bool final = false;              // the final login response went by
    uint8_t statusClass = 0, statusDetail = 0;
    uint16_t tsih = 0;
    uint16_t cid = 0;
    uint8_t isid[6] = {};

    void initiatorBytes(const char* data, size_t size)
    {
        if (!observing)
            return;
        if (!fromInitiator.feed(data, size, [&](const uint8_t* b, size_t) {
                if ((b[0] & 0x3f) != kOpLoginRequest || sawRequest)
                    return;
                sawRequest = true;
                std::memcpy(isid, b + 8, 6);
                cid = static_cast<uint16_t>((b[20] << 8) | b[21]);
            }))
            observing = false;
    }

    void targetBytes(const char* data, size_t size)
    {
        if (!observing)
            return;
        if (!fromTarget.feed(data, size, [&](const uint8_t* b, size_t) {
                if (!observing)
                    return;
                if ((b[0] & 0x3f) != kOpLoginResponse) {
                    observing = false;
                    return;
                }
                tsih = static_cast<uint16_t>((b[14] << 8) | b[15]);
                statusClass = b[36];
                statusDetail = b[37];
                if (statusClass != 0)
                    observing = false;
                else if ((b[1] & 0x80) && (b[1] & 0x03) == 3) {
                    final = true;
                    observing = false;
                }
            }))
            observing = false;
    }
};

// The outcome of one negotiated key: the target's answer; where it sent none, the key's
// function applied to what we offered and the key's default (the value the target holds
// when it says nothing); where we offered nothing either, the default.
enum class Fn { Or, And, Min, Max };

std::optional<uint32_t> numberOf(const std::map<std::string, std::string>& keys, const char* key)
{
    auto it = keys.find(key);
    if (it == keys.end() || it->second.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(it->second.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v > 0xffffffffUL || it->second[0] == '-')
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

std::optional<uint32_t> boolOf(const std::map<std::string, std::string>& keys, const char* key)
{
    auto it = keys.find(key);
    if (it == keys.end())
        return std::nullopt;
    if (it->second == "Yes")
        return 1u;
    if (it->second == "No")
        return 0u;
    return std::nullopt;
}

uint32_t outcome(const LoginObservation& o, const char* key, Fn fn, uint32_t dflt)
{
    const bool boolean = fn == Fn::Or || fn == Fn::And;
    auto read = [&](const std::map<std::string, std::string>& keys) {
        return boolean ? boolOf(keys, key) : numberOf(keys, key);
    };
    if (auto answer = read(o.fromTarget.keys))
        return *answer;
    auto offer = read(o.fromInitiator.keys);
    if (!offer)
        return dflt;
    switch (fn) {
    case Fn::Or: return (*offer || dflt) ? 1u : 0u;
    case Fn::And: return (*offer && dflt) ? 1u : 0u;
    case Fn::Min: return std::min(*offer, dflt);
    case Fn::Max: return std::max(*offer, dflt);
    }
    return dflt;
}

bool digestTaken(const LoginObservation& o, const char* key)
{
    auto it = o.fromTarget.keys.find(key);
    return it != o.fromTarget.keys.end() && it->second == "CRC32C";
}

void fillNegotiated(const LoginObservation& o, Negotiated& n)
{
    n.tsih = o.tsih;
    std::memcpy(n.isid, o.isid, sizeof n.isid);
    n.connectionId = o.cid;
    auto alias = o.fromTarget.keys.find("TargetAlias");
    n.targetAlias = alias == o.fromTarget.keys.end() ? std::string() : alias->second;
    n.headerDigest = digestTaken(o, "HeaderDigest");
    n.dataDigest = digestTaken(o, "DataDigest");
    n.initialR2T = outcome(o, "InitialR2T", Fn::Or, 1) != 0;
    n.immediateData = outcome(o, "ImmediateData", Fn::And, 1) != 0;
    n.maxConnections = outcome(o, "MaxConnections", Fn::Min, 1);
    n.maxOutstandingR2T = outcome(o, "MaxOutstandingR2T", Fn::Min, 1);
    n.firstBurstLength = outcome(o, "FirstBurstLength", Fn::Min, 65536);
    n.maxBurstLength = outcome(o, "MaxBurstLength", Fn::Min, 262144);
    // Declared by the target for what it receives: no function, only its default.
    n.maxSendDataSegmentLength = numberOf(o.fromTarget.keys, "MaxRecvDataSegmentLength").value_or(8192);
    n.defaultTime2Wait = outcome(o, "DefaultTime2Wait", Fn::Max, 2);
    n.defaultTime2Retain = outcome(o, "DefaultTime2Retain", Fn::Min, 20);
    n.errorRecoveryLevel = outcome(o, "ErrorRecoveryLevel", Fn::Min, 0);
    n.dataPduInOrder = outcome(o, "DataPDUInOrder", Fn::Or, 1) != 0;
    n.dataSequenceInOrder = outcome(o, "DataSequenceInOrder", Fn::Or, 1) != 0;
}

// ---- the relay --------------------------------------------------------------------------
constexpr size_t kRelayBuffer = 256 * 1024;  // bytes held for a side that does not read

void noDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct Relay {
    UniqueFd listener, down, up;  // down: the library's side; up: the target
    uint16_t listenPort = 0;
    std::string toUp, toDown;
    bool downClosed = false, upClosed = false;
    LoginObservation login;

    // Connects to the portal and starts listening for the library: 0 or UNREACHABLE.
    int open(const Endpoint& portal, int timeoutSeconds)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(portal.port);
        if (getaddrinfo(portal.ip.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            return MX_ERR_ISCSI_UNREACHABLE;
        up.reset(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        int rc = up ? connect(up.get(), found->ai_addr, found->ai_addrlen) : -1;
        freeaddrinfo(found);
        if (!up || (rc != 0 && errno != EINPROGRESS))
            return MX_ERR_ISCSI_UNREACHABLE;
        if (rc != 0) {
            pollfd pf{up.get(), POLLOUT, 0};
            if (poll(&pf, 1, std::max(1, timeoutSeconds) * 1000) != 1)
                return MX_ERR_ISCSI_UNREACHABLE;
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(up.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
                return MX_ERR_ISCSI_UNREACHABLE;
        }
        noDelay(up.get());

        listener.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof local;
        if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            listen(listener.get(), 1) != 0 ||
            getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0)
            return MX_ERR_ISCSI_LOGIN_FAILED;
        listenPort = ntohs(local.sin_port);
        return 0;
    }

    // Accepts the library's connection, and only that one: its source port must be the
    // library's socket's own (another local process could connect first).
    void accept(int libraryFd)
    {
        sockaddr_storage peer{}, mine{};
        socklen_t plen = sizeof peer, mlen = sizeof mine;
        UniqueFd fd(accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd || libraryFd < 0 || getsockname(libraryFd, reinterpret_cast<sockaddr*>(&mine), &mlen) != 0)
            return;
        if (endpointOf(peer).port != endpointOf(mine).port)
            return;
        noDelay(fd.get());
        down = std::move(fd);
        listener.reset();
    }

    static bool readInto(int fd, std::string& buffer, bool& closed, const std::function<void(const char*, size_t)>& seen)
    {
        char buf[16384];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            buffer.append(buf, static_cast<size_t>(n));
            seen(buf, static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            closed = true;
        return false;
    }

    static void writeFrom(int fd, std::string& buffer, bool& peerClosed)
    {
        ssize_t n = send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        if (n > 0)
            buffer.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            peerClosed = true;
    }

    void events(pollfd& l, pollfd& d, pollfd& u) const
    {
        l = {listener ? listener.get() : -1, POLLIN, 0};
        d = {down ? down.get() : -1, 0, 0};
        u = {up ? up.get() : -1, 0, 0};
        if (!downClosed && toUp.size() < kRelayBuffer)
            d.events |= POLLIN;
        if (!toDown.empty())
            d.events |= POLLOUT;
        if (!upClosed && toDown.size() < kRelayBuffer)
            u.events |= POLLIN;
        if (!toUp.empty())
            u.events |= POLLOUT;
    }

    void service(const pollfd& l, const pollfd& d, const pollfd& u, int libraryFd)
    {
        if (l.fd >= 0 && (l.revents & POLLIN))
            accept(libraryFd);
        if (d.fd >= 0) {
            if (d.revents & (POLLIN | POLLHUP | POLLERR))
                readInto(down.get(), toUp, downClosed, [&](const char* p, size_t n) { login.initiatorBytes(p, n); });
            if (d.revents & POLLOUT)
                writeFrom(down.get(), toDown, downClosed);
        }
        if (u.fd >= 0) {
            if (u.revents & (POLLIN | POLLHUP | POLLERR))
                readInto(up.get(), toDown, upClosed, [&](const char* p, size_t n) { login.targetBytes(p, n); });
            if (u.revents & POLLOUT)
                writeFrom(up.get(), toUp, upClosed);
        }
        // A side that has gone takes the other with it once what it sent is delivered.
        if (upClosed && toDown.empty() && down)
            down.reset();
        if (downClosed && toUp.empty() && up)
            up.reset();
    }
};

// ---- one session ----------------------------------------------------------------------------
struct Completion {
    bool done = false;
    int status = -1;
    bool unitAttention = false;               // SCSI: CHECK CONDITION with UNIT ATTENTION
    std::vector<uint8_t> data;                // SCSI: the data-in
    std::vector<std::string> discovered;      // discovery: "name\nportal\nportal..."
};

void onDone(iscsi_context*, int status, void*, void* priv)
{
    auto* c = static_cast<Completion*>(priv);
    c->done = true;
    c->status = status;
}

void onTask(iscsi_context*, int status, void* commandData, void* priv)
{
    auto* c = static_cast<Completion*>(priv);
    auto* task = static_cast<scsi_task*>(commandData);
    c->done = true;
    c->status = status;
    c->unitAttention = task && status == SCSI_STATUS_CHECK_CONDITION && task->sense.key == SCSI_SENSE_UNIT_ATTENTION;
    if (task && status == SCSI_STATUS_GOOD && task->datain.data && task->datain.size > 0)
        c->data.assign(task->datain.data, task->datain.data + task->datain.size);
    if (task)
        api()->scsi_free_scsi_task(task);
}

void onDiscovery(iscsi_context*, int status, void* commandData, void* priv)
{
    auto* c = static_cast<Completion*>(priv);
    c->done = true;
    c->status = status;
    if (status != SCSI_STATUS_GOOD)
        return;
    for (auto* a = static_cast<iscsi_discovery_address*>(commandData); a; a = a->next) {
        std::string entry = a->target_name ? a->target_name : "";
        for (auto* p = a->portals; p; p = p->next)
            entry += "\n" + std::string(p->portal ? p->portal : "");
        c->discovered.push_back(std::move(entry));
    }
}

// A stable 24-bit value for the ISID's random part: the same initiator name gives the
// same ISID with the same qualifier, as a real adapter port keeps its own.
uint32_t isidBase(const std::string& initiatorName)
{
    uint32_t h = 2166136261u;
    for (unsigned char ch : initiatorName)
        h = (h ^ ch) * 16777619u;
    return h & 0xffffff;
}

class Session {
public:
    Session(const Api& a, const LoginRequest& request) : a_(a), rq_(request) {}
    ~Session()
    {
        if (ctx_) {
            if (loggedIn_) {
                // No waiting for an answer once the target has closed the connection.
                Completion& out = completion();
                if (a_.iscsi_logout_async(ctx_, onDone, &out) == 0)
                    run([&] { return out.done || !relay_.down; });
            }
            a_.iscsi_destroy_context(ctx_);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects through the relay and logs in: 0 or a status.
    int open(bool discovery)
    {
        const int refused = discovery ? MX_ERR_ISCSI_DISCOVERY_FAILED : MX_ERR_ISCSI_LOGIN_FAILED;
        if (int rc = relay_.open(rq_.portal, rq_.timeoutSeconds); rc != 0)
            return rc;
        ctx_ = a_.iscsi_create_context(rq_.initiatorName.c_str());
        if (!ctx_)
            return refused;
        // A header digest asked for is offered alone (CRC32C). The protocol library offers no
        // data digest but None, whatever is asked: a data digest asked for is not offered,
        // and the result reports what was negotiated (no data digest).
        bool ok = a_.iscsi_set_session_type(ctx_, discovery ? ISCSI_SESSION_DISCOVERY : ISCSI_SESSION_NORMAL) == 0 &&
                  a_.iscsi_set_header_digest(ctx_, rq_.headerDigest ? ISCSI_HEADER_DIGEST_CRC32C
                                                                    : ISCSI_HEADER_DIGEST_NONE) == 0 &&
                  a_.iscsi_set_isid_random(ctx_, isidBase(rq_.initiatorName), rq_.isidQualifier & 0xffff) == 0;
        a_.iscsi_set_noautoreconnect(ctx_, 1);
        if (!discovery)
            ok = ok && a_.iscsi_set_targetname(ctx_, rq_.targetName.c_str()) == 0 &&
                 a_.iscsi_set_immediate_data(ctx_, rq_.immediateData ? ISCSI_IMMEDIATE_DATA_YES
                                                                     : ISCSI_IMMEDIATE_DATA_NO) == 0 &&
                 a_.iscsi_set_initial_r2t(ctx_, rq_.initialR2T ? ISCSI_INITIAL_R2T_YES : ISCSI_INITIAL_R2T_NO) == 0;
        if (!rq_.initiatorAlias.empty())
            ok = ok && a_.iscsi_set_alias(ctx_, rq_.initiatorAlias.c_str()) == 0;
        if (rq_.chap.method >= MX_ISCSI_AUTH_ONE_WAY_CHAP)
            ok = ok && a_.iscsi_set_initiator_username_pwd(ctx_, rq_.chap.initiatorUser.c_str(),
                                                            rq_.chap.initiatorSecret.c_str()) == 0;
        if (rq_.chap.method == MX_ISCSI_AUTH_MUTUAL_CHAP)
            ok = ok && a_.iscsi_set_target_username_pwd(ctx_, rq_.chap.targetUser.c_str(),
                                                         rq_.chap.targetSecret.c_str()) == 0;
        if (!ok)
            return refused;

        const std::string relayAddress = "127.0.0.1:" + std::to_string(relay_.listenPort);
        Completion& connected = completion();
        if (a_.iscsi_connect_async(ctx_, relayAddress.c_str(), onDone, &connected) != 0 ||
            !run([&] { return connected.done && relay_.down; }) || connected.status != SCSI_STATUS_GOOD)
            return refused;

        Completion& login = completion();
        if (a_.iscsi_login_async(ctx_, onDone, &login) != 0)
            return refused;
        const bool answered = run([&] { return login.done; });
        const LoginObservation& o = relay_.login;
        if (o.statusClass != 0)
            return o.statusClass == 2 && o.statusDetail == 1 ? MX_ERR_ISCSI_LOGIN_AUTH : refused;
        if (answered && login.status == SCSI_STATUS_GOOD) {
            loggedIn_ = true;
            // Offered alone, CRC32C is the only answer that lets the login go on; a target
            // that answers otherwise and still completes the login did not take it.
            if (rq_.headerDigest && !digestTaken(o, "HeaderDigest"))
                return MX_ERR_ISCSI_DIGEST_REFUSED;
            return 0;
        }
        // Refused by the library itself: a digest it could not agree on, or the target's
        // CHAP answer did not prove the target secret.
        if (rq_.headerDigest && o.fromTarget.keys.count("HeaderDigest") && !digestTaken(o, "HeaderDigest"))
            return MX_ERR_ISCSI_DIGEST_REFUSED;
        if (rq_.chap.method == MX_ISCSI_AUTH_MUTUAL_CHAP && o.fromTarget.sawChapResponse)
            return MX_ERR_ISCSI_LOGIN_AUTH;
        return refused;
    }

    // Runs the loop until `done` says so; false when the step's time ran out first.
    bool run(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(std::max(1, rq_.timeoutSeconds));
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fds[4];
            const int libraryFd = a_.iscsi_get_fd(ctx_);
            const int wanted = libraryFd >= 0 ? a_.iscsi_which_events(ctx_) : 0;
            fds[0] = {wanted ? libraryFd : -1, static_cast<short>(wanted), 0};
            relay_.events(fds[1], fds[2], fds[3]);
            int n = poll(fds, 4, static_cast<int>(std::min<long long>(left, 100)));
            if (n < 0 && errno != EINTR)
                return false;
            relay_.service(fds[1], fds[2], fds[3], libraryFd);
            // With no events the call still lets the library notice its own time-outs. A
            // failed connection ends the wait: what was to complete did so by now or never.
            if (a_.iscsi_service(ctx_, fds[0].fd >= 0 ? fds[0].revents : 0) < 0)
                return done();
        }
        return true;
    }

    // A completion that lives as long as the context: the library may still call back for
    // a command that did not complete in time (when the context goes, at the latest).
    Completion& completion() { return completions_.emplace_back(); }

    // One SCSI command on the session; null when it did not complete in time. A unit
    // attention (a new session's first command to a LUN gets one) is taken and the command
    // sent again.
    const Completion* command(const std::function<scsi_task*(Completion&)>& send)
    {
        for (int attempt = 0;; ++attempt) {
            Completion& c = completion();
            if (!send(c) || !run([&] { return c.done; }))
                return nullptr;
            if (!c.unitAttention || attempt == 3)
                return &c;
        }
    }

    void fill(Negotiated& n) const
    {
        fillNegotiated(relay_.login, n);
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (getsockname(relay_.up.get(), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
            n.source = endpointOf(ss);
        len = sizeof ss;
        if (getpeername(relay_.up.get(), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
            n.destination = endpointOf(ss);
        int mss = 0;
        socklen_t mlen = sizeof mss;
        if (getsockopt(relay_.up.get(), IPPROTO_TCP, TCP_MAXSEG, &mss, &mlen) == 0 && mss > 0)
            n.tcpMss = static_cast<uint32_t>(mss);
    }

    iscsi_context* context() const { return ctx_; }

private:
    const Api& a_;
    const LoginRequest& rq_;
    Relay relay_;
    std::deque<Completion> completions_;
    iscsi_context* ctx_ = nullptr;
    bool loggedIn_ = false;
};

// Trailing blanks and NULs dropped; leading blanks too.
std::string trimmed(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), n);
    size_t end = s.find_last_not_of(std::string(" \0", 2));
    if (end == std::string::npos)
        return {};
    size_t begin = s.find_first_not_of(' ');
    return s.substr(begin, end + 1 - begin);
}

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// A LUN of the REPORT LUNS list (peripheral or flat addressing).
uint32_t lunNumber(const uint8_t* p)
{
    switch (p[0] >> 6) {
    case 0: return p[1];
    case 1: return (uint32_t(p[0] & 0x3f) << 8) | p[1];
    default: return (uint32_t(p[0]) << 8) | p[1];
    }
}

}  // namespace

int discover(const LoginRequest& request, std::vector<DiscoveredTarget>& targets)
{
    targets.clear();
    const Api* a = api();
    if (!a)
        return MX_ERR_NOT_SUPPORTED;
    Session s(*a, request);
    if (int rc = s.open(true); rc != 0)
        return rc;
    Completion& c = s.completion();
    if (a->iscsi_discovery_async(s.context(), onDiscovery, &c) != 0 || !s.run([&] { return c.done; }) ||
        c.status != SCSI_STATUS_GOOD)
        return MX_ERR_ISCSI_DISCOVERY_FAILED;
    for (const std::string& entry : c.discovered) {
        DiscoveredTarget t;
        size_t at = entry.find('\n');
        t.name = entry.substr(0, at);
        while (at != std::string::npos) {
            size_t next = entry.find('\n', at + 1);
            DiscoveredPortal p;
            if (parseTargetAddress(entry.substr(at + 1, next == std::string::npos ? next : next - at - 1), p))
                t.portals.push_back(p);
            at = next;
        }
        if (!t.name.empty())
            targets.push_back(std::move(t));
    }
    return 0;
}

int login(const LoginRequest& request, Negotiated& negotiated)
{
    const Api* a = api();
    if (!a)
        return MX_ERR_NOT_SUPPORTED;
    Session s(*a, request);
    int rc = s.open(false);
    if (rc == 0)
        s.fill(negotiated);
    return rc;
}

int reportLuns(const LoginRequest& request, std::vector<Lun>& luns)
{
    luns.clear();
    const Api* a = api();
    if (!a)
        return MX_ERR_NOT_SUPPORTED;
    Session s(*a, request);
    if (int rc = s.open(false); rc != 0)
        return rc;
    iscsi_context* ctx = s.context();

    // The list, asked again with room for all of it when the first answer was cut short.
    std::vector<uint8_t> list;
    for (uint32_t room = 4096;;) {
        const Completion* c = s.command([&](Completion& cc) {
            return a->iscsi_reportluns_task(ctx, 0, static_cast<int>(room), onTask, &cc);
        });
        if (!c || c->status != SCSI_STATUS_GOOD || c->data.size() < 8)
            return MX_ERR_ISCSI_LOGIN_FAILED;
        uint32_t need = be32(c->data.data()) + 8;
        list = c->data;
        if (need <= room || room >= (1u << 20))
            break;
        room = std::min<uint32_t>(need, 1u << 20);
    }
    size_t count = std::min<size_t>(be32(list.data()), list.size() - 8) / 8;

    for (size_t i = 0; i < count; ++i) {
        Lun lun;
        lun.lun = lunNumber(list.data() + 8 + i * 8);
        const int n = static_cast<int>(lun.lun);
        // A command that fails leaves its field empty; one that does not complete ends the call.
        const Completion* inq = s.command([&](Completion& c) { return a->iscsi_inquiry_task(ctx, n, 0, 0, 255, onTask, &c); });
        if (!inq)
            return MX_ERR_ISCSI_LOGIN_FAILED;
        lun.type = 0x1f;  // unknown, when the LUN does not answer
        if (inq->status == SCSI_STATUS_GOOD && !inq->data.empty()) {
            const auto& d = inq->data;
            lun.type = d[0] & 0x1f;
            if (d.size() >= 16)
                lun.vendor = trimmed(d.data() + 8, 8);
            if (d.size() >= 32)
                lun.model = trimmed(d.data() + 16, 16);
        }
        const Completion* vpd =
            s.command([&](Completion& c) { return a->iscsi_inquiry_task(ctx, n, 1, 0x80, 255, onTask, &c); });
        if (!vpd)
            return MX_ERR_ISCSI_LOGIN_FAILED;
        if (vpd->status == SCSI_STATUS_GOOD && vpd->data.size() >= 4 && vpd->data[1] == 0x80)
            lun.serial = trimmed(vpd->data.data() + 4, std::min<size_t>(vpd->data[3], vpd->data.size() - 4));
        const Completion* cap =
            s.command([&](Completion& c) { return a->iscsi_readcapacity10_task(ctx, n, 0, 0, onTask, &c); });
        if (!cap)
            return MX_ERR_ISCSI_LOGIN_FAILED;
        if (cap->status == SCSI_STATUS_GOOD && cap->data.size() >= 8) {
            uint32_t last = be32(cap->data.data());
            lun.blockSize = be32(cap->data.data() + 4);
            lun.blocks = uint64_t(last) + 1;
            if (last == 0xffffffffu) {
                const Completion* cap16 =
                    s.command([&](Completion& c) { return a->iscsi_readcapacity16_task(ctx, n, onTask, &c); });
                if (!cap16)
                    return MX_ERR_ISCSI_LOGIN_FAILED;
                if (cap16->status == SCSI_STATUS_GOOD && cap16->data.size() >= 12) {
                    const uint8_t* d = cap16->data.data();
                    lun.blocks = ((uint64_t(be32(d)) << 32) | be32(d + 4)) + 1;
                    lun.blockSize = be32(d + 8);
                }
            }
        }
        luns.push_back(std::move(lun));
    }
    return 0;
}

}  // namespace mx::iscsi::wire
