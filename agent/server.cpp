// The agent's network side: one thread, asynchronous I/O, one session per connection.
// A session reads a frame (4-byte big-endian length, JSON text), answers it, and waits
// for the next; every wait has a timeout, so a slow client costs nothing but its socket
// until the timeout closes it.
//
// Nothing a client does can hold the agent: a frame's body is buffered as it arrives
// (never reserved from what its header announces), within a bound on the bytes buffered
// across all connections; when the connection limit (or one peer's share of it) is
// reached, a new client takes the place of the connection idle the longest, a connection
// that has sent nothing for a short grace period first; and a changing request that
// finds the model locked by another process is tried again later instead of waiting on
// the only thread.
#include "agent/agent.h"
#include "agent/refusallog.h"

#include "lib/core/host.h"
#include "lib/remote/protocol.h"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace agent {
namespace {

using asio::ip::tcp;
using mx::remote::kMaxMessage;
using Clock = std::chrono::steady_clock;

// Bytes read at a time into a frame's body.
constexpr size_t kReadChunk = 64 * 1024;

class Session;

// What the sessions share: the live sessions, how many each peer holds, and the bytes of
// requests buffered across all of them.
struct Shared {
    std::unordered_set<Session*> sessions;
    std::map<std::string, size_t> perPeer;
    size_t buffered = 0;
    // Refused connections and requests: at most 20 lines a minute on standard error.
    RefusalLog refusals{20, std::chrono::minutes(1)};

    void refused(const std::string& peer, const char* reason)
    {
        for (const std::string& line : refusals.refusal(Clock::now(), peer, reason))
            std::fprintf(stderr, "%s\n", line.c_str());
    }
};

class Session : public std::enable_shared_from_this<Session> {
public:
    enum class State { Idle, Reading, Busy };

    Session(tcp::socket socket, const Options& options, std::shared_ptr<Shared> shared, std::string peer)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), options_(options), shared_(std::move(shared)),
          peer_(std::move(peer)), started_(Clock::now()), lastHeard_(started_)
    {
        shared_->sessions.insert(this);
        ++shared_->perPeer[peer_];
    }
    ~Session()
    {
        close();
        shared_->sessions.erase(this);
    }

    void start() { readHeader(); }

    // Closes the connection; from here on it counts neither for its peer nor for the
    // bytes buffered (its waits end with an error and the session goes with the last).
    void close()
    {
        asio::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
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
        socket_.async_read_some(asio::buffer(header_ + headerGot_, sizeof header_ - headerGot_),
                                [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                    if (ec)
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
            shared_->refused(peer_, "bad frame length; connection closed");
            timer_.cancel();
            state_ = State::Busy;
            answer(handleRequest(std::string(), false), true);
            return;
        }
        expected_ = length;
        readBody();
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
        socket_.async_read_some(asio::buffer(body_.data() + got, chunk),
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
                                    // The request keeps its place in the bound until answered.
                                    self->request_.assign(self->body_.begin(), self->body_.end());
                                    std::vector<char>().swap(self->body_);
                                    self->firstTry_ = Clock::now();
                                    self->retryMs_ = 10;
                                    self->run();
                                });
    }

    // Runs the request; a changing request that found the model lock held is run again
    // after a pause, other clients being served meanwhile, until the lock budget runs out.
    void run()
    {
        bool busy = false;
        Refusal refusal = Refusal::None;
        std::string text = handleRequest(request_, options_.readOnly, &busy, &refusal, peer_);
        if (refusal == Refusal::BadRequest)
            shared_->refused(peer_, "malformed request");
        else if (refusal == Refusal::ReadOnly)
            shared_->refused(peer_, "change refused: the host is served read-only");
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstTry_).count();
        if (!busy || waited + retryMs_ > options_.lockBudgetMs) {
            std::string().swap(request_);
            release();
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
        asio::async_write(socket_, asio::buffer(answer_),
                          [self = shared_from_this(), closeAfter](const asio::error_code& ec, size_t) {
                              self->timer_.cancel();
                              std::string().swap(self->answer_);
                              if (ec || closeAfter)
                                  return self->close();
                              self->readHeader();
                          });
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    const Options& options_;
    std::shared_ptr<Shared> shared_;
    std::string peer_;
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

class Server {
public:
    Server(asio::io_context& io, const Options& options, const tcp::endpoint& endpoint)
        : options_(options), acceptor_(io), signals_(io, SIGTERM, SIGINT), shared_(std::make_shared<Shared>())
    {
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
    }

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
                    std::make_shared<Session>(std::move(socket), options_, shared_, peer)->start();
                }
            }
            accept();
        });
    }

    // Stops accepting and closes every connection; the run loop then ends by itself
    // once the cancelled waits have completed.
    void shutdown()
    {
        asio::error_code ignored;
        acceptor_.close(ignored);
        std::vector<Session*> live(shared_->sessions.begin(), shared_->sessions.end());
        for (Session* s : live)
            s->close();
    }

    const Options& options_;
    tcp::acceptor acceptor_;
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
    if (!address.is_loopback() && !options.allowRemote) {
        std::fprintf(stderr,
                     "mxagentd: %s is not a loopback address; listening there needs --allow-remote\n",
                     options.address.c_str());
        return 2;
    }
    // A changing request never waits on this thread for the model lock: it is tried
    // again later (Session::run).
    mx::ModelLock::setWaitLimit(0);
    asio::io_context io;
    try {
        Server server(io, options, tcp::endpoint(address, options.port));
        std::fprintf(stderr, "mxagentd: serving %s on %s port %u%s\n", mx::hostDir().c_str(),
                     options.address.c_str(), unsigned(options.port), options.readOnly ? " (read-only)" : "");
        io.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mxagentd: cannot listen on %s port %u: %s\n", options.address.c_str(),
                     unsigned(options.port), e.what());
        return 1;
    }
    return 0;
}

}  // namespace agent
