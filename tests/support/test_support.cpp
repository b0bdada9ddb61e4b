/*
 * Test helpers that build throwaway host directories from templates, lay out their model through
 * the library, run the kestro binary and other programs with captured output, and start agent
 * daemons. The model helpers all go through withHostDir, which points the library at one directory
 * while a fresh model reads or writes it. runProcess forks a child from an argument and
 * environment image built in advance. It feeds stdin, drains stderr and stdout on separate
 * threads, and kills the child with a watchdog if it overruns. Agent starts a daemon, waits until
 * it reports that it is serving, then keeps collecting its stderr until stop.
 */
#include "test_support.h"

#include "lib/core/host.h"
#include "lib/core/model.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testutil {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates any missing parent directories first, then truncates and writes; a failed write is not
// reported.
void writeFile(const fs::path& p, const std::string& text)
{
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// mkdtemp fills in the Xs in place and creates a unique directory; on failure path stays empty,
// which callers such as demoHostDir check.
TempDir::TempDir()
{
    char tmpl[] = "/tmp/kestro-test-XXXXXX";
    if (mkdtemp(tmpl))
        path = tmpl;
}

// Uses the error_code overload so the destructor never throws.
TempDir::~TempDir()
{
    std::error_code ec;
    if (!path.empty() && !kept_)
        fs::remove_all(path, ec);
}

// Copies the template's contents into dir; fs::copy throws if a file already exists there, so dir
// should be new or empty.
fs::path copyTemplate(const fs::path& templateDir, const fs::path& dir)
{
    fs::create_directories(dir);
    fs::copy(templateDir, dir, fs::copy_options::recursive);
    return dir;
}

namespace {

// The library serves one host directory at a time: it is pointed at `dir` for `work`
// and back at the one it served before.
template <class Work>
void withHostDir(const fs::path& dir, Work&& work)
{
    // The function-local mutex makes switch, work and restore one step for every caller in the
    // process.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::string before = mx::hostDir();
    mx::setHostDir(dir.string());
    // The previous directory is restored on both the normal and the exception path.
    try {
        work();
    } catch (...) {
        mx::setHostDir(before);
        throw;
    }
    mx::setHostDir(before);
}

}  // namespace

// Templates without adapters.json are left as copied. Others are read into a logical document and
// host state and written back laid out; a false result throws.
void layOutModel(const fs::path& dir)
{
    if (!fs::exists(dir / "opt/VEZuri/mxmgr/adapters.json"))
        return;
    bool ok = false;
    withHostDir(dir, [&] {
        mx::Model model;
        mx::json logical = model.toDocument();
        mx::json state = model.hostState();
        ok = mx::layOutModel(logical, state);
    });
    if (!ok)
        throw std::runtime_error("cannot lay out the model of " + dir.string());
}

nlohmann::ordered_json readModel(const fs::path& dir)
{
    mx::json logical;
    withHostDir(dir, [&] { logical = mx::Model().toDocument(); });
    return logical;
}

nlohmann::ordered_json readState(const fs::path& dir)
{
    mx::json state;
    withHostDir(dir, [&] { state = mx::Model().hostState(); });
    return state;
}

// Lays out the given logical document against the state already on disk.
void writeModel(const fs::path& dir, const nlohmann::ordered_json& logical)
{
    bool ok = false;
    withHostDir(dir, [&] { ok = mx::layOutModel(logical, mx::Model().hostState()); });
    if (!ok)
        throw std::runtime_error("cannot write the model of " + dir.string());
}

fs::path copyHost(const fs::path& templateDir, const fs::path& dir)
{
    copyTemplate(templateDir, dir);
    layOutModel(dir);
    return dir;
}

// The template comes from HOSTMODELS_DIR/from. host.json is parsed with comments allowed and
// rewritten with two-space indentation, so any comments in it are dropped.
fs::path makeHost(const fs::path& dir, const std::string& from, const std::string& hostName)
{
    copyHost(fs::path(HOSTMODELS_DIR) / from, dir);
    if (!hostName.empty()) {
        fs::path facts = dir / "opt/VEZuri/mxmgr/host.json";
        auto j = nlohmann::ordered_json::parse(readFile(facts), nullptr, true, true);
        j["hostName"] = hostName;
        writeFile(facts, j.dump(2));
    }
    return dir;
}

// One demo host per process, built on the first call. root is constructed before dir and destroyed
// after it, removing the tree at exit; an empty path means mkdtemp failed.
const fs::path& demoHostDir()
{
    static TempDir root;
    static const fs::path dir = root.path.empty() ? fs::path() : makeHost(root.path / "host", "demo");
    return dir;
}

namespace {

// A child's argument and environment vectors, built before fork: between fork and exec
// the child may only make async-signal-safe calls (other threads may hold the allocator).
struct ExecImage {
    // argv and envp point into the buffers of args and env, so those strings must not change after
    // construction.
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;

    ExecImage(const std::vector<std::string>& arguments, const fs::path& hostDir) : args(arguments)
    {
        // The child inherits the environment minus any MX_HOST_DIR, which is set again only when
        // hostDir is given.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "MX_HOST_DIR=", 12) != 0)
                env.push_back(*e);
        if (!hostDir.empty())
            env.push_back("MX_HOST_DIR=" + hostDir.string());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

// Resets fd to -1, so repeated calls and closeAll after partial setup are harmless.
void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The parent writes a child's standard input from a thread; a child that ends without
// reading it must not kill the test with SIGPIPE.
void ignoreSigpipe()
{
    static const bool once = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)once;
}

// Shell-style status: for example a child killed by SIGKILL (9) gives 128 + 9 = 137; anything
// neither exited nor signalled gives -1.
int exitStatus(int wstatus)
{
    if (WIFEXITED(wstatus))
        return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus))
        return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

// A default RunResult comes back when there are no arguments or any pipe, open or fork fails.
RunResult runProcess(const std::vector<std::string>& arguments, const RunOptions& options)
{
    RunResult r;
    if (arguments.empty())
        return r;
    ignoreSigpipe();
    ExecImage image(arguments, options.hostDir);
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int full = -1;
    auto closeAll = [&] {
        for (int* fd : {&full, &in[0], &in[1], &out[0], &out[1], &err[0], &err[1]})
            closeFd(*fd);
    };
    // O_CLOEXEC keeps these ends out of exec'd programs; dup2 clears the flag on the copies at 0,
    // 1 and 2, so only those survive.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        closeAll();
        return r;
    }
    using Stdout = RunOptions::Stdout;
    // With /dev/full as stdout, the child's writes fail with ENOSPC.
    if (options.stdoutTo == Stdout::Full && (full = open("/dev/full", O_WRONLY | O_CLOEXEC)) < 0) {
        closeAll();
        return r;
    }
    // Closing the read end before fork makes the child's stdout writes meet a pipe with no reader;
    // the parent then skips reading, since out[0] is -1.
    if (options.stdoutTo == Stdout::ReaderGone)
        closeFd(out[0]);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        switch (options.stdoutTo) {
        case Stdout::Pipe:
        case Stdout::ReaderGone: dup2(out[1], 1); break;
        case Stdout::Full: dup2(full, 1); break;
        case Stdout::Closed: close(1); break;
        }
        dup2(err[1], 2);
        // An ignored disposition survives execve, so the child gets back the default SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        if (options.fileSizeLimit >= 0) {
            // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of killing the
            // child.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        // Supplementary groups go first, because setgroups and setgid need the privilege that
        // setuid gives up.
        if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        // The child ends with the test (a test killed for its time leaves nothing running);
        // set after the user change, which clears it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(126);
        // argv[0] is used as a path with no PATH search; 127 marks a failed exec, 126 a failed
        // setup step.
        execve(image.argv[0], image.argv.data(), image.envp.data());
        _exit(127);
    }
    // Closing the parent's copies of the child's ends lets the reads below see end of file once
    // the child exits.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    closeFd(full);
    if (pid < 0) {
        closeAll();
        return r;
    }
    // The watchdog kills the child at the deadline unless it has ended by then. The child
    // is not reaped before `ended` is set, so its process id cannot be reused meanwhile.
    std::mutex watch;
    std::condition_variable endedOrDue;
    bool ended = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(watch);
        // The predicate guards against spurious wakeups; r.timedOut is read only after join, so no
        // lock is needed for it.
        if (!endedOrDue.wait_for(lock, std::chrono::seconds(options.timeoutSeconds), [&] { return ended; })) {
            kill(pid, SIGKILL);
            r.timedOut = true;
        }
    });
    // Closing in[1] gives the child end of file; a failed write, such as EPIPE with SIGPIPE
    // ignored, ends the loop early.
    std::thread writer([fd = in[1], &input = options.input] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    // stderr is drained on its own thread, so a child blocked on a full stderr pipe cannot
    // deadlock with the stdout loop below.
    std::thread errors([fd = err[0], &text = r.err] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
    });
    // Reads until end of file, which comes only when every write end is closed, including any the
    // child's own children inherited.
    if (out[0] >= 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(n));
    }
    closeFd(out[0]);
    writer.join();
    errors.join();
    closeFd(err[0]);
    siginfo_t info{};
    // WNOWAIT waits for the exit without reaping, so the pid cannot be reused before the watchdog
    // stops; EINTR retries.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(watch);
        ended = true;
    }
    endedOrDue.notify_all();
    watchdog.join();
    int wstatus = 0;
    // status keeps its default if waitpid fails.
    if (waitpid(pid, &wstatus, 0) == pid)
        r.status = exitStatus(wstatus);
    if (r.timedOut)
        r.err += "\n[killed by the test after " + std::to_string(options.timeoutSeconds) + " s: " + arguments[0] +
                 " did not end]\n";
    return r;
}

// Prepends the kestro binary; every other option keeps its default.
RunResult runKestro(const std::vector<std::string>& args, const fs::path& hostDir, const std::string& input)
{
    std::vector<std::string> all = {kestroBin()};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.hostDir = hostDir;
    options.input = input;
    return runProcess(all, options);
}

// ---- agents -----------------------------------------------------------------------

Agent::Agent(const fs::path& hostDir, const std::string& address, uint16_t port,
             const std::vector<std::string>& extraArgs)
    : Agent(hostDir, address + ":" + std::to_string(port), extraArgs)
{
}

Agent::Agent(const fs::path& hostDir, const std::string& listen, const std::vector<std::string>& extraArgs)
{
    if (!agentBuilt())
        return;
    ignoreSigpipe();
    std::vector<std::string> args = {mxagentdBin(), "--host-dir", hostDir.string(), "--listen", listen};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    ExecImage image(args, fs::path());
    int err[2];
    // stdin and stdout go to /dev/null; stderr is piped so the constructor can watch for the
    // serving line.
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(devnull);
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(err[1], 2);
        signal(SIGPIPE, SIG_DFL);
        // An agent ends with the test that started it, also when the test is killed.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(126);
        execve(image.argv[0], image.argv.data(), image.envp.data());
        _exit(127);
    }
    close(devnull);
    close(err[1]);
    if (pid_ < 0) {
        close(err[0]);
        return;
    }
    errFd_ = err[0];

    // Wait for the line that says the agent listens; it is written after the socket is
    // bound and listening, so a client may connect as soon as it is read.
    const std::string serving = "mxagentd: serving ";
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass rescans every complete line; a partial last line waits for its newline. The
    // 10-second deadline covers all polls, and timeout, end of file or a read error leave serving_
    // false.
    for (;;) {
        size_t lineEnd = text.find('\n');
        bool found = false;
        for (size_t start = 0; lineEnd != std::string::npos; start = lineEnd + 1, lineEnd = text.find('\n', start))
            if (text.compare(start, serving.size(), serving) == 0)
                found = true;
        if (found) {
            serving_ = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pf{errFd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&pf, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[4096];
        ssize_t n = read(errFd_, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    // log_ is seeded before the drain thread exists, so this write needs no lock.
    log_ = text;
    // Whatever the agent writes later is kept for log(), and never fills the pipe.
    drain_ = std::thread([this] {
        char buf[4096];
        ssize_t n;
        while ((n = read(errFd_, buf, sizeof buf)) > 0) {
            std::lock_guard<std::mutex> guard(logLock_);
            log_.append(buf, static_cast<size_t>(n));
        }
    });
}

// stop makes the agent exit so the drain thread sees end of file; the join comes before closing
// errFd_, which that thread reads.
Agent::~Agent()
{
    stop();
    if (drain_.joinable())
        drain_.join();
    closeFd(errFd_);
}

// kill with signal 0 only tests that the process exists; an exited but unreaped agent still
// passes.
bool Agent::running() const { return serving_ && pid_ > 0 && kill(pid_, 0) == 0; }

std::string Agent::log() const
{
    std::lock_guard<std::mutex> guard(logLock_);
    return log_;
}

// SIGTERM, then polls up to 200 × 10 ms (about 2 s) before SIGKILL. Returns the exit code only for
// a normal exit, else -1; calls after the first also return -1.
int Agent::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int wstatus = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    return -1;
}

}  // namespace testutil
