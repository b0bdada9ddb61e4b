/*
 * Builds the agent's TLS server identity from its key and certificate files, reporting why in
 * `problem` when it cannot. The files must exist, and the key must have no group or other
 * permission bits. A TLS 1.2+ context with full handshakes only is then loaded with them, and the
 * key is checked against the certificate. The certificate fingerprint and the context are stored
 * in `identity` only when every step succeeds.
 */
#include "agent/tls.h"

#include "lib/core/host.h"
#include "lib/remote/tls/fingerprint.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace agent {

IdentityState loadIdentity(Identity& identity, std::string& problem)
{
    const std::string key = mx::agentKeyFile();
    const std::string cert = mx::agentCertFile();
    struct stat st;
    // The key is checked before the certificate, so a failing key is the one reported. Only ENOENT
    // counts as Missing; any other stat error is Unusable.
    for (const std::string* file : {&key, &cert})
        if (stat(file->c_str(), &st) != 0) {
            problem = *file + ": " + std::strerror(errno);
            return errno == ENOENT ? IdentityState::Missing : IdentityState::Unusable;
        }
    // The mask 077 catches any group or other bit: mode 0640 leaves 040 and is rejected, while
    // 0600 leaves 0 and passes.
    if (stat(key.c_str(), &st) != 0 || (st.st_mode & 077) != 0) {
        problem = "the agent key " + key + " may be read by group or others (chmod 600 it)";
        return IdentityState::Unusable;
    }
    try {
        auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                             asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use |
                             asio::ssl::context::no_compression);
        SSL_CTX* native = context->native_handle();
        // TLS 1.2 with forward secrecy and authenticated encryption only; TLS 1.3's
        // suites are all of that kind.
        if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_cipher_list(native, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") != 1) {
            problem = "cannot set up TLS";
            return IdentityState::Unusable;
        }
        // Every connection does a full handshake: no session is kept for resuming.
        SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_num_tickets(native, 0);
        SSL_CTX_set_options(native, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
        // Clients prove who they are with a user and password inside the connection.
        context->set_verify_mode(asio::ssl::verify_none);
        // Asio throws on an unreadable or malformed file; the catch below turns that into
        // Unusable.
        context->use_certificate_chain_file(cert);
        context->use_private_key_file(key, asio::ssl::context::pem);
        if (SSL_CTX_check_private_key(native) != 1) {
            problem = "the agent key " + key + " does not belong to the certificate " + cert;
            // Empties OpenSSL's per-thread error queue so stale errors do not surface in later
            // OpenSSL calls.
            ERR_clear_error();
            return IdentityState::Unusable;
        }
        // `identity` is written only here, so every failure leaves it untouched.
        identity.fingerprint = kestro::tls::fingerprint(SSL_CTX_get0_certificate(native));
        identity.context = std::move(context);
    } catch (const std::exception& e) {
        problem = "cannot use the agent key " + key + " and certificate " + cert + ": " + e.what();
        ERR_clear_error();
        return IdentityState::Unusable;
    }
    return IdentityState::Loaded;
}

}  // namespace agent
