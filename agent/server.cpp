// The agent's network side: one thread, asynchronous I/O, one session per connection.
// A session reads a frame (4-byte big-endian length, JSON text), answers it, and waits
// for the next; every wait has a timeout, so a silent or slow client costs nothing but
// its socket until the timeout closes it.
#include "agent/agent.h"

#include "lib/core/host.h"
#include "lib/remote/protocol.h"

#include <asio.hpp>

#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

namespace agent {
namespace {

using asio::ip::tcp;
using mx::remote::kMaxMessage;

class Session;
using Registry = std::unordered_set<Session*>;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Options& options, std::shared_ptr<Registry> registry)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), options_(options),
          registry_(std::move(registry))
    {
        registry_->insert(this);
    }
    ~Session() { registry_->erase(this); }

    void start() { readHeader(); }

    void close()
    {
        asio::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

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

    void readHeader()
    {
        arm(options_.idleTimeoutMs);
        asio::async_read(socket_, asio::buffer(header_),
                         [self = shared_from_this()](const asio::error_code& ec, size_t) {
                             self->timer_.cancel();
                             if (ec)
                                 return self->close();
                             uint32_t length = mx::remote::getLength(self->header_);
                             if (length == 0 || length > kMaxMessage) {
                                 // The stream cannot be trusted past a bad length:
                                 // answer once and close.
                                 self->answer(handleRequest(std::string(), false), true);
                                 return;
                             }
                             self->body_.resize(length);
                             self->readBody();
                         });
    }

    void readBody()
    {
        arm(options_.frameTimeoutMs);
        asio::async_read(socket_, asio::buffer(body_),
                         [self = shared_from_this()](const asio::error_code& ec, size_t) {
                             self->timer_.cancel();
                             if (ec)
                                 return self->close();
                             std::string text(self->body_.begin(), self->body_.end());
                             std::vector<char>().swap(self->body_);
                             self->answer(handleRequest(text, self->options_.readOnly), false);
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
    std::shared_ptr<Registry> registry_;
    uint8_t header_[4] = {};
    std::vector<char> body_;
    std::string answer_;
};

class Server {
public:
    Server(asio::io_context& io, const Options& options, const tcp::endpoint& endpoint)
        : options_(options), acceptor_(io), signals_(io, SIGTERM, SIGINT),
          registry_(std::make_shared<Registry>())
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
    void accept()
    {
        acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor_.is_open())
                return;
            if (!ec) {
                if (registry_->size() >= options_.maxClients) {
                    asio::error_code ignored;
                    socket.close(ignored);
                } else {
                    asio::error_code ignored;
                    socket.set_option(tcp::no_delay(true), ignored);
                    std::make_shared<Session>(std::move(socket), options_, registry_)->start();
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
        std::vector<Session*> live(registry_->begin(), registry_->end());
        for (Session* s : live)
            s->close();
    }

    const Options& options_;
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    std::shared_ptr<Registry> registry_;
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
