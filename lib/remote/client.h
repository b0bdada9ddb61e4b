// The remote path of the library: runs an operation on the agent of the host that a
// proxy address names (see the lookup table), over TCP, TLS or, for this host's agent in
// secure management, its Unix-domain socket (transport rules in protocol.h).
#pragma once

#include "lib/core/host.h"
#include "lib/core/ops.h"
#include "mgmt/mx_core.h"

namespace mx::remote {

// Enters a host in the lookup table and returns its proxy address.
MX_WWN addHost(const MX_HOSTADDR& record);
// The host a proxy address names; false when the address is not in the table.
bool lookupHost(const MX_WWN& proxy, MX_HOSTADDR& record);

// Timeouts of one call: connecting, and sending the request and receiving the answer.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kAnswerTimeoutMs = 5000;

// Runs `op` on the agent. Returns the agent's status with its outputs in `out`, or
// MX_ERR_HOST_NOT_FOUND (not in the table, unreachable, connect timed out),
// MX_ERR_AGENT_NOT_RUNNING (connection refused), MX_ERR_AGENT_NO_ANSWER (no answer in
// time, connection dropped, or an answer that is not a well-formed message; a TLS
// handshake counts in the answer's time), MX_ERR_AGENT_CERT_UNKNOWN (no pin for an agent
// that needs TLS), MX_ERR_AGENT_CERT_CHANGED (the certificate is not the pinned one),
// MX_ERR_AGENT_TLS_FAILED, MX_ERR_AGENT_NOT_GENUINE (the local socket's server is not the
// host's owner), or the failure status of Authenticate when credentials are set; in all
// these cases nothing of the request was sent.
// Safe to call from several threads; calls to one host share one connection in turn.
int call(const MX_WWN& proxy, const OpDef& op, const json& in, json& out);
// The same by name, for operations this library may not know (tests, newer agents).
int call(const MX_WWN& proxy, const char* op, const json& in, json& out);

// The credentials every new connection presents first (Authenticate); a null or empty
// user clears them. Kept connections are closed, so the next call authenticates anew.
void setCredentials(const char* user, const char* password);
// The host's next TLS connection pins the agent's certificate when none is pinned; on
// loopback, TLS is tried first and plain used when the agent does not speak it.
int pinOnFirstUse(const MX_WWN& proxy);

}  // namespace mx::remote
