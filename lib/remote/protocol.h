// The agent protocol: one request, one answer, each a frame of a 4-byte big-endian
// length followed by that many bytes of JSON text.
//   request: {"op": "<operation name>", "in": {...plain inputs...}}
//   answer:  {"status": N, "out": {...plain outputs...}}
// Both sides refuse frames above kMaxMessage bytes and JSON nested deeper than
// kMaxNesting, so no peer can make the other allocate or recurse without bound.
//
// Transport. A connection is plain or TLS (1.2 or newer); the agent tells them apart by
// the first byte the client sends: a TLS handshake record starts with kTlsHandshakeByte,
// a plain frame with 0 (its length is at most kMaxMessage). The agent takes plain
// connections on loopback and on its Unix-domain socket only, unless started with
// --require-tls (TLS on loopback too) or --insecure (plain everywhere, loudly logged).
// A plain frame where TLS is required is answered with MX_ERR_AGENT_TLS_REQUIRED
// without being run, and the connection is closed.
// The client speaks TLS to every agent beyond loopback, and to any agent whose
// certificate is pinned (file of known agents, knownAgentsFile()); it checks the
// agent's certificate by its SHA-256 fingerprint against the pin before sending anything.
//
// Authentication. A connection needs it when the agent's host has secure management
// enabled, when the peer is not on loopback, or when the agent was started with
// --require-auth; a client on the Unix-domain socket whose user is root (kernel-checked
// peer credentials) needs none. The client authenticates once per connection, first:
//   request: {"op": "Authenticate", "in": {"user": "...", "password": "..."}}
//   answer:  {"status": 0, "out": {"group": N, "access": "full" | "read-only"}}
// A wrong user or password gets MX_ERR_AUTH_FAILED; so does every request sent before
// authenticating where it is needed, and nothing of it runs. Where the connection needs
// no authentication, a user the agent's host does not accept is answered 0 with access
// "unauthenticated", and the client goes on as if it had not logged in. The group type of secure
// management gives the rights: 4 full; 3 full from this host (loopback or the socket),
// refused from other hosts; 2 read-only; any other read-only from this host, refused
// from other hosts. Refused rights get MX_ERR_NOT_PERMITTED for Authenticate itself; a
// changing request of a read-only client gets MX_ERR_NOT_PERMITTED and changes nothing.
#pragma once

#include "lib/core/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mx::remote {

constexpr uint16_t kDefaultPort = 23333;
constexpr uint32_t kMaxMessage = 1u << 20;
constexpr int kMaxNesting = 64;
constexpr uint8_t kTlsHandshakeByte = 0x16;
constexpr const char* kAuthenticateOp = "Authenticate";

inline void putLength(uint8_t* b, uint32_t n)
{
    b[0] = static_cast<uint8_t>(n >> 24);
    b[1] = static_cast<uint8_t>(n >> 16);
    b[2] = static_cast<uint8_t>(n >> 8);
    b[3] = static_cast<uint8_t>(n);
}

inline uint32_t getLength(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// True when no array or object in the JSON text is nested deeper than maxDepth.
bool nestingWithin(std::string_view text, int maxDepth);
// Parses a message: a JSON object within the nesting limit, else nullopt. Never throws.
std::optional<json> parseMessage(std::string_view text);
// JSON text of a message; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpMessage(const json& message);

}  // namespace mx::remote
