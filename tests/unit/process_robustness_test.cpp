// Whole processes against each other and against the machine: concurrent writers through
// the library and through the agent lose nothing; writers killed at random points leave
// whole files; a full disk leaves the old data whole and says why. Agent addresses:
// 127.0.6.50-127.0.6.59.
#include "lib/core/host.h"
#include "lib/remote/client.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using mx::json;

namespace {

class Processes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path.empty());
        testutil::makeHost(dir_, "demo");
        mx::setHostDir(dir_.string());
    }
    void TearDown() override { mx::invalidateCache(); }

    fs::path mxmgr() const { return dir_ / "opt/VEZuri/mxmgr"; }

    // The current value of a driver parameter of a port, from the model file.
    static long current(const json& model, size_t adapter, size_t port, const std::string& name)
    {
        for (const json& p : model["adapters"][adapter]["ports"][port]["driverParams"])
            if (p["name"] == name)
                return p["current"].get<long>();
        return -1;
    }

    testutil::TempDir tmp_;
    const fs::path dir_ = tmp_.path / "host";
};

// Every entry of a folder that is none of `allowed`.
std::vector<std::string> strays(const fs::path& folder, const std::set<std::string>& allowed)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (!allowed.count(e.path().filename().string()))
            found.push_back(e.path().filename().string());
    return found;
}

// Parameters with activation 1 (set at once), per port: each writer owns one.
struct Target {
    const char* port;
    size_t adapter, index;
    const char* param;
};
const Target kTargets[] = {
    {"10:00:00:90:fa:c7:11:20", 0, 0, "log-verbose"},
    {"10:00:00:90:fa:c7:11:21", 0, 1, "log-verbose"},
    {"10:00:00:90:fa:d4:50:01", 1, 0, "log-verbose"},
    {"00-90-fa-d4-50-02", 1, 1, "log-verbose"},
    {"10:00:00:90:fa:c7:11:20", 0, 0, "lun-queue-depth"},
    {"10:00:00:90:fa:c7:11:21", 0, 1, "lun-queue-depth"},
};

TEST_F(Processes, ConcurrentWritersThroughTheLibraryAndTheAgentLoseNothing)
{
    if (!testutil::agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    constexpr int kRounds = 12;
    // Three writers call the library in processes of their own; three go through the agent.
    // The writers are forked before the agent starts, while this process has one thread: a
    // child forked beside another thread (the one that reads the agent's log) could inherit
    // a lock of the memory allocator held by it and wait for ever. They start together at
    // the byte each reads once the agent serves.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (size_t w = 0; w < std::size(kTargets); ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char start = 0;
            if (read(go[0], &start, 1) != 1)
                _exit(9);  // the agent did not start
            mx::invalidateCache();
            MX_WWN proxy{}, port{};
            mx::parseAddrText(kTargets[w].port, port);
            if (w % 2 == 1) {
                MX_HOSTADDR record{};
                inet_pton(AF_INET, "127.0.6.50", record.ip);
                record.port = 24001;
                proxy = mx::remote::addHost(record);
            }
            for (int round = 1; round <= kRounds; ++round) {
                std::string text = std::string(kTargets[w].param) + "=" + std::to_string(round);
                if (MX_SetDriverParam(proxy, port, text.c_str(), 1) != 0)
                    _exit(10 + round);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    {
        testutil::Agent agent(dir_, "127.0.6.50", 24001);
        EXPECT_TRUE(agent.running()) << agent.log();
        if (agent.running()) {
            const std::string starts(children.size(), 'g');
            EXPECT_EQ(write(go[1], starts.data(), starts.size()), static_cast<ssize_t>(starts.size()));
        }
        close(go[1]);
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer ended with " << status;
        }
    }
    json model = testutil::readModel(dir_);
    for (const Target& t : kTargets)
        EXPECT_EQ(current(model, t.adapter, t.index, t.param), kRounds) << t.port << " " << t.param;
}

// Runs `argv` again and again in a child, killing it at random moments; after each kill,
// `check` looks at the files.
template <class Check>
void killAtRandom(const std::vector<std::string>& argv, const fs::path& hostDir, int rounds, Check&& check)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < rounds; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("MX_HOST_DIR", hostDir.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 6000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        check(round);
    }
}

TEST_F(Processes, KilledWritersLeaveWholeFiles)
{
    // The model: a change killed anywhere leaves the old model or the new one.
    killAtRandom({testutil::kestroBin(), "setdriverparam", "10:00:00:90:fa:c7:11:20", "L", "P", "log-verbose", "3"}, dir_, 25,
                 [&](int round) {
                     json model;
                     ASSERT_NO_THROW(model = testutil::readModel(dir_)) << "model broken after a kill in round " << round;
                     long value = current(model, 0, 0, "log-verbose");
                     EXPECT_TRUE(value == 0 || value == 3) << value;
                 });

    // The host file: additions and removals killed anywhere leave whole lines; the next
    // edit removes what a killed one left behind.
    const std::string hosts = "# hosts\n10.1.1.1                                        # alpha\n"
                              "10.1.1.2                                        # beta\n";
    testutil::writeFile(mxmgr() / "hbahosts.lst", hosts);
    killAtRandom({testutil::kestroBin(), "removehost", "alpha"}, dir_, 25, [&](int round) {
        std::string now = testutil::readFile(mxmgr() / "hbahosts.lst");
        EXPECT_TRUE(now == hosts || now == "# hosts\n10.1.1.2                                        # beta\n")
            << "round " << round << ": " << now;
        testutil::writeFile(mxmgr() / "hbahosts.lst", hosts);
    });
    testutil::RunResult r = testutil::runKestro({"removehost", "beta"}, dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    // Temporary model files of killed writers are the model storage's to remove.
    EXPECT_EQ(strays(mxmgr(), {"model", "host.json", "hbahosts.lst"}), std::vector<std::string>{});

    // A saved configuration: a save killed anywhere leaves no file or the whole file, and
    // nothing else in the repository.
    fs::path repository = dir_ / "opt/VEZuri/MXRepository";
    r = testutil::runKestro({"saveconfig", "10:00:00:90:fa:c7:11:20", "whole.dpv", "n"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string whole = testutil::readFile(repository / "whole.dpv");
    killAtRandom({testutil::kestroBin(), "saveconfig", "10:00:00:90:fa:c7:11:20", "killed.dpv", "n"}, dir_, 25,
                 [&](int round) {
                     if (fs::exists(repository / "killed.dpv")) {
                         EXPECT_EQ(testutil::readFile(repository / "killed.dpv"), whole) << "round " << round;
                         fs::remove(repository / "killed.dpv");
                     }
                     EXPECT_EQ(strays(repository, {"whole.dpv", ".keep"}), std::vector<std::string>{})
                         << "round " << round;
                 });
}

// A full disk: a small file system of its own when this machine lets the test mount one,
// else the same failure (a write refused) through a file size limit.
TEST_F(Processes, AFullDiskLeavesOldDataWholeAndSaysWhy)
{
    fs::path small = tmp_.path / "small";
    fs::create_directories(small);
    bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") == 0;
    long long limit = -1;
    fs::path host = dir_;
    std::string reason = "File too large";
    if (mounted)
        host = testutil::makeHost(small / "host", "demo");
    testutil::writeFile(host / "opt/VEZuri/mxmgr/hbahosts.lst",
                        "10.1.1.1                                        # alpha\n"
                        "10.1.1.2                                        # beta\n");
    if (mounted) {
        // Fill what is left.
        std::string block(4096, 'x');
        for (int i = 0;; ++i) {
            FILE* f = std::fopen((small / ("fill" + std::to_string(i))).c_str(), "w");
            if (!f)
                break;
            bool full = std::fwrite(block.data(), 1, block.size(), f) != block.size();
            full = std::fclose(f) != 0 || full;
            if (full)
                break;
        }
        reason = "No space left on device";
    } else {
        limit = 10;
    }
    const json model = testutil::readModel(host);
    const std::string hosts = testutil::readFile(host / "opt/VEZuri/mxmgr/hbahosts.lst");
    auto run = [&](std::vector<std::string> args) {
        testutil::RunOptions options;
        options.hostDir = host;
        options.fileSizeLimit = limit;
        args.insert(args.begin(), testutil::kestroBin());
        return testutil::runProcess(args, options);
    };

    testutil::RunResult r = run({"setdriverparam", "10:00:00:90:fa:c7:11:20", "L", "P", "log-verbose", "3"});
    EXPECT_EQ(r.status, MX_ERR_MODEL_WRITE & 0xFF) << r.out;
    EXPECT_NE(r.out.find("ERROR: <312>: Host model could not be written: " + reason), std::string::npos) << r.out;
    EXPECT_EQ(testutil::readModel(host), model);

    r = run({"removehost", "alpha"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nError writing host file to remove host: " + reason + "\n");
    EXPECT_EQ(testutil::readFile(host / "opt/VEZuri/mxmgr/hbahosts.lst"), hosts);

    r = run({"saveconfig", "10:00:00:90:fa:c7:11:20", "full.dpv", "n"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(host / "opt/VEZuri/MXRepository/full.dpv"));
    EXPECT_EQ(strays(host / "opt/VEZuri/mxmgr", {"adapters.json", "host.json", "state.json", "hbahosts.lst", "model"}),
              std::vector<std::string>{});
    // The failed change left no file of its own in the model folder.
    if (fs::exists(host / "opt/VEZuri/mxmgr/model")) {
        for (const auto& e : fs::directory_iterator(host / "opt/VEZuri/mxmgr/model"))
            EXPECT_EQ(e.path().filename().string().find(".new."), std::string::npos) << e.path();
    }
    if (mounted)
        ::umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
