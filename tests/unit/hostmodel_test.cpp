// The host model on disk: concurrent changes lose no update, a writer killed at any
// moment leaves a whole model and nothing behind, a host in the single-file form is read
// and laid out, and injected failures reach the calls that name them.
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "lib/core/storage.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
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

// Each child adds one, many times, to a counter of the host sections and to one of the
// adapter its number names, through the library's own edit of the model.
void bumpCounters(int child, int times)
{
    for (int i = 0; i < times; ++i) {
        mx::ModelEdit edit;
        if (!edit.locked())
            _exit(2);
        json& total = edit.hostSectionMutable("testCounter");
        total = total.is_number() ? total.get<int>() + 1 : 1;
        json& adapter = edit.adapterMutable(static_cast<size_t>(child) % edit.adapterCount());
        adapter["testCounter"] = adapter.value("testCounter", 0) + 1;
        if (!edit.save())
            _exit(3);
    }
}

// The names in the model folder, and the temporary files of the install folder.
std::set<std::string> modelFiles()
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(mx::storage::modelDir()))
        names.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(mx::installDir()))
        if (e.path().filename().string().find(".new.") != std::string::npos)
            names.insert(e.path().filename().string());
    return names;
}

// What the index names, with the index itself.
std::set<std::string> namedFiles()
{
    mx::storage::Index index;
    EXPECT_EQ(mx::storage::readIndex(mx::storage::indexFile(), index), mx::storage::Read::Ok);
    std::set<std::string> names = {"index.json", index.host};
    if (!index.state.empty())
        names.insert(index.state);
    for (const auto& a : index.adapters)
        names.insert(a.file);
    return names;
}

TEST_F(HostModel, ConcurrentChangesLoseNoUpdate)
{
    constexpr int kProcesses = 4, kTimes = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bumpCounters(p, kTimes);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    json m = testutil::readModel(dir_);
    EXPECT_EQ(m.value("testCounter", 0), kProcesses * kTimes);
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(m["adapters"][p].value("testCounter", 0), kTimes) << "adapter " << p;
    EXPECT_EQ(modelFiles(), namedFiles());  // replaced files are gone
}

TEST_F(HostModel, WriterKilledMidWriteLeavesAWholeModelAndNoFilesBehind)
{
    json original = testutil::readModel(dir_);
    ASSERT_EQ(original["adapters"].size(), 4u);
    // Large adapters, so that a kill lands inside a write most of the time.
    json padding = json::array();
    for (int i = 0; i < 500; ++i)
        padding.push_back(std::string(200, 'x') + std::to_string(i));
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 0;; ++n) {
                mx::ModelEdit edit;
                for (size_t a = 0; a < 4; ++a) {
                    json& adapter = edit.adapterMutable(a);
                    adapter["padding"] = padding;
                    adapter["generation"] = n;
                }
                edit.hostSectionMutable("generation") = n;
                edit.save();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 5000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        mx::invalidateCache();
        json after;
        ASSERT_NO_THROW(after = testutil::readModel(dir_)) << "model broken after kill in round " << round;
        ASSERT_EQ(after["adapters"].size(), 4u);
        // One change commits as a whole: every adapter is of the generation the host
        // sections are of.
        for (const json& adapter : after["adapters"])
            EXPECT_EQ(adapter.value("generation", -1), after.value("generation", -1)) << "round " << round;
    }
    // The temporary files of a writer that died (the single file's of old, the host
    // facts') and the files of commits that never happened go with the next change.
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    for (const char* name : {"adapters.json.new.", "host.json.new."})
        testutil::writeFile(mx::installDir() + name + std::to_string(dead), "{");
    testutil::writeFile(mx::storage::modelDir() + "adapter-0002.999999.json", "{");
    {
        mx::ModelEdit edit;
        edit.hostSectionMutable("generation") = -2;
        ASSERT_TRUE(edit.save());
    }
    EXPECT_EQ(modelFiles(), namedFiles());
}

TEST_F(HostModel, SingleFileHostIsReadAndLaidOutByItsFirstChange)
{
    json logical = testutil::readModel(dir_);
    fs::remove_all(mx::storage::modelDir());
    testutil::writeFile(mx::modelFile(), logical.dump(2));
    testutil::writeFile(mx::stateFile(), R"({"bootTimeMs": 5})");
    mx::invalidateCache();
    MX_WWN port{};
    ASSERT_TRUE(mx::parseAddrText("00-90-fa-d4-50-02", port));
    ASSERT_TRUE(mx::readModel().findPort(port));
    EXPECT_EQ(mx::readModel().hostState().value("bootTimeMs", 0), 5);
    {
        mx::ModelEdit edit;
        (*edit.findPortMutable(port).port)["note"] = "changed";
        ASSERT_TRUE(edit.save());
    }
    EXPECT_FALSE(fs::exists(mx::modelFile()));
    EXPECT_FALSE(fs::exists(mx::stateFile()));
    EXPECT_EQ(modelFiles(), namedFiles());
    mx::invalidateCache();
    json after = testutil::readModel(dir_);
    EXPECT_EQ(after["adapters"][1]["ports"][1]["note"], "changed");
    after["adapters"][1]["ports"][1].erase("note");
    EXPECT_EQ(after, logical);
    EXPECT_EQ(mx::readModel().hostState().value("bootTimeMs", 0), 5);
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
    json model = testutil::readModel(dir_);
    json& hba = model["adapters"][0]["ports"][0]["hba"];
    hba["serialNumber"] = json{{"status", 42}};
    hba["nodeSymname"] = nullptr;
    hba["numberOfPorts"] = json{{"raw", "0102"}};
    testutil::writeModel(dir_, model);
    mx::setHostDir(dir_.string());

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

// The index is read without a JSON document in the layout the library writes, and as JSON
// in any other: both readings agree, and both refuse what is no index.
TEST(ModelIndex, ReadsTheSameInItsOwnLayoutAndAsAnyOtherJson)
{
    using namespace mx::storage;
    Index written;
    written.generation = 41;
    written.host = "host.41.json";
    written.state = "state.7.json";
    for (const char* key : {"10:00:00:90:fa:c7:11:20", "10:00:00:90:fa:d4:50:01 mac", "00-90-fa-5e-10-20/2", "?"}) {
        PortKey k;
        ASSERT_TRUE(parsePortKey(key, k)) << key;
        written.adapters.push_back({std::string("adapter-000") + std::to_string(written.adapters.size()) + ".41.json", {k}});
    }
    written.adapters[0].ports.push_back(written.adapters[1].ports[0]);
    written.adapters.push_back({"adapter-0009.41.json", {}});

    testutil::TempDir dir;
    const std::string path = (dir.path / "index.json").string();
    auto readBack = [&](const std::string& text, Index& index) {
        testutil::writeFile(path, text);
        return readIndex(path, index);
    };
    auto same = [](const Index& a, const Index& b) {
        bool equal = a.generation == b.generation && a.host == b.host && a.state == b.state &&
                     a.adapters.size() == b.adapters.size();
        for (size_t i = 0; equal && i < a.adapters.size(); ++i)
            equal = a.adapters[i].file == b.adapters[i].file && a.adapters[i].ports == b.adapters[i].ports;
        return equal;
    };
    const std::string own = indexText(written);
    const std::string compact = json::parse(own).dump();
    const std::string commented = "// edited by hand\n" + json::parse(own).dump(2);
    for (const std::string& text : {own, compact, commented}) {
        Index index;
        ASSERT_EQ(readBack(text, index), Read::Ok) << text;
        EXPECT_TRUE(same(index, written)) << text;
    }
    Index empty;
    empty.generation = 1;
    Index index;
    ASSERT_EQ(readBack(indexText(empty), index), Read::Ok);
    EXPECT_TRUE(same(index, empty));

    // What is no index, in the library's own layout and as other JSON.
    const std::pair<std::string, std::string> edits[] = {
        {"adapter-0000.41.json", "../adapter-0000.41.json"},  // a file outside the model folder
        {"00-90-fa-5e-10-20/2", "00-90-fa-5e-10-20/999"},      // no port key
        {"\"format\": 2", "\"format\": 1"},
        {"\"generation\": 41", "\"generation\": -41"},
        {"host.41.json", "index.json"},
    };
    for (const auto& [from, to] : edits) {
        std::string broken = own;
        broken.replace(broken.find(from), from.size(), to);
        for (const std::string& text : {broken, json::parse(broken).dump()})
            EXPECT_EQ(readBack(text, index), Read::Broken) << text;
    }
    EXPECT_EQ(readBack(own.substr(0, own.size() - 3), index), Read::Broken);
}
