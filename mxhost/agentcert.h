// The agent's identity: a private key and a self-signed certificate in the host directory
// (agentKeyFile(), agentCertFile()), made by `mxhost create` and `mxhost agentcert`.
// Only mxhost links this (and the crypto library it needs); the management library and
// kestro never do.
#pragma once

#include <string>

namespace mxhost {

// Makes a new EC P-256 key (file mode 0600) and a certificate for it (PEM, common name
// `hostName`, valid ten years from now) for the host at mx::hostDir(), replacing any
// pair there. Each file is written in full under a new name in the same folder, then
// renamed over the old one, so the key is never readable by others, not even briefly,
// and a reader sees the old file or the new one. Returns the certificate's fingerprint
// ("sha256:" and 64 lowercase hex digits of the SHA-256 of its DER form), or an empty
// string after writing why on standard error.
std::string makeAgentIdentity(const std::string& hostName);

}  // namespace mxhost
