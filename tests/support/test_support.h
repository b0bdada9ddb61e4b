// What the unit tests and the command-case runner share: temporary directories, host
// directories laid out from a template, one launcher for the real binaries, and agents
// started on loopback addresses.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

namespace fs = std::filesystem;

// The binaries under test and the host templates, as the build names them.
inline const char* kestroBin() { return KESTRO_BIN; }
inline const char* mxhostBin() { return MXHOST_BIN; }
inline const char* mxagentdBin() { return MXAGENTD_BIN; }  // empty when the agent is not built
inline bool agentBuilt() { return mxagentdBin()[0] != '\0'; }

std::string readFile(const fs::path& p);
// Writes a file, creating its folders.
void writeFile(const fs::path& p, const std::string& text);

// A fresh directory under /tmp, removed with all it holds when the object goes, unless
// keep() was called (a failed test leaves its files for inspection).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    void keep() { kept_ = true; }

    fs::path path;  // empty when no directory could be made

private:
    bool kept_ = false;
};

// Lays out a host directory at `dir` from a template folder: the template's files as
// they are, its model (adapters.json, the form people edit) laid out in the model's
// files by the library, as `mxhost create` does.
fs::path copyHost(const fs::path& templateDir, const fs::path& dir);
// Copies a template folder as it is: the model stays in the single-file form, where
// patches of the logical model apply (adapters.json: "/adapters/0/ports/1/...").
fs::path copyTemplate(const fs::path& templateDir, const fs::path& dir);
// Lays out the single-file model of a host directory in the model's files (what
// `mxhost convert` does); nothing happens to a host already laid out.
void layOutModel(const fs::path& dir);
// The logical model of a host directory in either form ({"adapters": [...], host
// sections...}), and a new one laid out in its files (the host state is kept): what
// another process sees and does.
nlohmann::ordered_json readModel(const fs::path& dir);
void writeModel(const fs::path& dir, const nlohmann::ordered_json& logical);
// The host state of a host directory in either form (an empty object before any).
nlohmann::ordered_json readState(const fs::path& dir);
// Lays out a host directory from a template of hostmodels/, with another host name when
// one is given.
fs::path makeHost(const fs::path& dir, const std::string& from, const std::string& hostName = "");
// A demo host laid out once per test program, removed at exit.
const fs::path& demoHostDir();

// ---- running a binary ------------------------------------------------------------
struct RunOptions {
    fs::path hostDir;            // MX_HOST_DIR of the process; empty: the variable is unset
    std::string input;           // its standard input (then end of file)
    bool asNobody = false;       // run as the unprivileged user 65534 (needs root)
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1: none
    // Where standard output goes: a pipe read to its end, /dev/full, a closed descriptor,
    // or a pipe whose reader is already gone.
    enum class Stdout { Pipe, Full, Closed, ReaderGone } stdoutTo = Stdout::Pipe;
    // A process still running after this many seconds is killed, and the result says so:
    // a command that hangs fails its test instead of stalling the whole run.
    int timeoutSeconds = 120;
};

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, 128 + signal number when killed by a signal, -1 when not started
    bool timedOut = false;  // killed after RunOptions::timeoutSeconds (status 137, a note in err)
};

// Runs a binary (argv[0] is its path) and waits for it. Safe to call from several threads.
RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs kestro with `args` against a host directory.
RunResult runKestro(const std::vector<std::string>& args, const fs::path& hostDir, const std::string& input = "");

// ---- agents -------------------------------------------------------------------------
// mxagentd serving a host directory. The constructor returns once the agent reports that
// it is serving (its "serving" line on standard error), or once it has ended or stayed
// silent for ten seconds; the agent is stopped with SIGTERM when the object goes.
class Agent {
public:
    // `listen` is "ADDR:PORT" or "[ADDR]:PORT".
    Agent(const fs::path& hostDir, const std::string& listen, const std::vector<std::string>& extraArgs = {});
    Agent(const fs::path& hostDir, const std::string& address, uint16_t port,
          const std::vector<std::string>& extraArgs = {});
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // True once the agent reported that it serves, while it still runs.
    bool running() const;
    // The agent's process id (-1 when it did not start).
    pid_t pid() const { return pid_; }
    // What the agent wrote on standard error so far (why it did not start, for one).
    std::string log() const;
    // Stops the agent; returns its exit status, or -1 when it did not end by itself
    // within two seconds of SIGTERM (it is then killed) or was not running.
    int stop();

private:
    pid_t pid_ = -1;
    bool serving_ = false;
    int errFd_ = -1;
    mutable std::mutex logLock_;
    std::string log_;
    std::thread drain_;
};

}  // namespace testutil
