// The emulated host: its directory, its files, and its facts (host.json). Facts are
// small and read at start-up; the adapter model and the host state are reached through
// the Model facade (model.h), read only when an operation first needs them.
#pragma once

#include "lib/core/fd.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mx {

using json = nlohmann::ordered_json;

// The host directory: MX_HOST_DIR when set, else the build tree's demo host, else "/".
const std::string& hostDir();
// Serve another host directory from now on (the agent and mxhost use this).
void setHostDir(const std::string& dir);
// A path inside the host directory: hostPath("/etc/x") is <hostdir>/etc/x.
std::string hostPath(const std::string& absolute);

// Where the library keeps its files inside the host directory.
std::string installDir();      // ends with '/'
std::string factsFile();       // host facts, users and injected failures
// The adapter model and host state of a host directory in the single-file form, still
// read while adapters.json exists (storage.h has the form the library writes).
std::string modelFile();       // adapters.json
std::string stateFile();       // state.json
std::string lockDir();
// The agent's identity: its private key (0600) and its certificate (PEM), made by
// `mxhost create` or `mxhost agentcert`, or installed by the operator.
std::string agentKeyFile();    // agent.key in installDir()
std::string agentCertFile();   // agent.crt in installDir()
// The agent's Unix-domain socket, for clients of this host: <hostdir>/var/run/mxagentd.sock.
std::string agentSocketFile();
// The certificates this host's clients pinned for agents (beside the host file): one line
// per agent, "ADDRESS PORT sha256:HEX" (ADDRESS as MX_IPtoStrA writes it; '#' comments).
std::string knownAgentsFile(); // known_agents in installDir()

// Reads a JSON file that may hold // and /* */ comments. Returns nullopt when it
// cannot be read or parsed.
std::optional<json> readJsonFile(const std::string& path);
// Writes a JSON file completely to a new file and renames it over the old one.
bool writeJsonFile(const std::string& path, const json& value);

// Takes the exclusive lock of a lock file, waiting at most `limitMs` for another holder:
// 0 when taken, MX_ERR_MODEL_BUSY when the time ran out, MX_ERR_INTERRUPTED when SIGINT or
// SIGTERM came while it waited (the signal is taken), MX_ERR_MODEL when the lock call failed.
int waitForFileLock(int fd, int64_t limitMs);

// Exclusive lock of the host model, held for the life of the object. Waiting for another
// holder is bounded: the lock gives up after waitLimitMs() (status MX_ERR_MODEL_BUSY), or
// at once when SIGINT or SIGTERM arrives while it waits (MX_ERR_INTERRUPTED; the signal
// is taken). Lock files live in lockDir(), a folder only its owner can enter, and are
// readable by their owner alone: no other user can take a lock and stall the holders.
class ModelLock {
public:
    ModelLock();
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;
    bool held() const { return static_cast<bool>(fd_); }
    // Why the lock is not held: MX_ERR_MODEL_BUSY, MX_ERR_INTERRUPTED, or MX_ERR_MODEL
    // (the lock file cannot be opened safely); 0 while held.
    int status() const { return status_; }

    // How long a lock of this process waits, in milliseconds: the host fact "lockWaitMs"
    // when given, else kDefaultWaitMs; setWaitLimit() overrides both (the agent sets 0:
    // one attempt, never a wait on its I/O thread).
    static constexpr int kDefaultWaitMs = 30000;
    static void setWaitLimit(int ms);
    static int waitLimitMs();

private:
    UniqueFd fd_;
    int status_ = 0;
};

// Opens (creating it when needed) the lock file `name` + ".lock" in lockDir(), after
// making sure the folder is a directory of this user's (or root's) that no other user
// can enter. An invalid descriptor when that cannot be done safely.
UniqueFd openLockFile(const std::string& name);

// Host facts (host.json), read once per process and checked (validate.h). Empty object
// when missing; ModelUnreadable (naming the file and the value) when they cannot be read
// or break a rule.
const json& facts();
// Whether the host facts turn secure management on (false when they do not mention it).
bool secureManagementEnabled();
// Forget cached facts and model, e.g. after another process changed them.
void invalidateCache();
// Forget the cached facts when another process replaced or changed host.json.
void refreshFacts();

}  // namespace mx
