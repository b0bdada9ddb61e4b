// The host model on disk: concurrent changes lose no update, a writer killed at any
// moment leaves a whole model, and injected failures reach the calls that name them.
#include "lib/core/host.h"
#include "lib/core/ops.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using mx::json;

namespace {

class HostModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path.empty());
        testutil::makeHost(dir_, "demo");
        mx::setHostDir(dir_.string());
    }

    testutil::TempDir tmp_;
    const fs::path dir_ = tmp_.path / "host";
};

// Each child adds one to a counter in the model, many times, under the model lock.
void bumpCounter(int times)
{
    for (int i = 0; i < times; ++i) {
        mx::ModelLock lock;
        auto m = mx::readJsonFile(mx::modelFile());
        if (!m)
            _exit(2);
        (*m)["testCounter"] = m->value("testCounter", 0) + 1;
        if (!mx::writeJsonFile(mx::modelFile(), *m))
            _exit(3);
    }
}

TEST_F(HostModel, ConcurrentChangesLoseNoUpdate)
{
    constexpr int kProcesses = 4, kTimes = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bumpCounter(kTimes);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto m = mx::readJsonFile(mx::modelFile());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value("testCounter", 0), kProcesses * kTimes);
}

TEST_F(HostModel, WriterKilledMidWriteLeavesAWholeModel)
{
    auto original = mx::readJsonFile(mx::modelFile());
    ASSERT_TRUE(original);
    // A large model, so that a kill lands inside a write most of the time.
    json big = *original;
    for (int i = 0; i < 2000; ++i)
        big["padding"].push_back(std::string(200, 'x') + std::to_string(i));
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 0;; ++n) {
                big["generation"] = n;
                mx::writeJsonFile(mx::modelFile(), big);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 5000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        auto after = mx::readJsonFile(mx::modelFile());
        ASSERT_TRUE(after) << "model broken after kill in round " << round;
        EXPECT_TRUE(after->contains("adapters"));
    }
}

TEST_F(HostModel, InjectedFailuresNameCallAdapterAndCount)
{
    auto facts = mx::readJsonFile(mx::factsFile());
    ASSERT_TRUE(facts);
    (*facts)["failures"] = json::array({
        {{"call", "MX_GetHBAAttributes"}, {"status", 5}, {"adapter", "10:00:00:90:fa:c7:11:21"}},
        {{"call", "MX_GetPortAttributes"}, {"status", 3}, {"count", 2}},
    });
    ASSERT_TRUE(mx::writeJsonFile(mx::factsFile(), *facts));
    mx::invalidateCache();

    MX_WWN zero{}, port0{}, port1{};
    ASSERT_TRUE(mx::parseAddrText("10:00:00:90:fa:c7:11:20", port0));
    ASSERT_TRUE(mx::parseAddrText("10:00:00:90:fa:c7:11:21", port1));
    std::vector<uint8_t> buf(2864);
    uint32_t size = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(MX_GetHBAAttributes(zero, port0, buf.data(), &size), 0);
    size = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(MX_GetHBAAttributes(zero, port1, buf.data(), &size), 5);

    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        size = 2048;
        statuses.push_back(MX_GetPortAttributes(zero, port0, buf.data(), &size));
    }
    EXPECT_EQ(statuses, (std::vector<int>{3, 3, 0}));
}

TEST_F(HostModel, AttributeBlockAnswersThreeOutcomesAndRespectsItsSize)
{
    auto model = mx::readJsonFile(mx::modelFile());
    ASSERT_TRUE(model);
    json& hba = (*model)["adapters"][0]["ports"][0]["hba"];
    hba["serialNumber"] = json{{"status", 42}};
    hba["nodeSymname"] = nullptr;
    hba["numberOfPorts"] = json{{"raw", "0102"}};
    ASSERT_TRUE(mx::writeJsonFile(mx::modelFile(), *model));
    mx::invalidateCache();

    MX_WWN zero{}, port0{};
    ASSERT_TRUE(mx::parseAddrText("10:00:00:90:fa:c7:11:20", port0));
    std::vector<uint8_t> buf(2864);
    uint32_t size = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(MX_GetHBAAttributes(zero, port0, buf.data(), &size), 0);
    EXPECT_LE(size, 2864u);

    uint16_t len = 0;
    int32_t status = -1;
    const char* model516 = static_cast<const char*>(MX_GetAttributeValue(buf.data(), 516, &len, &status));
    ASSERT_NE(model516, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(model516, "VZ-FC32-2P");
    EXPECT_EQ(len, std::strlen("VZ-FC32-2P") + 1);

    EXPECT_EQ(MX_GetAttributeValue(buf.data(), 515, &len, &status), nullptr);
    EXPECT_EQ(status, 42);
    EXPECT_EQ(MX_GetAttributeValue(buf.data(), 519, &len, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_NE(MX_GetAttributeValue(buf.data(), 524, &len, &status), nullptr);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(MX_GetAttributeValue(buf.data(), 540, &len, &status), nullptr);
    EXPECT_EQ(status, MX_ERR_ATTR_NOT_FOUND);

    // A buffer too small for the block is left untouched and told the size needed.
    std::vector<uint8_t> small(64, 0xEE);
    uint32_t smallSize = 64;
    EXPECT_EQ(MX_GetHBAAttributes(zero, port0, small.data(), &smallSize), MX_ERR_BUFFER_TOO_SMALL);
    EXPECT_GT(smallSize, 64u);
    EXPECT_EQ(small[0], 0xEE);
}

}  // namespace
