// The library's core: the registry of operations, exceptions turned into statuses, the
// Model facade and what it writes, and ports carrying traffic.
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "lib/core/reboot.h"
#include "lib/info/traffic.h"
#include "lib/core/storage.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mx::json;

namespace {

// Walks every area's operation table. Area names and operation names must be unique, every area
// needs a reboot hook, names must not start with MX_, and findOp must return that very table
// entry.
TEST(OpRegistry, EveryOperationIsFoundByItsNameAndNamesAreUnique)
{
    std::set<std::string> areaNames, opNames;
    size_t count = 0;
    for (const mx::Area& area : mx::areas()) {
        EXPECT_TRUE(areaNames.insert(area.name).second) << area.name;
        EXPECT_NE(area.reboot, nullptr) << area.name << " has no reboot hook";
        for (const mx::OpDef& op : area.ops) {
            ++count;
            EXPECT_TRUE(opNames.insert(op.name).second) << op.name << " is in two tables";
            EXPECT_NE(std::string(op.name).rfind("MX_", 0), 0u) << op.name;
            // The != between the two null checks is an exclusive or: an op with both handlers, or
            // with neither, fails.
            EXPECT_TRUE((op.read != nullptr) != (op.write != nullptr)) << op.name;
            EXPECT_EQ(mx::findOp(op.name), &op) << op.name;
        }
    }
    EXPECT_EQ(areaNames, (std::set<std::string>{"core", "hosts", "info", "config", "diag", "boot", "cna",
                                                "portcfg", "virt", "iscsi", "crypto", "maint"}));
    EXPECT_GT(count, 0u);
    EXPECT_EQ(mx::findOp("NoSuchOperation"), nullptr);
    // The exported library name, with its prefix, is not a registry name.
    EXPECT_EQ(mx::findOp("MX_GetHBAAttributes"), nullptr);
}

TEST(Guard, ExceptionsBecomeStatuses)
{
    // guard maps BadInput to invalid-argument and bad_alloc to no-memory. Every other exception,
    // including a json type error, ModelUnreadable and a thrown int, becomes the model status, and
    // a normal return value passes through unchanged.
    EXPECT_EQ(mx::guard([]() -> int { throw mx::BadInput("x"); }), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::guard([]() -> int { throw std::bad_alloc(); }), MX_ERR_NO_MEMORY);
    EXPECT_EQ(mx::guard([]() -> int { return json("text").get<int>(); }), MX_ERR_MODEL);
    EXPECT_EQ(mx::guard([]() -> int { throw mx::ModelUnreadable("x"); }), MX_ERR_MODEL);
    EXPECT_EQ(mx::guard([]() -> int { throw 7; }), MX_ERR_MODEL);
    EXPECT_EQ(mx::guard([] { return 12; }), 12);
    // guardOr returns its first argument when the body throws.
    EXPECT_EQ(mx::guardOr<const void*>(nullptr, []() -> const void* { throw 1; }), nullptr);
}

// A host directory of its own, from the demo template.
class HostDir : public ::testing::Test {
protected:
    // Each test gets its own copy of the demo host under /tmp, and the library is pointed at it.
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestro-core-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        testutil::copyHost(fs::path(HOSTMODELS_DIR) / "demo", dir_);
        mx::setHostDir(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeFile(const char* relative, const std::string& text)
    {
        // Every write here is followed by invalidateCache, because the tests expect the next
        // library call to see the new text.
        std::ofstream(dir_ / relative) << text;
        mx::invalidateCache();
    }
    void patchModel(const std::function<void(json&)>& change)
    {
        json m = testutil::readModel(dir_);
        change(m);
        testutil::writeModel(dir_, m);
        mx::setHostDir(dir_.string());
    }
    static ino_t inode(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    fs::path dir_;
};

// Passed as the first address argument of the library entries below.
const MX_WWN kZero{};

// A failed parse is recorded through EXPECT rather than stopping the test, and the address is
// still returned.
MX_WWN addr(const char* text)
{
    MX_WWN a{};
    EXPECT_TRUE(mx::parseAddrText(text, a));
    return a;
}

// Every entry that reads the model answers a status for a model it cannot use; none
// lets an exception reach its caller.
void expectEveryEntryFails(int expected)
{
    // Every buffer and count is large enough for its call, so the model is the only thing left
    // that can make an entry fail.
    MX_WWN fc = addr("10:00:00:90:fa:c7:11:20");
    std::vector<uint8_t> block(4096);
    uint32_t size = static_cast<uint32_t>(block.size()), value = 0, count = 8;
    uint32_t instances[8];
    MX_AIB aib;
    MX_DRIVER_PARAM params[64];
    uint32_t paramCount = 64;
    MX_COMSTAR_PORT_STATS target;
    // The node list buffer starts with a 32-bit count word holding the room, here 8 records,
    // copied into the byte vector with memcpy.
    std::vector<uint8_t> nodes(MX_NODELIST_SIZE(8));
    uint32_t capacity = 8;
    std::memcpy(nodes.data(), &capacity, 4);
    MX_WWN instance0{};
    EXPECT_EQ(MX_IsLocalHBA(fc, &value), expected);
    EXPECT_EQ(MX_GetAllLocalHBAInstances(&count, instances), expected);
    EXPECT_EQ(MX_GetLocalHBAInfoV4(instance0, &aib), expected);
    EXPECT_EQ(MX_GetAllNodeAddr(kZero, nodes.data()), expected);
    EXPECT_EQ(MX_GetHBAAttributes(kZero, fc, block.data(), &size), expected);
    // size is reset because the previous call receives it by pointer and may have changed it.
    size = static_cast<uint32_t>(block.size());
    EXPECT_EQ(MX_GetPortStatistics(kZero, fc, block.data(), &size), expected);
    EXPECT_EQ(MX_GetHBAFeature(kZero, fc, 426, &value), expected);
    EXPECT_EQ(MX_GetDriverType(kZero, fc, &value), expected);
    EXPECT_EQ(MX_GetComstarPortStatistics(kZero, fc, &target), expected);
    EXPECT_EQ(MX_GetDriverParams(kZero, fc, params, &paramCount), expected);
    EXPECT_EQ(MX_SetDriverParam(kZero, fc, "log-verbose=1", 0), expected);
    EXPECT_EQ(MX_ResetPortStatistics(kZero, fc), expected);
}

// Three unusable models in turn: an adapters member that is a string, a top-level array, and
// finally no adapter file and no model directory at all.
TEST_F(HostDir, ModelOfTheWrongShapeFailsEveryEntryWithTheModelStatus)
{
    writeFile("opt/VEZuri/mxmgr/adapters.json", R"({"adapters": "none"})");
    expectEveryEntryFails(MX_ERR_MODEL);
    writeFile("opt/VEZuri/mxmgr/adapters.json", R"([1, 2])");
    expectEveryEntryFails(MX_ERR_MODEL);
    // The files are removed directly rather than through writeFile, so the cache is invalidated by
    // hand.
    fs::remove(dir_ / "opt/VEZuri/mxmgr/adapters.json");
    fs::remove_all(dir_ / "opt/VEZuri/mxmgr/model");
    mx::invalidateCache();
    expectEveryEntryFails(MX_ERR_MODEL);
}

TEST_F(HostDir, WronglyTypedModelValuesFailTheCallNotTheProcess)
{
    // A port ahead of the one asked for, with a string where a number belongs: the model
    // fails its checks, so every call that reads it answers the model status.
    patchModel([](json& m) {
        m["adapters"][0]["ports"][0]["mac"] = "00-90-fa-00-00-01";
        m["adapters"][0]["ports"][0].erase("wwpn");
        m["adapters"][0]["ports"][0]["logicalHba"] = "zero";
    });
    MX_WWN roce = addr("00-90-fa-7a-30-40");
    std::vector<uint8_t> block(4096);
    uint32_t size = static_cast<uint32_t>(block.size());
    EXPECT_EQ(MX_GetPortAttributes(kZero, roce, block.data(), &size), MX_ERR_MODEL);
    uint32_t count = 8, instances[8];
    EXPECT_EQ(MX_GetAllLocalHBAInstances(&count, instances), MX_ERR_MODEL);
    // A host fact of the wrong type: the facts cannot be used at all.
    json facts = *mx::readJsonFile(mx::factsFile());
    // A string where the facts hold a flag makes even MX_InitLib fail with the model status.
    facts["secureManagement"] = "yes";
    ASSERT_TRUE(mx::writeJsonFile(mx::factsFile(), facts));
    mx::invalidateCache();
    EXPECT_EQ(MX_InitLib(), MX_ERR_MODEL);
    uint32_t configured = 7;
    EXPECT_EQ(MX_GetSecureMgmtConfig(&configured), MX_ERR_MODEL);
    // The output is set to 0 on failure; the 7 placed before the call shows it was written.
    EXPECT_EQ(configured, 0u);
}

TEST_F(HostDir, RequestInputsOfTheWrongTypeAreBadRequests)
{
    json out;
    // callLocal takes the registry name and a json request. A value of the wrong json type gives
    // invalid-argument, while a string that does not parse as an address gives no-such-adapter.
    EXPECT_EQ(mx::callLocal("GetLocalHBAInfo", json{{"instance", "zero"}}, out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("GetHBAAttributes", json{{"adapter", 5}}, out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("SetDriverParam", json{{"adapter", "10:00:00:90:fa:c7:11:20"}, {"text", 1}}, out),
              MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("GetHBAFeature", json{{"adapter", "10:00:00:90:fa:c7:11:20"}, {"feature", -1}}, out),
              MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("GetHBAAttributes", json{{"adapter", "not an address"}}, out), MX_ERR_NO_SUCH_ADAPTER);
}

TEST_F(HostDir, AnEditWritesOnlyWhatItChanged)
{
    auto index = [] {
        mx::storage::Index i;
        EXPECT_EQ(mx::storage::readIndex(mx::storage::indexFile(), i), mx::storage::Read::Ok);
        return i;
    };
    // The storage index names one file for the host, one for state and one per adapter. A save
    // must give a new file name only to the parts whose content changed, and raise the generation.
    mx::storage::Index before = index();
    {
        mx::ModelEdit edit;
        // The edit must hold the lock before anything is changed or saved.
        ASSERT_TRUE(edit.locked());
        EXPECT_FALSE(edit.hostState().contains("registrations"));
        edit.hostStateMutable()["registrations"] = json::array({1});
        // Writing through hostStateMutable marks only the host state as changed; no adapter index
        // is recorded.
        EXPECT_TRUE(edit.changes().hostState);
        EXPECT_TRUE(edit.changes().adapters.empty());
        ASSERT_TRUE(edit.save());
    }
    mx::storage::Index after = index();
    EXPECT_GT(after.generation, before.generation);
    EXPECT_NE(after.state, before.state);
    EXPECT_EQ(after.host, before.host);
    for (size_t i = 0; i < after.adapters.size(); ++i)
        EXPECT_EQ(after.adapters[i].file, before.adapters[i].file);  // the adapters were not rewritten
    EXPECT_TRUE(before.state.empty());  // no state kept yet
    EXPECT_EQ(mx::readJsonFile(mx::storage::modelDir() + after.state)->at("registrations"), json::array({1}));
    EXPECT_EQ(mx::readModel().hostState().at("registrations"), json::array({1}));
    {
        mx::ModelEdit edit;
        // Writing to a port found through findPortMutable marks that port's adapter, index 1 here,
        // as changed.
        mx::PortEdit port = edit.findPortMutable(addr("10:00:00:90:fa:d4:50:01"));
        ASSERT_TRUE(port);
        (*port.port)["note"] = "changed";
        EXPECT_EQ(edit.changes().adapters, (std::set<size_t>{1}));
        EXPECT_FALSE(edit.changes().hostState);
        ASSERT_TRUE(edit.save());
    }
    mx::storage::Index last = index();
    for (size_t i = 0; i < last.adapters.size(); ++i)
        EXPECT_EQ(last.adapters[i].file != after.adapters[i].file, i == 1) << i;
    EXPECT_EQ(last.state, after.state);
    mx::PortRef ref = mx::readModel().findPort(addr("10:00:00:90:fa:d4:50:01"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref.port->at("note"), "changed");
    EXPECT_EQ(ref.adapterIndex, 1u);
    // A broken state file is a model that cannot be read.
    writeFile(("opt/VEZuri/mxmgr/model/" + last.state).c_str(), "{broken");
    EXPECT_THROW(mx::readModel().hostState(), mx::ModelUnreadable);
}

TEST_F(HostDir, ReadViewFindsPortsInModelOrder)
{
    const mx::Model& model = mx::readModel();
    // The demo host has four adapters with six ports between them, and the first port in model
    // order is the one given below.
    EXPECT_EQ(model.adapterCount(), 4u);
    std::vector<std::string> addresses;
    model.forEachPort([&](const mx::PortRef& ref) { addresses.push_back(mx::addrText(mx::portAddress(*ref.port))); });
    ASSERT_EQ(addresses.size(), 6u);
    EXPECT_EQ(addresses.front(), "10:00:00:90:fa:c7:11:20");
    int visited = 0;
    // A callback that returns bool ends the walk on false. The first call makes visited 1 (true);
    // the second makes it 2 (false), so the walk stops at 2.
    model.forEachPort([&](const mx::PortRef&) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
    // A MAC address without a logical HBA number names the port of that MAC address.
    mx::PortRef roce = model.findPort(addr("00-90-fa-7a-30-40"));
    ASSERT_TRUE(roce);
    // The MAC address belongs to the fourth adapter, index 3.
    EXPECT_EQ(roce.adapterIndex, 3u);
    EXPECT_FALSE(model.findPort(addr("10:00:00:00:00:00:00:99")));
    EXPECT_TRUE(model.hostSection("globalDriverParams").is_object());
    // An absent host section reads as json null, not an error.
    EXPECT_TRUE(model.hostSection("noSuchSection").is_null());
}

// ---- ports carrying traffic -------------------------------------------------------------

json trafficModel()
{
    // One adapter with one port whose counters come in several forms: a hex string, null, an
    // object, a hex string near the 64-bit top, and raw bytes. traffic holds per-second rates and
    // trafficSinceMs the time counting starts. The port's statistics have no rxFrameCount, so the
    // adapter's 7 is the base.
    return json{{"adapters",
                 json::array({json{{"statistics", {{"rxFrameCount", 7}}},
                                   {"ports", json::array({json{
                                                 {"wwpn", "10:00:00:00:00:00:00:01"},
                                                 {"port", {{"portState", 2}, {"timeSinceLink", 100}}},
                                                 {"statistics",
                                                  {{"txFrameCount", "0x10"},
                                                   {"lipCount", nullptr},
                                                   {"nosCount", {{"status", 5}}},
                                                   {"errorFrameCount", "0xFFFFFFFFFFFFFFFE"},
                                                   {"linkFailureCount", {{"raw", "0102"}}}}},
                                                 {"traffic",
                                                  {{"txFrameCount", 1.5},
                                                   {"rxFrameCount", "0x2"},
                                                   {"lipCount", 5},
                                                   {"nosCount", 5},
                                                   {"errorFrameCount", 5},
                                                   {"timeSinceLink", 1}}},
                                                 {"trafficSinceMs", 1000}}})}}})}};
}

TEST(Traffic, CountersAdvanceAtTheirRatesWhileTheLinkIsUp)
{
    mx::ModelEdit model = mx::ModelEdit::inMemory(trafficModel());
    mx::PortRef ref = model.findPort(addr("10:00:00:00:00:00:00:01"));
    ASSERT_TRUE(ref);
    // At 3000 ms, 2 seconds have passed since 1000. timeSinceLink becomes 100 + 1 × 2 = 102, and
    // errorFrameCount keeps its text despite its rate of 5.
    json stats = mx::info::liveSection(model, ref, "statistics", 3000);
    EXPECT_EQ(stats["txFrameCount"], 16 + 3);  // "0x10" and 1.5 a second for 2 s
    EXPECT_EQ(stats["rxFrameCount"], 7 + 4);   // the adapter's value, at the port's rate
    EXPECT_TRUE(stats["lipCount"].is_null());  // markers do not count
    EXPECT_EQ(stats["nosCount"], (json{{"status", 5}}));
    EXPECT_EQ(stats["errorFrameCount"], "0xFFFFFFFFFFFFFFFE");
    EXPECT_EQ(mx::info::liveSection(model, ref, "port", 3000)["timeSinceLink"], 102);
    EXPECT_EQ(mx::info::liveSection(model, ref, "statistics", 500)["txFrameCount"], "0x10");  // before the start

    // A link that is down carries nothing.
    json down = trafficModel();
    // The test uses state 6 for a link that is down. With it, the counter keeps its stored text
    // even at 9000 ms.
    down["adapters"][0]["ports"][0]["port"]["portState"] = 6;
    mx::ModelEdit downModel = mx::ModelEdit::inMemory(down);
    EXPECT_EQ(mx::info::liveSection(downModel, downModel.findPort(addr("10:00:00:00:00:00:00:01")), "statistics",
                                    9000)["txFrameCount"],
              "0x10");

    // Without a start of its own the port counts from the host's boot, else not at all.
    json fromBoot = trafficModel();
    fromBoot["adapters"][0]["ports"][0].erase("trafficSinceMs");
    mx::ModelEdit noStart = mx::ModelEdit::inMemory(fromBoot);
    mx::PortRef noStartRef = noStart.findPort(addr("10:00:00:00:00:00:00:01"));
    EXPECT_EQ(mx::info::liveSection(noStart, noStartRef, "statistics", 9000)["txFrameCount"], "0x10");
    // The second argument of inMemory supplies the host state. With bootTimeMs 5000 and the time
    // 7000, 2 seconds count: 16 + 1.5 × 2 = 19.
    mx::ModelEdit booted = mx::ModelEdit::inMemory(fromBoot, json{{"bootTimeMs", 5000}});
    EXPECT_EQ(mx::info::liveSection(booted, booted.findPort(addr("10:00:00:00:00:00:00:01")), "statistics",
                                    7000)["txFrameCount"],
              16 + 3);
}

TEST(Traffic, SettlingAndZeroingKeepWhatOtherCountersCounted)
{
    mx::ModelEdit model = mx::ModelEdit::inMemory(trafficModel());
    mx::PortEdit port = model.findPortMutable(addr("10:00:00:00:00:00:00:01"));
    ASSERT_TRUE(port);
    // Settling at 3000 folds the 2 elapsed seconds into the stored values and moves the start to
    // 3000: tx becomes the number 19, and timeSinceLink becomes 102.
    mx::info::settleTraffic(model, port, 3000);
    EXPECT_EQ((*port.port)["trafficSinceMs"], 3000);
    EXPECT_EQ((*port.port)["statistics"]["txFrameCount"], 19);
    EXPECT_EQ((*port.port)["port"]["timeSinceLink"], 102);
    // Zeroing is applied to every counter form; only the plain number and the raw bytes change,
    // and the others keep their values.
    for (const char* key : {"txFrameCount", "lipCount", "nosCount", "errorFrameCount", "linkFailureCount"})
        mx::info::zeroCounter(port, "statistics", key);
    const json& stats = (*port.port)["statistics"];
    EXPECT_EQ(stats["txFrameCount"], 0);
    EXPECT_TRUE(stats["lipCount"].is_null());
    EXPECT_EQ(stats["nosCount"], (json{{"status", 5}}));
    EXPECT_EQ(stats["errorFrameCount"], "0xFFFFFFFFFFFFFFFE");
    EXPECT_EQ(stats["linkFailureCount"], (json{{"raw", "0000"}}));  // as many bytes, all zero
    // Counting goes on from the settling time; the link time kept its count.
    mx::PortRef ref = port.view();
    // From the new start of 3000 to 5000 is 2 seconds: 0 + 1.5 × 2 = 3 frames, and 102 + 2 = 104
    // for the link time.
    EXPECT_EQ(mx::info::liveSection(model, ref, "statistics", 5000)["txFrameCount"], 3);
    EXPECT_EQ(mx::info::liveSection(model, ref, "port", 5000)["timeSinceLink"], 104);
}

TEST(Reboot, EveryAreaHookRunsAndCountersRestartFromTheBoot)
{
    json doc = trafficModel();
    doc["globalDriverParams"] = {{"fc", json::array({{{"name", "p"}, {"current", 1}, {"permanent", 2}}})}};
    mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
    // One call runs every area's reboot hook on the same in-memory model.
    mx::rebootModel(model);
    const json& port = model.adapter(0)["ports"][0];
    EXPECT_FALSE(port.contains("trafficSinceMs"));
    EXPECT_EQ(port["statistics"]["txFrameCount"], 0);
    EXPECT_EQ(port["statistics"]["rxFrameCount"], 0);  // the adapter's value, zeroed for the port
    EXPECT_EQ(port["port"]["timeSinceLink"], 0);
    EXPECT_TRUE(model.hostState().at("bootTimeMs").is_number());
    // The driver parameter's current value takes its permanent value, 2.
    EXPECT_EQ(model.hostSection("globalDriverParams")["fc"][0]["current"], 2);
    // Both host state and host sections are flagged, so a later save would write both.
    EXPECT_TRUE(model.changes().hostState);
    EXPECT_TRUE(model.changes().hostSections);
}

}  // namespace
