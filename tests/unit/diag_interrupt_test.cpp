// An interrupt during a diagnostic test, through the real binary: SIGINT or SIGTERM
// prints the cancel line once, the adapter's test is canceled in the model and the
// command reports the canceled test; also through h= (the cancel is a request of its own
// to the agent), and for an interrupt that comes before the start call has returned the
// test's handle.
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// kestro running with its standard output read as it comes.
class Running {
public:
    Running(const std::vector<std::string>& args, const fs::path& hostDir)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> env = {"MX_HOST_DIR=" + hostDir.string()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "MX_HOST_DIR=", 12) != 0)
                env.push_back(*e);
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = {testutil::kestroBin()};
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // The child starts with default signal handling, whatever the test runner set.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        fd_ = out[0];
    }
    ~Running()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }

    // Reads output until `text` has come or `seconds` have passed.
    bool waitFor(const std::string& text, int seconds)
    {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (out_.find(text) == std::string::npos)
            if (!readSome(deadline))
                return false;
        return true;
    }
    void signal(int sig) { kill(pid_, sig); }
    // Reads to the end; the exit status, or -1 when the process had to be killed.
    int finish(int seconds)
    {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (readSome(deadline)) {
        }
        if (Clock::now() >= deadline)
            kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && Clock::now() < deadline ? WEXITSTATUS(status) : -1;
    }
    const std::string& out() const { return out_; }

private:
    bool readSome(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (fd_ < 0 || left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A host laid out from a template, with its JSON files changed.
fs::path host(const fs::path& dir, const char* from, const std::function<void(json& facts, json& model)>& change)
{
    testutil::makeHost(dir, from);
    fs::path install = dir / "opt/VEZuri/mxmgr";
    json facts = json::parse(testutil::readFile(install / "host.json"), nullptr, true, true);
    json model = testutil::readModel(dir);
    change(facts, model);
    testutil::writeFile(install / "host.json", facts.dump(2));
    testutil::writeModel(dir, model);
    return dir;
}

json runningTests(const fs::path& hostDir)
{
    json state = testutil::readState(hostDir);
    return state.value("diagnosticTests", json::object()).value("running", json::array());
}

const char kCancelLine[] = "\nTest being canceled. Stopping test...\n";
const char kFcPort[] = "10:00:00:90:fa:c7:11:20";

// Waits of the program shortened to nothing, so that an infinite test polls fast.
void fastWaits(json& facts, json&) { facts["waitScale"] = 0; }

}  // namespace

TEST(DiagInterrupt, SigintCancelsTheRunningTestOnce)
{
    testutil::TempDir root;
    fs::path dir = host(root.path / "host", "demo", fastWaits);
    Running kestro({"loopbacktest", kFcPort, "1", "0", "0"}, dir);
    ASSERT_TRUE(kestro.waitFor("Test running...", 20)) << kestro.out();
    kestro.signal(SIGINT);
    kestro.signal(SIGINT);  // a second interrupt adds nothing
    EXPECT_EQ(kestro.finish(20), 0) << kestro.out();
    const std::string& out = kestro.out();
    EXPECT_EQ(occurrences(out, kCancelLine), 1u) << out;
    EXPECT_NE(out.find("\nLoopback Test Canceled.\n\nLoopback Test Succeeded; time to execute = "), std::string::npos)
        << out;
    EXPECT_LT(out.find(kCancelLine), out.find("Loopback Test Canceled."));
    EXPECT_TRUE(runningTests(dir).empty());
}

TEST(DiagInterrupt, SigtermCancelsTooAndTheReportCountsTheErrors)
{
    testutil::TempDir root;
    fs::path dir = host(root.path / "host", "demo", [](json& facts, json& model) {
        fastWaits(facts, model);
        model["adapters"][0]["ports"][0]["diagnostics"]["internal"] = {{"txErrorEvery", 20}};
    });
    Running kestro({"loopbacktest", kFcPort, "1", "0", "0"}, dir);
    ASSERT_TRUE(kestro.waitFor("Test running...", 20)) << kestro.out();
    kestro.signal(SIGTERM);
    EXPECT_EQ(kestro.finish(20), 0) << kestro.out();
    EXPECT_EQ(occurrences(kestro.out(), kCancelLine), 1u) << kestro.out();
    EXPECT_NE(kestro.out().find("\nLoopback Test Canceled.\n\nLoopback Test Failed; xmt errors = "), std::string::npos)
        << kestro.out();
    EXPECT_TRUE(runningTests(dir).empty());
}

TEST(DiagInterrupt, EchoAndDPortTestsAreCanceledTheSameWay)
{
    testutil::TempDir root;
    fs::path dir = host(root.path / "host", "demo", [](json& facts, json& model) {
        fastWaits(facts, model);
        json& port = model["adapters"][0]["ports"][0];
        // Failing cycles of the echo that leave its result a success; a D_Port test of
        // many phases.
        port["diagnostics"]["echo"] = {{"failEvery", 10}, {"failResult", 0}};
        port["diagnostics"]["dport"]["phases"] = json::array();
        for (int i = 0; i < 1000; ++i)
            port["diagnostics"]["dport"]["phases"].push_back({{"phase", 213}, {"result", 0}, {"latencyNs", 186}});
    });
    Running echo({"echotest", kFcPort, "50:06:01:60:3e:a0:12:34", "0", "0"}, dir);
    ASSERT_TRUE(echo.waitFor("encountered (total number of errors = ", 20)) << echo.out();
    echo.signal(SIGINT);
    EXPECT_EQ(echo.finish(20), 0) << echo.out();
    EXPECT_EQ(occurrences(echo.out(), kCancelLine), 1u) << echo.out();
    EXPECT_NE(echo.out().find("\nEcho Test Canceled\n\nEcho Test failed; error cycles = "), std::string::npos)
        << echo.out();

    Running dport({"dporttest", kFcPort}, dir);
    ASSERT_TRUE(dport.waitFor("Test running...", 20)) << dport.out();
    dport.signal(SIGINT);
    EXPECT_EQ(dport.finish(20), 0) << dport.out();
    EXPECT_EQ(occurrences(dport.out(), kCancelLine), 1u) << dport.out();
    EXPECT_NE(dport.out().find("\nD_Port Test Canceled\n"), std::string::npos) << dport.out();
    EXPECT_TRUE(runningTests(dir).empty());
}

TEST(DiagInterrupt, ThroughAnAgentTheCancelIsARequestOfItsOwn)
{
    ASSERT_TRUE(testutil::agentBuilt());
    testutil::TempDir root;
    fs::path served = host(root.path / "served", "demo", [](json&, json&) {});
    fs::path here = host(root.path / "here", "remote1", fastWaits);
    testutil::Agent agent(served, "127.0.14.201", 24001);
    ASSERT_TRUE(agent.running()) << agent.log();
    Running kestro({"h=127.0.14.201:24001", "echotest", kFcPort, "50:06:01:60:3e:a0:12:34", "0", "0"}, here);
    ASSERT_TRUE(kestro.waitFor("Test running...", 20)) << kestro.out();
    ASSERT_EQ(runningTests(served).size(), 1u);
    kestro.signal(SIGINT);
    EXPECT_EQ(kestro.finish(20), 0) << kestro.out();
    EXPECT_EQ(occurrences(kestro.out(), kCancelLine), 1u) << kestro.out();
    EXPECT_NE(kestro.out().find("\nEcho Test Canceled\n\nEcho Test Succeeded; time to execute = "), std::string::npos)
        << kestro.out();
    EXPECT_TRUE(runningTests(served).empty());
}

TEST(DiagInterrupt, InterruptBeforeTheHandleIsKnownStillCancels)
{
    ASSERT_TRUE(testutil::agentBuilt());
    testutil::TempDir root;
    // Every answer of the agent takes a second: the start call is still on its way when
    // the interrupt comes, right after the notices that precede it.
    fs::path served = host(root.path / "served", "demo", [](json& facts, json&) { facts["agent"]["latencyMs"] = 1000; });
    fs::path here = host(root.path / "here", "remote1", fastWaits);
    testutil::Agent agent(served, "127.0.14.202", 24001);
    ASSERT_TRUE(agent.running()) << agent.log();
    Running kestro({"h=127.0.14.202:24001", "loopbacktest", kFcPort, "1", "0", "0"}, here);
    ASSERT_TRUE(kestro.waitFor("Test runs with default test pattern\n\n", 30)) << kestro.out();
    kestro.signal(SIGINT);
    EXPECT_EQ(kestro.finish(30), 0) << kestro.out();
    const std::string& out = kestro.out();
    EXPECT_EQ(occurrences(out, kCancelLine), 1u) << out;
    // The cancel went out as soon as the handle came back, before the first poll.
    EXPECT_NE(out.find(std::string(kCancelLine) + "Loopback test status:  \nTest pending. Polling for results..."
                                                  "\nLoopback Test Canceled.\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(runningTests(served).empty());
}
