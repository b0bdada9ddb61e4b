// The agent's identity for TLS: the host's key and certificate (agentKeyFile(),
// agentCertFile(), made by `mxhost create` or `mxhost agentcert`, or installed by the
// operator), loaded into the TLS context every TLS connection uses.
#pragma once

#include <asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace agent {

struct Identity {
    std::unique_ptr<asio::ssl::context> context;  // TLS 1.2 or newer, the host's key and certificate
    std::string fingerprint;                      // "sha256:" and the hex SHA-256 of the certificate (DER)
};

enum class IdentityState {
    Loaded,    // identity.context serves TLS
    Missing,   // the key or the certificate is not there (problem names the file)
    Unusable,  // there but not to be used: readable by others, unreadable, not matching
};

// Loads the host's key and certificate into `identity`; `problem` tells what is wrong
// when they are missing or unusable. A key that group or others may read is unusable.
IdentityState loadIdentity(Identity& identity, std::string& problem);

}  // namespace agent
