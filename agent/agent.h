// mxagentd: serves one host directory's model over TCP (plain or TLS) and over a
// Unix-domain socket for this host's clients. Every request runs the named library
// operation through mx::callLocal, exactly as a local call would, once the connection
// has the rights for it (authentication and access levels: lib/remote/protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace agent {

struct Options {
    std::string hostDir;
    std::string address = "127.0.0.1";
    uint16_t port = 23333;
    bool allowRemote = false;   // listening beyond loopback must be asked for
    bool readOnly = false;      // refuse operations that change the model
    size_t maxClients = 64;     // connections served at once
    size_t maxPerPeer = 0;      // connections of one peer address at once; 0: half of maxClients
    int idleTimeoutMs = 30000;  // waiting for the next request on a connection
    int frameTimeoutMs = 5000;  // receiving the rest of a started request, sending an answer
    int silentGraceMs = 1000;   // a connection silent this long is the first to make room
    size_t maxBuffered = 16u << 20;  // request bytes buffered across all connections
    int lockBudgetMs = 4000;    // how long a changing request waits for the model lock
    bool requireTls = false;    // TLS on loopback too: plain frames answered 316 and closed
    bool insecure = false;      // plain connections taken beyond loopback too
    bool requireAuth = false;   // every client authenticates (root on the socket excepted)
    bool localSocket = true;    // serve the Unix-domain socket agentSocketFile()
};

// Why a request was refused before it ran (or, for Authenticate, why it failed), for the
// agent's log.
enum class Refusal { None, BadRequest, ReadOnly, NotAuthenticated, AuthFailed, AccessRefused, ReadOnlyUser };

// One connection's client as the agent knows it: where it is, and what Authenticate
// gave it. A session keeps one for its connection; handleRequest reads and changes it.
struct Client {
    std::string peer = "local";  // what RegisterMgmtHost records as the request's origin
    bool thisHost = true;        // on loopback or on the Unix-domain socket
    bool rootOnSocket = false;   // root on the Unix-domain socket: needs no authentication
    bool authenticated = false;  // a user of the host authenticated on this connection
    bool readOnlyAccess = false; // ... whose group gives read-only rights
};

// What became of one request, besides its answer.
struct Outcome {
    bool lockBusy = false;        // the model lock was held by another process; nothing changed
    Refusal refusal = Refusal::None;
    bool authenticate = false;    // it was an Authenticate request
    std::string user;             // the user name it gave, printable and shortened, for the log
};

// Answers one request frame's JSON text with the answer's JSON text. Never throws.
// A request that needs rights the client lacks is refused without running: before a
// needed authentication MX_ERR_AUTH_FAILED, a change by a read-only user
// MX_ERR_NOT_PERMITTED, any change to a host served read-only (`readOnly`)
// MX_ERR_READ_ONLY_HOST. Authenticate sets the client's rights. `requireAuth`: every
// client but root on the socket must authenticate. A password in the request is wiped
// from what the request was parsed into; the caller wipes `text`.
std::string handleRequest(const std::string& text, Client& client, bool readOnly, bool requireAuth, Outcome& outcome);

// The same for a client on this host that never authenticated. `lockBusy`, when given,
// tells that the operation found the model lock held by another process and changed
// nothing: the request may be run again later. `refusal`, when given, tells why the
// request was refused. `peer` is the client's address: a registration with this host
// (RegisterMgmtHost) records it, in place of anything the request says.
std::string handleRequest(const std::string& text, bool readOnly, bool* lockBusy = nullptr,
                          Refusal* refusal = nullptr, const std::string& peer = std::string());

// Whether a request's text is an Authenticate request (it is parsed for that).
bool isAuthenticateRequest(const std::string& text);

// Whether a request of this client must wait for authentication (host facts read now).
bool needsAuthentication(const Client& client, bool requireAuth);

// A user name as the log may show it: printable ASCII only (others as '?'), at most 32
// characters, longer ones cut and marked with "...".
std::string printableName(const std::string& name);

// The answer delay the host facts ask for ("agent": {"latencyMs": N}), in milliseconds.
int answerLatencyMs();

// Serves until SIGTERM or SIGINT. Returns the process exit status.
int serve(const Options& options);

}  // namespace agent
