/*
 * Starts tgtd as a child process of the test, configures its targets through tgtadm and tears it
 * down again. The constructor makes one LUN file per target in the scratch folder, then calls
 * start up to five times, each with a fresh random control port and, when the portal port was left
 * to the fixture, a fresh free portal port. Only once the portal accepts and the control socket
 * answers does configure run the tgtadm steps for every target. A failure leaves its reason in
 * why_, which running and whyNot report. admin, show and stop all depend on control_ matching the
 * daemon that was started.
 */
#include "tgtd_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace testutil {

namespace {

constexpr const char* kTgtd = "/usr/sbin/tgtd";
constexpr const char* kTgtadm = "/usr/sbin/tgtadm";

// Fills an IPv4 socket address for the text and port. Returns false for anything inet_pton does
// not take as IPv4, so an IPv6 portal address makes freePort return 0 and accepts return false.
bool ipv4(const std::string& address, sockaddr_in& sa, uint16_t port)
{
    sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
}

// A port nobody listens on at the address now (the kernel's choice).
uint16_t freePort(const std::string& address)
{
    // Binding to port 0 lets the kernel choose. The socket is closed before tgtd binds the port,
    // so another process can take it in between, and start then retries. Returns 0 when the
    // address is not IPv4 or any call fails.
    sockaddr_in sa;
    if (!ipv4(address, sa, 0))
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// True when a TCP connect to the address and port succeeds; the connection is closed at once.
bool accepts(const std::string& address, uint16_t port)
{
    sockaddr_in sa;
    if (!ipv4(address, sa, port))
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// A control port no other fixture of this or another test process is likely to hold;
// tgtd refuses one that is in use, and the start is then tried with another.
int pickControlPort()
{
    // The per-process counter and the clock in the seed give two fixtures started at once in this
    // process different ports; the pid does the same across test processes.
    static std::atomic<unsigned> counter{0};
    std::seed_seq seed{static_cast<unsigned>(getpid()), counter++,
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 rng(seed);
    // rng() % 31000 lies in 0..30999, so the port is 1000..31999.
    return 1000 + static_cast<int>(rng() % 31000);  // tgtd takes up to 32767
}

}  // namespace

std::vector<TgtdTarget> Tgtd::defaultTargets()
{
    using namespace tgtd_defaults;
    // The default targets share a 4 MiB LUN and a header digest and differ only in CHAP: none, an
    // initiator account, or an initiator account plus the account the target answers with.
    TgtdTarget plain{kPlain, 4, {}, true};
    TgtdTarget oneWay{kOneWay, 4, {kOneWayUser, kOneWaySecret, "", ""}, true};
    TgtdTarget mutual{kMutual, 4, {kMutualUser, kMutualSecret, kMutualTargetUser, kMutualTargetSecret}, true};
    return {plain, oneWay, mutual};
}

bool Tgtd::required()
{
    const char* v = std::getenv("KESTRO_REQUIRE_TGTD");
    // Only the exact value "1" counts; any other value, or an unset variable, means skip.
    return v && std::strcmp(v, "1") == 0;
}

Tgtd::Tgtd(const std::string& address, uint16_t port, std::vector<TgtdTarget> targets)
    : address_(address), port_(port), autoPort_(port == 0), targets_(std::move(targets))
{
    // Checked first so that a host without tgtd gets one plain reason and no LUN files are made.
    if (access(kTgtd, X_OK) != 0 || access(kTgtadm, X_OK) != 0) {
        why_ = std::string(kTgtd) + " or " + kTgtadm + " is not installed";
        return;
    }
    if (scratch_.path.empty()) {
        why_ = "no scratch folder";
        return;
    }
    for (size_t i = 0; i < targets_.size(); ++i) {
        std::error_code ec;
        // writeFile creates the file empty, with its folders; resize_file then extends it to
        // lunMiB << 20 bytes, so 4 MiB gives 4194304.
        writeFile(lunFile(i), "");
        fs::resize_file(lunFile(i), uintmax_t(targets_[i].lunMiB) << 20, ec);
        if (ec) {
            why_ = "cannot make the LUN file " + lunFile(i).string() + ": " + ec.message();
            return;
        }
    }
    // A control port or a portal taken by another process makes tgtd end at once: another
    // try takes another control port (and another free port when the test left it open).
    // Every try's reason is kept for the report; a short pause between tries lets a
    // passing condition pass.
    std::string reasons;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        bool retry = false;
        if (start(retry))
            break;
        // start can fail with tgtd still running (portal bind failure, timeout), so it is stopped
        // before the next try reuses pid_.
        if (pid_ > 0)
            stop();
        reasons += "\n[try " + std::to_string(attempt) + "] " + why_;
        // why_ holds the whole list, so a final failure reports every try, as "\n[try 1] ...\n[try
        // 2] ...".
        why_ = reasons;
        if (!retry)
            break;
        // The pauses grow with each try: 100, 200, 300, then 400 ms before the fifth.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    // Configuration happens once, after a successful start. A failed tgtadm step stops tgtd, so
    // running() is false and why_ names that step's error.
    if (pid_ > 0 && !configure())
        stop();
}

Tgtd::~Tgtd() { stop(); }

fs::path Tgtd::lunFile(size_t target) const { return scratch_.path / ("lun" + std::to_string(target) + ".img"); }

// kill with signal 0 only tests that the process id still exists; nothing is sent.
bool Tgtd::running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

bool Tgtd::start(bool& retry)
{
    // With autoPort_, every try picks a new portal port; a port given by the caller is kept.
    if (autoPort_ && (port_ = freePort(address_)) == 0) {
        why_ = "no free port at " + address_ + ": " + std::strerror(errno);
        retry = true;
        return false;
    }
    control_ = pickControlPort();
    const fs::path log = scratch_.path / "tgtd.log";
    std::vector<std::string> args = {kTgtd, "-f", "-C", std::to_string(control_), "--iscsi",
                                     "portal=" + address_ + ":" + std::to_string(port_)};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // tgtd's output and errors go to tgtd.log, truncated on each try. The wait loop below reads it
    // to find failure messages and fill why_.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        if (out >= 0)
            close(out);
        if (in >= 0)
            close(in);
        why_ = "cannot open " + log.string();
        return false;
    }
    // Taken before fork so the child can tell whether its parent is still the test.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // tgtd ends with the test that started it, also when the test is killed.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(126);
        // Reached only once the death signal is in place. Exit 127 marks an execv failure, and 126
        // a failed prctl or a parent already gone; both show up as an early end in the wait loop.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The child holds its own copies; the parent closes its copies whether or not fork succeeded.
    close(out);
    close(in);
    if (pid_ < 0) {
        why_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s. Each pass checks in turn whether tgtd ended, whether it
    // logged a portal bind failure, and whether the portal accepts.
    while (std::chrono::steady_clock::now() < deadline) {
        int wstatus = 0;
        // An early end is retried every time, with a new control port and, under autoPort_, a new
        // portal port.
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            pid_ = -1;
            retry = true;
            why_ = "tgtd ended at start (" + std::string(WIFEXITED(wstatus) ? "exit " : "signal ") +
                   std::to_string(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus)) +
                   "): " + readFile(log);
            return false;
        }
        // tgtd stays when it cannot listen at the portal (an address not of this machine,
        // a port in use): no use waiting.
        const std::string said = readFile(log);
        if (said.find("failed to create/bind to portal") != std::string::npos) {
            // Only an automatically chosen port can change on the next try; a fixed port would
            // fail the same way.
            retry = autoPort_;
            why_ = "tgtd cannot listen at " + address_ + ":" + std::to_string(port_) + ": " + said;
            return false;
        }
        if (accepts(address_, port_)) {
            // The control socket is made before the portal listens; ask it to be sure.
            RunResult r = admin({"--op", "show", "--mode", "system"});
            // A nonzero status keeps polling until the deadline.
            if (r.status == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // tgtd is still running here; the constructor stops it.
    why_ = "tgtd did not accept at " + address_ + ":" + std::to_string(port_) + " within 10 s: " + readFile(log);
    return false;
}

RunResult Tgtd::admin(std::vector<std::string> args) const
{
    // Every call reaches this fixture's tgtd through its control port. The 20 s timeout keeps a
    // stuck tgtadm from holding the test for the default 120 s.
    args.insert(args.begin(), {kTgtadm, "-C", std::to_string(control_)});
    RunOptions options;
    options.timeoutSeconds = 20;
    return runProcess(args, options);
}

bool Tgtd::configure()
{
    for (size_t i = 0; i < targets_.size(); ++i) {
        const TgtdTarget& t = targets_[i];
        // Target ids start at 1: the target at index 0 gets tid 1.
        const std::string tid = std::to_string(i + 1);
        std::vector<std::vector<std::string>> steps = {
            {"--lld", "iscsi", "--op", "new", "--mode", "target", "--tid", tid, "-T", t.name},
            {"--lld", "iscsi", "--op", "new", "--mode", "logicalunit", "--tid", tid, "--lun", "1", "-b",
             lunFile(i).string()},
            {"--lld", "iscsi", "--op", "update", "--mode", "logicalunit", "--tid", tid, "--lun", "1", "--params",
             std::string("vendor_id=") + tgtd_defaults::kVendor + ",product_id=" + tgtd_defaults::kProduct},
            {"--lld", "iscsi", "--op", "bind", "--mode", "target", "--tid", tid, "-I", "ALL"},
        };
        // CRC32C,None lets the initiator choose either digest.
        if (t.headerDigest)
            steps.push_back({"--lld", "iscsi", "--op", "update", "--mode", "target", "--tid", tid, "-n",
                             "HeaderDigest", "-v", "CRC32C,None"});
        // An empty user skips the account step, whatever the secret holds.
        if (!t.chap.user.empty()) {
            steps.push_back({"--lld", "iscsi", "--op", "new", "--mode", "account", "--user", t.chap.user,
                             "--password", t.chap.secret});
            steps.push_back({"--lld", "iscsi", "--op", "bind", "--mode", "account", "--tid", tid, "--user",
                             t.chap.user});
        }
        // --outgoing binds this account as the one the target answers the initiator's challenge
        // with.
        if (!t.chap.targetUser.empty()) {
            steps.push_back({"--lld", "iscsi", "--op", "new", "--mode", "account", "--user", t.chap.targetUser,
                             "--password", t.chap.targetSecret});
            steps.push_back({"--lld", "iscsi", "--op", "bind", "--mode", "account", "--tid", tid, "--user",
                             t.chap.targetUser, "--outgoing"});
        }
        // The steps run in order and stop at the first failure. Targets configured earlier stay,
        // and the constructor then stops tgtd.
        for (const auto& step : steps) {
            RunResult r = admin(step);
            if (r.status != 0) {
                // The step's words, but no password: the reason may be printed.
                why_ = "tgtadm failed (" + std::to_string(r.status) + ") configuring " + t.name + ": " + r.err;
                return false;
            }
        }
    }
    return true;
}

// Only standard output is returned, so a failed tgtadm yields whatever it printed there, possibly
// nothing.
std::string Tgtd::show() const { return admin({"--lld", "iscsi", "--op", "show", "--mode", "target"}).out; }

void Tgtd::stop()
{
    // Returns at once when start never succeeded or stop already ran, so the destructor after an
    // explicit stop does nothing.
    if (pid_ <= 0)
        return;
    // tgtd leaves its control socket at SIGTERM but stays while targets exist: SIGKILL then.
    kill(pid_, SIGTERM);
    int wstatus = 0;
    bool ended = false;
    // Waits up to 30 × 10 ms, about 300 ms, before SIGKILL.
    for (int i = 0; i < 30 && !ended; ++i) {
        ended = waitpid(pid_, &wstatus, WNOHANG) == pid_;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wstatus, 0);
    }
    pid_ = -1;
    std::error_code ec;
    // Removes the socket and lock files named after this control port. Errors, such as a file
    // already gone, are ignored through ec.
    for (const char* suffix : {"", ".lock"})
        fs::remove("/var/run/tgtd/socket." + std::to_string(control_) + suffix, ec);
}

}  // namespace testutil
