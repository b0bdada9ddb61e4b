#include "lib/remote/client.h"

#include "lib/core/fd.h"
#include "lib/core/ops.h"
#include "lib/remote/protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

namespace mx::remote {
namespace {

// Proxy addresses handed out by this process: marker byte, then the table index.
constexpr uint8_t kProxyMarker = 0xA5;

// One host of the lookup table and its connection, kept open for the process.
struct Host {
    MX_HOSTADDR record{};
    std::mutex lock;  // one call at a time on the connection
    UniqueFd fd;
};

std::mutex gTableLock;
std::deque<Host> gTable;  // a deque keeps entries in place as it grows

Host* hostFor(const MX_WWN& proxy)
{
    if (proxy.wwn[0] != kProxyMarker || proxy.wwn[1] || proxy.wwn[2] || proxy.wwn[3])
        return nullptr;
    size_t index = (size_t(proxy.wwn[4]) << 24) | (size_t(proxy.wwn[5]) << 16) | (size_t(proxy.wwn[6]) << 8) |
                   proxy.wwn[7];
    std::lock_guard<std::mutex> guard(gTableLock);
    return index < gTable.size() ? &gTable[index] : nullptr;
}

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

void closeConnection(Host& h) { h.fd.reset(); }

int connectTo(Host& h)
{
    sockaddr_storage ss{};
    socklen_t len;
    if (h.record.flags & MX_HOSTADDR_IPV6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        std::memcpy(&a->sin6_addr, h.record.ip, 16);
        a->sin6_port = htons(h.record.port ? h.record.port : kDefaultPort);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        std::memcpy(&a->sin_addr, h.record.ip, 4);
        a->sin_port = htons(h.record.port ? h.record.port : kDefaultPort);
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
    h.fd = std::move(fd);
    return MX_OK;
}

enum class Exchange { Ok, ClosedBeforeAnswer, Failed };

bool sendAll(int fd, const std::string& data, Clock::time_point deadline)
{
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
bool recvAll(int fd, uint8_t* buffer, size_t size, Clock::time_point deadline, size_t& got)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, buffer + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, deadline))
            continue;
        return false;
    }
    return true;
}

Exchange exchange(int fd, const std::string& frame, std::string& answer)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    if (!sendAll(fd, frame, deadline))
        return Exchange::ClosedBeforeAnswer;
    uint8_t header[4];
    size_t got = 0;
    if (!recvAll(fd, header, sizeof header, deadline, got))
        return got == 0 && msLeft(deadline) > 0 ? Exchange::ClosedBeforeAnswer : Exchange::Failed;
    uint32_t length = getLength(header);
    if (length == 0 || length > kMaxMessage)
        return Exchange::Failed;
    answer.resize(length);
    if (!recvAll(fd, reinterpret_cast<uint8_t*>(answer.data()), length, deadline, got))
        return Exchange::Failed;
    return Exchange::Ok;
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
        bool reused = static_cast<bool>(h->fd);
        if (!reused)
            if (int status = connectTo(*h); status != MX_OK)
                return status;
        Exchange result = exchange(h->fd.get(), frame, answer);
        if (result == Exchange::Ok)
            break;
        closeConnection(*h);
        // A kept connection closed without an answer: most likely the agent closed it
        // while idle. A reading request is sent once more on a new connection; a changing
        // one is not, since the agent may have applied it before the connection dropped.
        if (result == Exchange::ClosedBeforeAnswer && reused && attempt == 0 && readOnly)
            continue;
        return MX_ERR_AGENT_NO_ANSWER;
    }
    std::optional<json> message = parseMessage(answer);
    if (!message) {
        closeConnection(*h);
        return MX_ERR_AGENT_NO_ANSWER;
    }
    auto status = message->find("status");
    if (status == message->end() || !status->is_number_integer()) {
        closeConnection(*h);
        return MX_ERR_AGENT_NO_ANSWER;
    }
    auto outputs = message->find("out");
    if (outputs != message->end() && outputs->is_object())
        out = std::move(*outputs);
    else if (outputs == message->end() || outputs->is_null())
        out = json::object();
    else {
        closeConnection(*h);
        return MX_ERR_AGENT_NO_ANSWER;
    }
    int64_t value = status->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) {
        closeConnection(*h);
        return MX_ERR_AGENT_NO_ANSWER;
    }
    return static_cast<int>(value);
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

}  // namespace mx::remote
