// mxagentd: serves one host directory's model over TCP. Every request runs the named
// library operation through mx::callLocal, exactly as a local call would.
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
};

// Why a request was refused before it ran, for the agent's log.
enum class Refusal { None, BadRequest, ReadOnly };

// Answers one request frame's JSON text with the answer's JSON text. Never throws.
// `lockBusy`, when given, tells that the operation found the model lock held by another
// process and changed nothing: the request may be run again later. `refusal`, when
// given, tells whether the request was refused as malformed or as a change to a
// read-only host. `peer` is the client's address: a registration with this host
// (RegisterMgmtHost) records it, in place of anything the request says.
std::string handleRequest(const std::string& text, bool readOnly, bool* lockBusy = nullptr,
                          Refusal* refusal = nullptr, const std::string& peer = std::string());

// The answer delay the host facts ask for ("agent": {"latencyMs": N}), in milliseconds.
int answerLatencyMs();

// Serves until SIGTERM or SIGINT. Returns the process exit status.
int serve(const Options& options);

}  // namespace agent
