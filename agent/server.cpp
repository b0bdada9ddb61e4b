// The agent's network side: one thread, asynchronous I/O, one session per connection.
// A session reads a frame (4-byte big-endian length, JSON text), answers it, and waits
// for the next; every wait has a timeout, so a slow client costs nothing but its socket
// until the timeout closes it.
//
// Connections come from the TCP address and from the Unix-domain socket of this host's
// clients. On TCP the first byte a client sends tells a TLS handshake from a plain frame;
// a TLS connection is served by the same session code, over the TLS stream, with the same
// limits (a handshake is timed as a frame is, from its first byte).
//
// Nothing a client does can hold the agent: a frame's body is buffered as it arrives
// (never reserved from what its header announces), within a bound on the bytes buffered
// across all connections; when the connection limit (or one peer's share of it) is
// reached, a new client takes the place of the connection idle the longest, a connection
// that has sent nothing for a short grace period first; and a changing request that
// finds the model locked by another process is tried again later instead of waiting on
// the only thread.
#include "agent/agent.h"
#include "agent/authdelay.h"
#include "agent/refusallog.h"
#include "agent/tls.h"

#include "lib/core/host.h"
#include "lib/remote/protocol.h"
#include "mgmt/mx_core.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace agent {
namespace {

using asio::ip::tcp;
using local = asio::local::stream_protocol;
using mx::remote::kMaxMessage;
using Clock = std::chrono::steady_clock;

// Bytes read at a time into a frame's body.
constexpr size_t kReadChunk = 64 * 1024;

class Session;

// What the sessions share: the live sessions, how many each peer holds, the bytes of
// requests buffered across all of them, and the failed authentications of each peer.
struct Shared {
    std::unordered_set<Session*> sessions;
    std::map<std::string, size_t> perPeer;
    size_t buffered = 0;
    // Refused connections and requests: at most 20 lines a minute on standard error.
    RefusalLog refusals{20, std::chrono::minutes(1)};
    AuthDelay authDelay;
    // TLS with the host's key and certificate; null when the host has none.
    asio::ssl::context* tls = nullptr;

    void refused(const std::string& peer, const std::string& reason)
    {
        for (const std::string& line : refusals.refusal(Clock::now(), peer, reason))
            std::fprintf(stderr, "%s\n", line.c_str());
    }
};

// The connection under a session: TCP, plain or (once the client began a handshake) TLS,
// or the Unix-domain socket. The session reads and writes through it alone, so the
// frame limits and timeouts are the same for every kind.
class Stream {
public:
    explicit Stream(tcp::socket socket) : tcp_(std::move(socket)) {}
    explicit Stream(local::socket socket) : local_(std::move(socket)) {}

    asio::any_io_executor executor() { return tcp_ ? tcp_->get_executor() : local_->get_executor(); }
    bool isTcp() const { return tcp_.has_value(); }
    bool isTls() const { return tls_ != nullptr; }

    template <typename Handler>
    void readSome(asio::mutable_buffer buffer, Handler&& handler)
    {
        if (tls_)
            tls_->async_read_some(buffer, std::forward<Handler>(handler));
        else if (tcp_)
            tcp_->async_read_some(buffer, std::forward<Handler>(handler));
        else
            local_->async_read_some(buffer, std::forward<Handler>(handler));
    }

    template <typename Handler>
    void write(asio::const_buffer buffer, Handler&& handler)
    {
        if (tls_)
            asio::async_write(*tls_, buffer, std::forward<Handler>(handler));
        else if (tcp_)
            asio::async_write(*tcp_, buffer, std::forward<Handler>(handler));
        else
            asio::async_write(*local_, buffer, std::forward<Handler>(handler));
    }

    // TCP: waits until the client has sent something (or closed), without taking it.
    template <typename Handler>
    void waitReadable(Handler&& handler)
    {
        tcp_->async_wait(tcp::socket::wait_read, std::forward<Handler>(handler));
    }

    // TCP: the first byte waiting, left in place; -1 at end of stream or on an error.
    int peekByte()
    {
        uint8_t byte = 0;
        asio::error_code ec;
        size_t n = tcp_->receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
        return ec || n != 1 ? -1 : byte;
    }

    // TCP: TLS from here on, server side.
    template <typename Handler>
    void handshake(asio::ssl::context& context, Handler&& handler)
    {
        tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(*tcp_, context);
        tls_->async_handshake(asio::ssl::stream_base::server, std::forward<Handler>(handler));
    }

    void close()
    {
        asio::error_code ignored;
        if (tcp_) {
            tcp_->shutdown(tcp::socket::shutdown_both, ignored);
            tcp_->close(ignored);
        } else {
            local_->shutdown(local::socket::shutdown_both, ignored);
            local_->close(ignored);
        }
    }

private:
    std::optional<tcp::socket> tcp_;
    std::optional<local::socket> local_;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // Idle and Reading connections may be closed to make room, Busy ones (running or
    // answering a request) are kept.
    enum class State { Idle, Reading, Busy };

    // `plain`: a plain frame is served (false: answered 316 and the connection closed).
    Session(Stream stream, const Options& options, std::shared_ptr<Shared> shared, std::string peer, Client client,
            bool plain)
        : stream_(std::move(stream)), timer_(stream_.executor()), options_(options), shared_(std::move(shared)),
          peer_(std::move(peer)), loginKey_(AuthDelay::keyOf(peer_)), client_(std::move(client)), plainServed_(plain),
          started_(Clock::now()), lastHeard_(started_)
    {
        shared_->sessions.insert(this);
        ++shared_->perPeer[peer_];
    }
    ~Session()
    {
        close();
        wipeBuffers();
        shared_->sessions.erase(this);
    }

    void start()
    {
        if (stream_.isTcp())
            detect();
        else
            readHeader();
    }

    // Closes the connection; from here on it counts neither for its peer nor for the
    // bytes buffered (its waits end with an error and the session goes with the last).
    void close()
    {
        timer_.cancel();
        stream_.close();
        if (closed_)
            return;
        closed_ = true;
        release();
        if (auto it = shared_->perPeer.find(peer_); it != shared_->perPeer.end() && --it->second == 0)
            shared_->perPeer.erase(it);
    }

    const std::string& peer() const { return peer_; }
    State state() const { return state_; }
    bool heardAny() const { return heardAny_; }
    Clock::time_point started() const { return started_; }
    Clock::time_point lastHeard() const { return lastHeard_; }
    bool open() const { return !closed_; }

private:
    // Closes the connection when the current wait takes longer than `ms`.
    void arm(int ms)
    {
        timer_.expires_after(std::chrono::milliseconds(ms));
        timer_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
            if (ec)
                return;
            if (auto self = weak.lock())
                self->close();
        });
    }

    void heard()
    {
        heardAny_ = true;
        lastHeard_ = Clock::now();
    }

    // Gives the bytes this session counts back to the shared bound.
    void release()
    {
        shared_->buffered -= std::min(shared_->buffered, reserved_);
        reserved_ = 0;
    }

    // Request bytes may hold a password or a secret: overwritten before they are freed.
    void wipeBuffers()
    {
        if (!body_.empty())
            explicit_bzero(body_.data(), body_.size());
        if (!request_.empty())
            explicit_bzero(request_.data(), request_.size());
        std::vector<char>().swap(body_);
        std::string().swap(request_);
    }

    // TCP: the first byte, under the idle timeout, tells TLS from plain. A handshake is
    // then timed as a frame is.
    void detect()
    {
        state_ = State::Idle;
        arm(options_.idleTimeoutMs);
        stream_.waitReadable([self = shared_from_this()](const asio::error_code& ec) {
            if (ec || self->closed_)
                return self->close();
            int first = self->stream_.peekByte();
            if (first < 0)
                return self->close();
            if (first != mx::remote::kTlsHandshakeByte)
                return self->readHeader();
            self->heard();
            if (!self->shared_->tls) {
                self->shared_->refused(self->peer_, "TLS handshake, but the agent has no key and certificate; connection closed");
                return self->close();
            }
            self->state_ = State::Reading;
            self->timer_.cancel();
            self->arm(self->options_.frameTimeoutMs);
            self->stream_.handshake(*self->shared_->tls, [self](const asio::error_code& hec) {
                if (self->closed_)
                    return self->close();
                if (hec) {
                    self->shared_->refused(self->peer_, "TLS handshake failed; connection closed");
                    return self->close();
                }
                self->timer_.cancel();
                self->readHeader();
            });
        });
    }

    void readHeader()
    {
        state_ = State::Idle;
        headerGot_ = 0;
        arm(options_.idleTimeoutMs);
        readHeaderPart();
    }

    // The header is read as it comes: its first byte starts a frame, which must then
    // arrive within the frame timeout.
    void readHeaderPart()
    {
        stream_.readSome(asio::buffer(header_ + headerGot_, sizeof header_ - headerGot_),
                         [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                             if (ec || self->closed_)
                                 return self->close();
                             self->heard();
                             if (self->headerGot_ == 0) {
                                 self->state_ = State::Reading;
                                 self->timer_.cancel();
                                 self->arm(self->options_.frameTimeoutMs);
                             }
                             self->headerGot_ += n;
                             if (self->headerGot_ < sizeof self->header_)
                                 return self->readHeaderPart();
                             self->headerDone();
                         });
    }

    void headerDone()
    {
        uint32_t length = mx::remote::getLength(header_);
        if (length == 0 || length > kMaxMessage) {
            // The stream cannot be trusted past a bad length: answer once and close.
            timer_.cancel();
            state_ = State::Busy;
            if (plainRefused())
                return refusePlain();
            shared_->refused(peer_, "bad frame length; connection closed");
            answer(handleRequest(std::string(), false), true);
            return;
        }
        expected_ = length;
        readBody();
    }

    bool plainRefused() const { return !plainServed_ && !stream_.isTls(); }

    // A plain frame where TLS is required: answered without being run, then closed.
    void refusePlain()
    {
        shared_->refused(peer_, "plain connection where TLS is required; connection closed");
        wipeBuffers();
        release();
        answer(mx::remote::dumpMessage(mx::json{{"status", MX_ERR_AGENT_TLS_REQUIRED}, {"out", mx::json::object()}}), true);
    }

    void readBody()
    {
        size_t got = body_.size();
        size_t chunk = std::min(kReadChunk, expected_ - got);
        if (shared_->buffered + chunk > options_.maxBuffered) {
            // Every connection together may buffer only so much.
            shared_->refused(peer_, "request buffers full; connection closed");
            return close();
        }
        shared_->buffered += chunk;
        reserved_ += chunk;
        body_.resize(got + chunk);
        stream_.readSome(asio::buffer(body_.data() + got, chunk),
                         [self = shared_from_this(), got, chunk](const asio::error_code& ec, size_t n) {
                             if (ec || self->closed_)
                                 return self->close();
                             // What was not filled goes back to the bound.
                             self->reserved_ -= chunk - n;
                             self->shared_->buffered -= std::min(self->shared_->buffered, chunk - n);
                             self->body_.resize(got + n);
                             self->heard();
                             if (self->body_.size() < self->expected_)
                                 return self->readBody();
                             self->timer_.cancel();
                             self->state_ = State::Busy;
                             if (self->plainRefused())
                                 return self->refusePlain();
                             // The request keeps its place in the bound until answered.
                             self->request_.assign(self->body_.begin(), self->body_.end());
                             explicit_bzero(self->body_.data(), self->body_.size());
                             std::vector<char>().swap(self->body_);
                             self->begin();
                         });
    }

    // Starts the request, at once unless it is a login of a peer that failed often:
    // that waits first, on the timer (other clients are served meanwhile, and the
    // connection may be closed to make room), and only then is the password checked, so
    // a peer's guesses cost the agent no more than one check per wait and connection.
    void begin()
    {
        auto wait = shared_->authDelay.delay(Clock::now(), loginKey_);
        if (wait.count() <= 0 || !isAuthenticateRequest(request_))
            return runFirst();
        state_ = State::Idle;
        timer_.expires_after(wait);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (ec || self->closed_)
                return self->close();
            self->state_ = State::Busy;
            self->runFirst();
        });
    }

    void runFirst()
    {
        firstTry_ = Clock::now();
        retryMs_ = 10;
        run();
    }

    // Runs the request; a changing request that found the model lock held is run again
    // after a pause, other clients being served meanwhile, until the lock budget runs out.
    void run()
    {
        Outcome outcome;
        std::string text = handleRequest(request_, client_, options_.readOnly, options_.requireAuth, outcome);
        logRefusal(outcome);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstTry_).count();
        if (!outcome.lockBusy || waited + retryMs_ > options_.lockBudgetMs) {
            wipeBuffers();
            release();
            if (outcome.refusal == Refusal::AuthFailed)
                shared_->authDelay.failed(Clock::now(), loginKey_);
            answer(std::move(text), false);
            return;
        }
        timer_.expires_after(std::chrono::milliseconds(retryMs_));
        retryMs_ = std::min(retryMs_ * 2, 100);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (ec || !self->open())
                return self->close();
            self->run();
        });
    }

    void logRefusal(const Outcome& outcome)
    {
        switch (outcome.refusal) {
        case Refusal::None:
            return;
        case Refusal::BadRequest:
            return shared_->refused(peer_, "malformed request");
        case Refusal::ReadOnly:
            return shared_->refused(peer_, "change refused: the host is served read-only");
        case Refusal::NotAuthenticated:
            return shared_->refused(peer_, "request before authentication refused");
        case Refusal::AuthFailed:
            return shared_->refused(peer_, "authentication failed for user \"" + outcome.user + "\"");
        case Refusal::AccessRefused:
            return shared_->refused(peer_, "user \"" + outcome.user + "\" may not manage this host from there");
        case Refusal::ReadOnlyUser:
            return shared_->refused(peer_, "change refused: the user has read-only access");
        }
    }

    void answer(std::string text, bool closeAfter)
    {
        answer_.assign(4, '\0');
        mx::remote::putLength(reinterpret_cast<uint8_t*>(answer_.data()), static_cast<uint32_t>(text.size()));
        answer_ += text;
        int latency = answerLatencyMs();
        if (latency <= 0)
            return send(closeAfter);
        // Test hook: the answer leaves after the delay the host facts ask for, without
        // holding up other clients.
        timer_.expires_after(std::chrono::milliseconds(latency));
        timer_.async_wait([self = shared_from_this(), closeAfter](const asio::error_code& ec) {
            if (ec)
                return self->close();
            self->send(closeAfter);
        });
    }

    void send(bool closeAfter)
    {
        arm(options_.frameTimeoutMs);
        stream_.write(asio::buffer(answer_), [self = shared_from_this(), closeAfter](const asio::error_code& ec, size_t) {
            self->timer_.cancel();
            std::string().swap(self->answer_);
            if (ec || closeAfter || self->closed_)
                return self->close();
            self->readHeader();
        });
    }

    Stream stream_;
    asio::steady_timer timer_;
    const Options& options_;
    std::shared_ptr<Shared> shared_;
    std::string peer_;
    std::string loginKey_;  // failed logins are counted under this (AuthDelay::keyOf)
    Client client_;
    bool plainServed_;
    State state_ = State::Idle;
    bool closed_ = false;
    bool heardAny_ = false;
    Clock::time_point started_;
    Clock::time_point lastHeard_;
    uint8_t header_[4] = {};
    size_t headerGot_ = 0;
    size_t expected_ = 0;
    std::vector<char> body_;
    size_t reserved_ = 0;  // bytes of body_ counted in Shared::buffered
    std::string request_;
    Clock::time_point firstTry_;
    int retryMs_ = 10;
    std::string answer_;
};

bool isLoopback(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

// The Unix-domain socket of this host's clients, at agentSocketFile(): any local user may
// connect (mode 0666) and the kernel tells who did. A socket file left by an agent that
// ended is replaced; one that another agent still serves is left to it.
class LocalSocket {
public:
    explicit LocalSocket(asio::io_context& io) : acceptor_(io) {}
    ~LocalSocket() { remove(); }

    local::acceptor& acceptor() { return acceptor_; }
    const std::string& path() const { return path_; }

    // Binds and listens; false (after saying why on standard error) when the socket is
    // not to be served.
    bool open()
    {
        std::string path = mx::agentSocketFile();
        if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
            std::fprintf(stderr, "mxagentd: the local socket path %s is too long; no local socket\n", path.c_str());
            return false;
        }
        if (!makeFolder(mx::hostPath("/var")) || !makeFolder(mx::hostPath("/var/run")))
            return false;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                std::fprintf(stderr, "mxagentd: %s exists and is no socket; no local socket\n", path.c_str());
                return false;
            }
            if (served(path)) {
                std::fprintf(stderr, "mxagentd: another agent serves this host on %s; its socket is left to it\n",
                             path.c_str());
                return false;
            }
            unlink(path.c_str());
        }
        asio::error_code ec;
        acceptor_.open(local::endpoint().protocol(), ec);
        if (!ec)
            acceptor_.bind(local::endpoint(path), ec);
        if (ec) {
            std::fprintf(stderr, "mxagentd: cannot bind the local socket %s: %s\n", path.c_str(), ec.message().c_str());
            acceptor_.close(ec);
            return false;
        }
        path_ = path;
        if (chmod(path.c_str(), 0666) != 0 || lstat(path.c_str(), &st) != 0) {
            std::fprintf(stderr, "mxagentd: cannot open the local socket %s to local users: %s\n", path.c_str(),
                         std::strerror(errno));
            remove();
            return false;
        }
        device_ = st.st_dev;
        inode_ = st.st_ino;
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            std::fprintf(stderr, "mxagentd: cannot listen on the local socket %s: %s\n", path.c_str(),
                         ec.message().c_str());
            remove();
            return false;
        }
        return true;
    }

    // Stops listening and removes the socket file, when it is still the one bound here.
    void remove()
    {
        asio::error_code ignored;
        acceptor_.close(ignored);
        if (path_.empty())
            return;
        struct stat st;
        if (lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
            unlink(path_.c_str());
        path_.clear();
    }

private:
    // Makes a folder of the socket's path (0755) when it is missing.
    static bool makeFolder(const std::string& dir)
    {
        if (mkdir(dir.c_str(), 0755) == 0) {
            chmod(dir.c_str(), 0755);  // whatever the umask took away
            return true;
        }
        struct stat st;
        if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        std::fprintf(stderr, "mxagentd: cannot make %s for the local socket: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }

    // Whether an agent accepts connections on the socket file now (a connect that does
    // not block: a full queue counts as served too).
    static bool served(const std::string& path)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
        ::close(fd);
        return live;
    }

    local::acceptor acceptor_;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

class Server {
public:
    Server(asio::io_context& io, const Options& options, const tcp::endpoint& endpoint, asio::ssl::context* tls)
        : options_(options), acceptor_(io), local_(io), signals_(io, SIGTERM, SIGINT), shared_(std::make_shared<Shared>())
    {
        shared_->tls = tls;
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        if (endpoint.address().is_v6())
            acceptor_.set_option(asio::ip::v6_only(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
        signals_.async_wait([this](const asio::error_code& ec, int) {
            if (!ec)
                shutdown();
        });
        accept();
        if (options_.localSocket && local_.open())
            acceptLocal();
    }

    // The local socket's path; empty when it is not served.
    const std::string& localSocketPath() const { return local_.path(); }

private:
    size_t perPeerLimit() const
    {
        if (options_.maxPerPeer > 0)
            return options_.maxPerPeer;
        return std::max<size_t>(1, options_.maxClients / 2);
    }

    // The connection to close to make room, among those of `peer` (or all when empty):
    // one that has sent nothing for the grace period, the oldest first; else the one idle
    // the longest. Connections running or answering a request are kept. Null when none.
    Session* victim(const std::string& peer) const
    {
        auto now = Clock::now();
        auto grace = std::chrono::milliseconds(options_.silentGraceMs);
        Session* silent = nullptr;
        Session* idlest = nullptr;
        for (Session* s : shared_->sessions) {
            if (!s->open() || s->state() == Session::State::Busy || (!peer.empty() && s->peer() != peer))
                continue;
            if (!s->heardAny() && now - s->started() >= grace && (!silent || s->started() < silent->started()))
                silent = s;
            if (!idlest || s->lastHeard() < idlest->lastHeard())
                idlest = s;
        }
        return silent ? silent : idlest;
    }

    // Whether a new connection from `peer` can be served, closing another to make room.
    bool makeRoom(const std::string& peer)
    {
        auto count = [&](const std::string& p) {
            auto it = shared_->perPeer.find(p);
            return it != shared_->perPeer.end() ? it->second : 0;
        };
        if (count(peer) >= perPeerLimit()) {
            Session* s = victim(peer);
            if (!s) {
                shared_->refused(peer, "connection limit of the peer reached; connection refused");
                return false;
            }
            shared_->refused(peer, "connection limit of the peer reached; its idlest connection closed");
            s->close();
        }
        if (liveSessions() >= options_.maxClients) {
            Session* s = victim(std::string());
            if (!s) {
                shared_->refused(peer, "connection limit reached; connection refused");
                return false;
            }
            shared_->refused(s->peer(), "connection limit reached; idle connection closed to make room");
            s->close();
        }
        return true;
    }

    // Sessions whose connection is still open (a closed one goes once its waits end).
    size_t liveSessions() const
    {
        size_t n = 0;
        for (Session* s : shared_->sessions)
            n += s->open() ? 1 : 0;
        return n;
    }

    void accept()
    {
        acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor_.is_open())
                return;
            if (!ec) {
                asio::error_code peerError;
                tcp::endpoint remote = socket.remote_endpoint(peerError);
                std::string peer = peerError ? std::string("?") : remote.address().to_string();
                asio::error_code ignored;
                if (!makeRoom(peer)) {
                    socket.close(ignored);
                } else {
                    socket.set_option(tcp::no_delay(true), ignored);
                    Client client;
                    client.peer = peer;
                    client.thisHost = !peerError && isLoopback(remote.address());
                    // Plain frames: from loopback unless TLS is required there too, from
                    // anywhere when insecure.
                    bool plain = options_.insecure || (client.thisHost && !options_.requireTls);
                    std::make_shared<Session>(Stream(std::move(socket)), options_, shared_, peer, std::move(client),
                                              plain)
                        ->start();
                }
            }
            accept();
        });
    }

    // Clients on the local socket: who they are comes from the kernel (SO_PEERCRED).
    void acceptLocal()
    {
        local_.acceptor().async_accept([this](const asio::error_code& ec, local::socket socket) {
            if (ec == asio::error::operation_aborted || !local_.acceptor().is_open())
                return;
            if (!ec) {
                ucred cred{};
                socklen_t len = sizeof cred;
                bool known = getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                             len == sizeof cred;
                std::string peer = known ? "local uid " + std::to_string(cred.uid) : std::string("local uid ?");
                asio::error_code ignored;
                if (!makeRoom(peer)) {
                    socket.close(ignored);
                } else {
                    Client client;
                    client.peer = "local";
                    client.thisHost = true;
                    client.rootOnSocket = known && cred.uid == 0;
                    std::make_shared<Session>(Stream(std::move(socket)), options_, shared_, peer, std::move(client), true)
                        ->start();
                }
            }
            acceptLocal();
        });
    }

    // Stops accepting and closes every connection; the run loop then ends by itself
    // once the cancelled waits have completed.
    void shutdown()
    {
        asio::error_code ignored;
        acceptor_.close(ignored);
        local_.remove();
        std::vector<Session*> live(shared_->sessions.begin(), shared_->sessions.end());
        for (Session* s : live)
            s->close();
    }

    const Options& options_;
    tcp::acceptor acceptor_;
    LocalSocket local_;
    asio::signal_set signals_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace

int serve(const Options& options)
{
    asio::error_code ec;
    asio::ip::address address = asio::ip::make_address(options.address, ec);
    if (ec) {
        std::fprintf(stderr, "mxagentd: not an IP address: %s\n", options.address.c_str());
        return 2;
    }
    bool loopback = isLoopback(address);
    if (!loopback && !options.allowRemote) {
        std::fprintf(stderr,
                     "mxagentd: %s is not a loopback address; listening there needs --allow-remote\n",
                     options.address.c_str());
        return 2;
    }
    // The identity: needed when a client may have to use TLS (always with --require-tls,
    // beyond loopback unless --insecure); without it, only plain loopback clients.
    Identity identity;
    std::string problem;
    IdentityState state = loadIdentity(identity, problem);
    bool tlsNeeded = options.requireTls || (!loopback && !options.insecure);
    if (state == IdentityState::Unusable) {
        std::fprintf(stderr, "mxagentd: %s\n", problem.c_str());
        return 1;
    }
    if (state == IdentityState::Missing) {
        if (tlsNeeded) {
            std::fprintf(stderr,
                         "mxagentd: %s: the agent has no key and certificate, and TLS is required %s; make them with "
                         "`mxhost agentcert %s`\n",
                         problem.c_str(), options.requireTls ? "(--require-tls)" : "beyond loopback",
                         mx::hostDir().c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "mxagentd: %s: no key and certificate, TLS clients are refused (make them with `mxhost agentcert "
                     "%s`)\n",
                     problem.c_str(), mx::hostDir().c_str());
    }
    if (options.insecure)
        std::fprintf(stderr,
                     "mxagentd: WARNING: --insecure: plain connections are taken from every address; their traffic, "
                     "passwords included, goes in clear\n");
    // A changing request never waits on this thread for the model lock: it is tried
    // again later (Session::run).
    mx::ModelLock::setWaitLimit(0);
    asio::io_context io;
    try {
        Server server(io, options, tcp::endpoint(address, options.port), identity.context.get());
        if (!identity.fingerprint.empty())
            std::fprintf(stderr, "mxagentd: certificate %s\n", identity.fingerprint.c_str());
        if (!server.localSocketPath().empty())
            std::fprintf(stderr, "mxagentd: local socket %s\n", server.localSocketPath().c_str());
        std::fprintf(stderr, "mxagentd: serving %s on %s port %u%s%s%s\n", mx::hostDir().c_str(),
                     options.address.c_str(), unsigned(options.port), options.readOnly ? " (read-only)" : "",
                     options.requireTls ? " (TLS required)" : "", options.requireAuth ? " (authentication required)" : "");
        io.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mxagentd: cannot listen on %s port %u: %s\n", options.address.c_str(),
                     unsigned(options.port), e.what());
        return 1;
    }
    return 0;
}

}  // namespace agent
