// The model lock: no other user can take it, a waiting process gives up after a bounded
// time or at an interrupt with a clear message, and the agent serves its other clients
// while a change waits for it. Agent addresses: 127.0.6.40-127.0.6.49.
#include "lib/core/host.h"
#include "lib/remote/protocol.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace fs = std::filesystem;
using mx::json;
using Clock = std::chrono::steady_clock;

namespace {

class ModelLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path.empty());
        testutil::makeHost(dir_, "demo");
        mx::setHostDir(dir_.string());
    }
    void TearDown() override { mx::invalidateCache(); }

    // Sets the host fact that bounds a lock wait.
    void setWaitMs(int ms)
    {
        json facts = *mx::readJsonFile(mx::factsFile());
        facts["lockWaitMs"] = ms;
        ASSERT_TRUE(mx::writeJsonFile(mx::factsFile(), facts));
        mx::invalidateCache();
    }

    // Holds the model lock the way another process would, until the object goes.
    struct Holder {
        explicit Holder(const fs::path& dir)
        {
            fd = ::open((dir / "var/run/mxapi/model.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        ~Holder() { release(); }
        void release()
        {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        int fd = -1;
        bool held = false;
    };

    testutil::TempDir tmp_;
    const fs::path dir_ = tmp_.path / "host";
};

TEST_F(ModelLockTest, LockFilesAreTheirOwnersAlone)
{
    // A folder and a lock file left readable by everyone (as older versions made them).
    fs::create_directories(dir_ / "var/run/mxapi");
    ::chmod((dir_ / "var/run/mxapi").c_str(), 0755);
    testutil::writeFile(dir_ / "var/run/mxapi/model.lock", "");
    ::chmod((dir_ / "var/run/mxapi/model.lock").c_str(), 0644);
    {
        mx::ModelLock lock;
        ASSERT_TRUE(lock.held());
    }
    MX_LOCKHANDLE handle = -1;
    ASSERT_EQ(MX_OpenGlobalLock("hbahost_lock", &handle), 0);
    MX_CloseGlobalLock(handle);
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "var/run/mxapi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* name : {"model.lock", "hbahost_lock.lock"}) {
        ASSERT_EQ(::stat((dir_ / "var/run/mxapi" / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }

    // Another user cannot open the lock file, so cannot hold the lock.
    if (getuid() == 0) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            int fd = ::open((dir_ / "var/run/mxapi/model.lock").c_str(), O_RDONLY);
            _exit(fd < 0 && errno == EACCES ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user opened the lock file";
    }

    // A lock folder that is a link someone placed is not used.
    fs::remove_all(dir_ / "var/run/mxapi");
    fs::create_directories(tmp_.path / "elsewhere");
    fs::create_directory_symlink(tmp_.path / "elsewhere", dir_ / "var/run/mxapi");
    mx::ModelLock lock;
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.status(), MX_ERR_MODEL);
}

TEST_F(ModelLockTest, AWaitingCommandGivesUpAfterItsBoundWithAClearMessage)
{
    setWaitMs(400);
    { mx::ModelLock lock; }  // lays out the lock folder
    Holder other(dir_);
    ASSERT_TRUE(other.held);

    auto start = Clock::now();
    mx::ModelLock lock;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.status(), MX_ERR_MODEL_BUSY);
    EXPECT_GE(seconds, 0.35);
    EXPECT_LT(seconds, 3.0);

    testutil::RunResult r =
        testutil::runKestro({"setdriverparam", "10:00:00:90:fa:c7:11:20", "L", "P", "log-verbose", "2"}, dir_);
    EXPECT_EQ(r.status, MX_ERR_MODEL_BUSY & 0xFF);
    EXPECT_NE(r.out.find("ERROR: <313>: Host model locked by another process; gave up waiting\n"), std::string::npos)
        << r.out;

    // Once the holder is gone, the change goes through.
    other.release();
    r = testutil::runKestro({"setdriverparam", "10:00:00:90:fa:c7:11:20", "L", "P", "log-verbose", "2"}, dir_);
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(ModelLockTest, AnInterruptEndsTheWait)
{
    setWaitMs(20000);
    { mx::ModelLock lock; }
    Holder other(dir_);
    ASSERT_TRUE(other.held);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        std::signal(SIGINT, [](int) {});  // as kestro routes it: a handler that does nothing
        mx::invalidateCache();
        mx::ModelLock lock;
        int status = lock.status();
        (void)!write(pipeFds[1], &status, sizeof status);
        _exit(0);
    }
    close(pipeFds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = Clock::now();
    kill(pid, SIGINT);
    int status = 0;
    pollfd p{pipeFds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1) << "the wait went on after the interrupt";
    ASSERT_EQ(read(pipeFds[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    EXPECT_EQ(status, MX_ERR_INTERRUPTED);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
}

// The host-file lock waits the same way: an interrupt ends the wait at once.
TEST_F(ModelLockTest, AnInterruptEndsTheWaitForTheHostFileLock)
{
    MX_LOCKHANDLE held = -1;
    ASSERT_EQ(MX_OpenGlobalLock("hbahost_lock", &held), MX_OK);
    ASSERT_EQ(MX_GetGlobalLock(held), MX_OK);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        std::signal(SIGINT, [](int) {});
        MX_LOCKHANDLE mine = -1;
        int status = MX_OpenGlobalLock("hbahost_lock", &mine);
        if (status == MX_OK)
            status = MX_GetGlobalLock(mine);
        (void)!write(pipeFds[1], &status, sizeof status);
        _exit(0);
    }
    close(pipeFds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = Clock::now();
    kill(pid, SIGINT);
    int status = 0;
    pollfd p{pipeFds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1) << "the wait went on after the interrupt";
    ASSERT_EQ(read(pipeFds[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    EXPECT_EQ(status, MX_ERR_INTERRUPTED);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(MX_ReleaseGlobalLock(held), MX_OK);
    EXPECT_EQ(MX_CloseGlobalLock(held), MX_OK);
}

// ---- the agent never waits for the lock on its only thread --------------------------------

int connectTo(const char* address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendRequest(int fd, const json& request)
{
    std::string body = request.dump();
    std::string frame(4, '\0');
    mx::remote::putLength(reinterpret_cast<uint8_t*>(frame.data()), static_cast<uint32_t>(body.size()));
    frame += body;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
}

// The status of the next answer, or -1 when none came within `ms`.
int answerStatus(int fd, int ms)
{
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < 4 || got.size() < 4 + mx::remote::getLength(reinterpret_cast<const uint8_t*>(got.data()))) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return -1;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return -1;
        got.append(buffer, static_cast<size_t>(n));
    }
    json a = json::parse(got.substr(4), nullptr, false);
    return a.is_object() && a["status"].is_number_integer() ? a["status"].get<int>() : -1;
}

TEST_F(ModelLockTest, TheAgentServesOthersWhileAChangeWaitsForTheLock)
{
    if (!testutil::agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.40";
    testutil::Agent agent(dir_, address, 24001);
    ASSERT_TRUE(agent.running()) << agent.log();
    { mx::ModelLock lock; }
    Holder other(dir_);
    ASSERT_TRUE(other.held);

    const json change = {{"op", "SetDriverParam"},
                         {"in", {{"adapter", "10:00:00:90:fa:c7:11:20"}, {"text", "log-verbose=5"}, {"control", 1}}}};
    const json read = {{"op", "GetAllNodeAddr"}, {"in", json::object()}};
    int changing = connectTo(address, 24001);
    int reading = connectTo(address, 24001);
    ASSERT_GE(changing, 0);
    ASSERT_GE(reading, 0);
    sendRequest(changing, change);
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        sendRequest(reading, read);
        EXPECT_EQ(answerStatus(reading, 1000), 0);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5) << "a read waited for the lock";
    }
    // The change goes through once the lock is free.
    other.release();
    EXPECT_EQ(answerStatus(changing, 3000), 0);

    // Held longer than the agent's budget: the change is answered as busy, not left hanging.
    Holder again(dir_);
    ASSERT_TRUE(again.held);
    auto start = Clock::now();
    sendRequest(changing, change);
    EXPECT_EQ(answerStatus(changing, 8000), MX_ERR_MODEL_BUSY);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 6.0);
    close(changing);
    close(reading);
}

}  // namespace
