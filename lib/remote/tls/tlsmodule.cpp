// The TLS module: the client side of an encrypted connection to an agent, over a TCP
// socket the library connected (interface and rules in lib/remote/tls.h). Asio's SSL
// stream over the adopted socket; each call runs its own io_context for the time it is
// given, so a peer that stalls a handshake, a write or a read costs at most that time.
#include "lib/remote/tls.h"
#include "lib/remote/tls/fingerprint.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#define KESTRO_TLS_EXPORT extern "C" __attribute__((visibility("default")))

using Socket = asio::generic::stream_protocol::socket;

struct kestro_tls {
    explicit kestro_tls(asio::ssl::context& context) : stream(io, context) {}
    asio::io_context io;
    asio::ssl::stream<Socket> stream;
    bool broken = false;  // a call ran out of time or failed: only closing is left
};

namespace {

// One client context for the process. OpenSSL is told not to clean up at exit: the
// library may still close connections from its own exit handlers.
asio::ssl::context& clientContext()
{
    static asio::ssl::context* context = [] {
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr);
        auto* c = new asio::ssl::context(asio::ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(c->native_handle(), TLS1_2_VERSION);
        // Agents' certificates are self-signed: the chain is not checked against
        // authorities; the caller checks the leaf certificate against the pin instead.
        c->set_verify_mode(asio::ssl::verify_peer);
        c->set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
        return c;
    }();
    return *context;
}

void setError(char* error, size_t size, const std::string& text)
{
    if (error && size > 0)
        std::snprintf(error, size, "%s", text.c_str());
}

bool closedByPeer(const asio::error_code& ec)
{
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

// Starts an operation with `start(handler)` and runs it for at most timeoutMs. The
// handler gets (error_code) or (error_code, bytes).
template <class Start>
int runWithDeadline(kestro_tls* t, int timeoutMs, asio::error_code& result, size_t& bytes, Start start)
{
    bool done = false;
    start([&](const asio::error_code& ec, size_t n) {
        done = true;
        result = ec;
        bytes = n;
    });
    t->io.restart();
    t->io.run_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0));
    if (!done) {
        // Cancelled, then run to the end, so that no handler outlives this frame.
        asio::error_code ignored;
        t->stream.lowest_layer().cancel(ignored);
        t->io.restart();
        t->io.run();
        t->broken = true;
        return KESTRO_TLS_TIMEOUT;
    }
    if (result) {
        t->broken = true;
        return closedByPeer(result) ? KESTRO_TLS_CLOSED : KESTRO_TLS_ERROR;
    }
    return KESTRO_TLS_OK;
}

bool fingerprintOf(SSL* ssl, char* out)
{
    X509* cert = SSL_get1_peer_certificate(ssl);
    std::string text = kestro::tls::fingerprint(cert);
    X509_free(cert);
    if (text.empty() || text.size() >= KESTRO_TLS_FINGERPRINT_SIZE)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

KESTRO_TLS_EXPORT int kestro_tls_abi(void) { return KESTRO_TLS_ABI; }

KESTRO_TLS_EXPORT int kestro_tls_open(int fd, int timeoutMs, kestro_tls** tls, char* fingerprint, char* error,
                                      size_t errorSize)
{
    if (tls)
        *tls = nullptr;
    if (fd < 0 || !tls || !fingerprint) {
        if (fd >= 0)
            ::close(fd);
        setError(error, errorSize, "invalid arguments");
        return KESTRO_TLS_ERROR;
    }
    try {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
            ::close(fd);
            setError(error, errorSize, "not a socket");
            return KESTRO_TLS_ERROR;
        }
        auto t = std::make_unique<kestro_tls>(clientContext());
        asio::error_code ec;
        t->stream.lowest_layer().assign(asio::generic::stream_protocol(ss.ss_family, IPPROTO_TCP), fd, ec);
        if (ec) {
            ::close(fd);
            setError(error, errorSize, ec.message());
            return KESTRO_TLS_ERROR;
        }
        size_t unused = 0;
        int status = runWithDeadline(t.get(), timeoutMs, ec, unused, [&](auto handler) {
            t->stream.async_handshake(asio::ssl::stream_base::client,
                                      [handler](const asio::error_code& e) mutable { handler(e, 0); });
        });
        if (status != KESTRO_TLS_OK) {
            setError(error, errorSize, status == KESTRO_TLS_TIMEOUT ? std::string("handshake timed out") : ec.message());
            return status;
        }
        if (!fingerprintOf(t->stream.native_handle(), fingerprint)) {
            setError(error, errorSize, "the agent presented no certificate");
            return KESTRO_TLS_ERROR;
        }
        *tls = t.release();
        return KESTRO_TLS_OK;
    } catch (const std::exception& e) {
        setError(error, errorSize, e.what());
        return KESTRO_TLS_ERROR;
    }
}

KESTRO_TLS_EXPORT int kestro_tls_write(kestro_tls* t, const void* data, size_t size, int timeoutMs)
{
    if (!t || t->broken)
        return KESTRO_TLS_ERROR;
    try {
        asio::error_code ec;
        size_t written = 0;
        return runWithDeadline(t, timeoutMs, ec, written, [&](auto handler) {
            asio::async_write(t->stream, asio::buffer(data, size), handler);
        });
    } catch (...) {
        t->broken = true;
        return KESTRO_TLS_ERROR;
    }
}

KESTRO_TLS_EXPORT int kestro_tls_read(kestro_tls* t, void* buffer, size_t size, size_t* got, int timeoutMs)
{
    if (got)
        *got = 0;
    if (!t || t->broken || !got || size == 0)
        return KESTRO_TLS_ERROR;
    try {
        asio::error_code ec;
        int status = runWithDeadline(t, timeoutMs, ec, *got, [&](auto handler) {
            t->stream.async_read_some(asio::buffer(buffer, size), handler);
        });
        return status;
    } catch (...) {
        t->broken = true;
        return KESTRO_TLS_ERROR;
    }
}

KESTRO_TLS_EXPORT void kestro_tls_close(kestro_tls* t)
{
    if (!t)
        return;
    try {
        if (!t->broken) {
            // The close alert goes out when the socket takes it at once; the peer's own
            // alert is not waited for (frames carry their length, so an end without
            // alerts cannot cut an answer short unnoticed).
            t->stream.async_shutdown([](const asio::error_code&) {});
            t->io.restart();
            t->io.poll();
        }
        asio::error_code ignored;
        t->stream.lowest_layer().close(ignored);
        t->io.restart();
        t->io.poll();
    } catch (...) {
    }
    delete t;
}
