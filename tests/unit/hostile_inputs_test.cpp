// The library against hostile and careless inputs: host files that break their rules,
// request inputs of the wrong type or range, answers of the wrong shape, injected failures
// used up while being read, and writes that fail.
#include "lib/core/diag.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "lib/core/validate.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mx::json;

namespace {

// Each test gets a fresh copy of the demo host in its own temporary folder, and the library is
// pointed at it before any call.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path.empty());
        testutil::makeHost(dir_, "demo");
        mx::setHostDir(dir_.string());
    }
    // Parsed files are cached, so they are dropped here to keep one test's model out of the next.
    void TearDown() override { mx::invalidateCache(); }

    // This rewrites a JSON file in place. It invalidates the cache so that the next library call
    // reads the changed file rather than the cached one.
    void patchJson(const std::string& file, const std::function<void(json&)>& change)
    {
        json j = *mx::readJsonFile(file);
        change(j);
        ASSERT_TRUE(mx::writeJsonFile(file, j));
        mx::invalidateCache();
    }
    // This is for content that must reach the file as it stands, including text that is not JSON.
    void writeText(const std::string& file, const std::string& text)
    {
        testutil::writeFile(file, text);
        mx::invalidateCache();
    }

    testutil::TempDir tmp_;
    const fs::path dir_ = tmp_.path / "host";
};

// An unparseable address records a test failure and yields the all-zero value.
MX_WWN addr(const char* text)
{
    MX_WWN a{};
    EXPECT_TRUE(mx::parseAddrText(text, a));
    return a;
}

const MX_WWN kZero{};

// ---- the host's files are checked where they are read ------------------------------------

struct BadFile {
    const char* name;
    const char* text;      // the file's content
    const char* mention;   // what the message names besides the file
};

// Each bad facts file must make facts() throw, with a message naming both the file and the
// offending field. After that, every entry point answers MX_ERR_MODEL instead of working from
// partial facts, and MX_RunningInVM reports 0.
TEST_F(Hostile, FactsOfTheWrongTypeFailEveryEntryNamingFileAndValue)
{
    const BadFile cases[] = {
        {"host name an object", R"({"hostName": {}})", "hostName"},
        {"failure not an object", R"({"hostName": "h", "failures": [1]})", "failures[0]"},
        {"virtual machine as text", R"({"hostName": "h", "virtualMachine": "no"})", "virtualMachine"},
        {"failure status as text", R"({"failures": [{"call": "MX_InitLib", "status": "5"}]})", "failures[0].status"},
        {"failure adapter not an address", R"({"failures": [{"call": "MX_InitLib", "adapter": "x"}]})", "adapter"},
        {"user group negative", R"({"secureManagement": {"enabled": true, "users": [{"name": "a", "group": -1}]}})",
         "group"},
        {"clock far beyond", R"({"clock": {"fixedMs": 1e300}})", "clock.fixedMs"},
        {"adapter type name a number", R"({"adapterTypes": [{"type": "0x0F", "name": 5}]})", "adapterTypes[0].name"},
        {"not JSON", "{\"hostName\": ", "host.json"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(mx::factsFile(), c.text);
        // Returning normally counts as a failure. Only ModelUnreadable is caught, so any other
        // exception also fails the test.
        try {
            mx::facts();
            ADD_FAILURE() << "facts accepted";
        } catch (const mx::ModelUnreadable& e) {
            EXPECT_NE(std::string(e.what()).find(mx::factsFile()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
        }
        EXPECT_EQ(MX_InitLib(), MX_ERR_MODEL);
        EXPECT_EQ(MX_RunningInVM(), 0);
        // The preset 7 is not checked; only the status is.
        uint32_t configured = 7;
        EXPECT_EQ(MX_GetSecureMgmtConfig(&configured), MX_ERR_MODEL);
        std::vector<uint8_t> block(4096);
        uint32_t size = static_cast<uint32_t>(block.size());
        EXPECT_EQ(MX_GetHBAAttributes(kZero, addr("10:00:00:90:fa:c7:11:20"), block.data(), &size), MX_ERR_MODEL);
    }
}

// Each change is applied to a copy of the untouched model, so exactly one fault is present per
// case. The expected mention is the JSON path of the bad value.
TEST_F(Hostile, ModelValuesOfTheWrongTypeOrRangeMakeTheModelUnreadable)
{
    struct Change {
        const char* name;
        std::function<void(json&)> apply;
        const char* mention;
    };
    const Change cases[] = {
        {"logical HBA as text", [](json& m) { m["adapters"][1]["ports"][1]["logicalHba"] = "1"; },
         "adapters[1].ports[1].logicalHba"},
        {"logical HBA beyond a byte", [](json& m) { m["adapters"][1]["ports"][1]["logicalHba"] = 256; },
         "logicalHba"},
        {"instance beyond 32 bits", [](json& m) { m["adapters"][0]["ports"][0]["instance"] = 4294967296ull; },
         "adapters[0].ports[0].instance"},
        {"instance a fraction", [](json& m) { m["adapters"][0]["ports"][0]["instance"] = 1e300; }, "instance"},
        {"port name not an address", [](json& m) { m["adapters"][0]["ports"][0]["wwpn"] = "10:00"; }, "wwpn"},
        {"hidden as text", [](json& m) { m["adapters"][0]["ports"][0]["hidden"] = "yes"; }, "hidden"},
        {"ports not a list", [](json& m) { m["adapters"][2]["ports"] = json::object(); }, "adapters[2].ports"},
        {"parameter range as text", [](json& m) { m["globalDriverParams"]["vdnfc"][0]["low"] = "a"; },
         "globalDriverParams.vdnfc[0].low"},
        {"parameter beyond 32 bits", [](json& m) { m["adapters"][0]["ports"][0]["driverParams"][0]["high"] = "0x100000000"; },
         "high"},
        {"dead port MAC a number", [](json& m) { m["deadNicPorts"] = json::array({{{"mac", 5}}}); }, "deadNicPorts[0].mac"},
        {"traffic since a fraction", [](json& m) { m["adapters"][0]["ports"][0]["trafficSinceMs"] = 1.5; },
         "trafficSinceMs"},
        {"section not an object", [](json& m) { m["adapters"][0]["hba"] = json::array(); }, "adapters[0].hba"},
        {"target node name a list",
         [](json& m) {
             m["adapters"][0]["ports"][0]["targets"] =
                 json::array({{{"wwpn", "50:06:01:60:3e:a0:12:34"}, {"wwnn", json::array({{{"lun", 0}}})}}});
         },
         "adapters[0].ports[0].targets[0].wwnn"},
        {"LUN device name a number",
         [](json& m) {
             m["adapters"][0]["ports"][0]["targets"] = json::array({{{"luns", json::array({{{"osDeviceName", 7}}})}}});
         },
         "targets[0].luns[0].osDeviceName"},
        {"target not an object", [](json& m) { m["adapters"][0]["ports"][0]["targets"] = json::array({1}); },
         "adapters[0].ports[0].targets[0]"},
        {"name set with a numeric name",
         [](json& m) { m["adapters"][0]["ports"][0]["wwns"] = {{"volatile", {{"wwpn", 5}}}}; },
         "adapters[0].ports[0].wwns.volatile.wwpn"},
    };
    json original = testutil::readModel(dir_);
    for (const Change& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying the original keeps earlier cases' changes from piling up.
        json m = original;
        c.apply(m);
        ASSERT_TRUE(mx::writeJsonFile(mx::modelFile(), m));
        mx::invalidateCache();
        try {
            // adapterCount forces the model to be read and checked.
            mx::readModel().adapterCount();
            ADD_FAILURE() << "model accepted";
        } catch (const mx::ModelUnreadable& e) {
            EXPECT_NE(std::string(e.what()).find(mx::modelFile()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
        }
        uint32_t count = 8, instances[8];
        EXPECT_EQ(MX_GetAllLocalHBAInstances(&count, instances), MX_ERR_MODEL);
    }
    // The templates themselves pass.
    for (const char* from : {"demo", "remote1"}) {
        // The unmodified templates must pass both checks. This shows the refusals above come from
        // the changes, not from the base data.
        auto model = mx::readJsonFile((fs::path(HOSTMODELS_DIR) / from / "opt/VEZuri/mxmgr/adapters.json").string());
        auto facts = mx::readJsonFile((fs::path(HOSTMODELS_DIR) / from / "opt/VEZuri/mxmgr/host.json").string());
        ASSERT_TRUE(model && facts);
        EXPECT_NO_THROW(mx::checkAdapterModel(*model, from));
        EXPECT_NO_THROW(mx::checkFacts(*facts, from));
    }
}

// ---- request inputs: wrong type or range is status 4, for every operation ----------------

TEST_F(Hostile, RequestInputsOutOfRangeAreRefusedBeforeAnyOperationRuns)
{
    // Numbers that are not integers: refused for every operation, whatever it reads.
    const json fractions[] = {
        {{"instance", 1e300}},
        {{"instance", 4294967296.0}},
        {{"instance", 0.5}},
        {{"adapter", "10:00:00:90:fa:c7:11:20"}, {"feature", 1.0}},
        {{"adapter", "10:00:00:90:fa:c7:11:20"}, {"x", json::array({json::object({{"deep", 2.5}})})}},
    };
    // Floating-point JSON numbers are refused, even whole ones such as 1.0 and 4294967296.0. A
    // fraction nested in a field no operation reads is refused too, so the check walks the whole
    // input.
    for (const json& in : fractions) {
        json out;
        EXPECT_EQ(mx::callLocal("GetLocalHBAInfo", in, out), MX_ERR_INVALID_ARG) << in.dump();
        EXPECT_EQ(mx::callLocal("GetHBAFeature", in, out), MX_ERR_INVALID_ARG) << in.dump();
        EXPECT_EQ(mx::callLocal("GetAllNodeAddr", in, out), MX_ERR_INVALID_ARG) << in.dump();
    }
    // Integers beyond what the operation reads them as.
    const json outOfRange[] = {{{"instance", 4294967296ull}}, {{"instance", -1}}, {{"instance", "0"}}};
    for (const json& in : outOfRange) {
        json out;
        EXPECT_EQ(mx::callLocal("GetLocalHBAInfo", in, out), MX_ERR_INVALID_ARG) << in.dump();
    }
    json feature = {{"adapter", "10:00:00:90:fa:c7:11:20"}, {"feature", 4294967296ull}};
    json answer;
    EXPECT_EQ(mx::callLocal("GetHBAFeature", feature, answer), MX_ERR_INVALID_ARG);
    json out;
    // An array where an object is expected is also refused.
    EXPECT_EQ(mx::callLocal("GetAllNodeAddr", json::array(), out), MX_ERR_INVALID_ARG);
    // The largest 32-bit value passes validation and only fails the lookup. Instance 0 succeeds
    // and gives the first adapter's address.
    EXPECT_EQ(mx::callLocal("GetLocalHBAInfo", json{{"instance", 4294967295u}}, out), MX_ERR_NO_SUCH_ADAPTER);
    EXPECT_EQ(mx::callLocal("GetLocalHBAInfo", json{{"instance", 0}}, out), 0);
    EXPECT_EQ(out["address"], "10:00:00:90:fa:c7:11:20");
}

// ---- outputs: one mechanism, 303 for an agent's answer, 310 for this host's model ---------

TEST(AnswerShape, DecodingErrorsAreTheAgentsOrTheModels)
{
    // Each field is shaped to break one reader. "n" is text where a number is read, "list" is not
    // an array, "big" is 2^32 and too large for either width, "neg" is negative for an unsigned
    // read, "text" is a number, and "missing" is absent.
    const json answer = {{"n", "x"}, {"list", 5}, {"big", 4294967296ull}, {"neg", -1}, {"text", 7}};
    const std::vector<std::function<void()>> readers = {
        [&] { mx::outU32(answer, "n"); },           [&] { mx::outArray(answer, "list"); },
        [&] { mx::outU32(answer, "big"); },         [&] { mx::outU32(answer, "neg"); },
        [&] { mx::outText(answer, "text"); },       [&] { mx::outValue(answer, "missing"); },
        [&] { mx::outBool(answer, "n"); },          [&] { mx::outI32(answer, "big"); },
        [&] { answer.at("n").get<int>(); },          // the JSON library's own readers count too
    };
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        // guard turns the same decoding failure into MX_ERR_AGENT_NO_ANSWER when the work marked
        // itself as remote. Without the mark, it becomes MX_ERR_MODEL.
        EXPECT_EQ(mx::guard([&]() -> int {
                      mx::AnswerOrigin::markRemote();
                      readers[i]();
                      return 0;
                  }),
                  MX_ERR_AGENT_NO_ANSWER);
        EXPECT_EQ(mx::guard([&]() -> int {
                      readers[i]();
                      return 0;
                  }),
                  MX_ERR_MODEL);
    }
    // The mark belongs to the guard that saw the remote call, not to the next one.
    EXPECT_EQ(mx::guard([&]() -> int {
                  mx::AnswerOrigin::markRemote();
                  return 0;
              }),
              0);
    EXPECT_EQ(mx::guard([&]() -> int { return static_cast<int>(mx::outU32(answer, "n")); }), MX_ERR_MODEL);
    // The Or readers return their default for an absent key instead of failing.
    EXPECT_EQ(mx::outU32Or(answer, "absent", 9), 9u);
    EXPECT_EQ(mx::outTextOr(answer, "absent", "d"), "d");
}

// ---- injected failures used up while the list is read ------------------------------------

TEST_F(Hostile, ACountedFailureNoLongerPositiveIsSkippedWithoutReadingFreedFacts)
{
    // Three entries are queued for one call. The first has count 0 and is skipped. The second
    // fails twice with 8 and is then used up. The third has no count and keeps failing with 6.
    // Three calls therefore give 8, 8, 6.
    patchJson(mx::factsFile(), [](json& f) {
        f["failures"] = json::array({{{"call", "MX_GetHBAAttributes"}, {"status", 5}, {"count", 0}},
                                     {{"call", "MX_GetHBAAttributes"}, {"status", 8}, {"count", 2}},
                                     {{"call", "MX_GetHBAAttributes"}, {"status", 6}}});
    });
    std::vector<uint8_t> block(4096);
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        uint32_t size = static_cast<uint32_t>(block.size());
        statuses.push_back(MX_GetHBAAttributes(kZero, addr("10:00:00:90:fa:c7:11:20"), block.data(), &size));
    }
    EXPECT_EQ(statuses, (std::vector<int>{8, 8, 6}));
    // The used-up entry is gone from the file; the spent one with count 0 stays as it was.
    json failures = mx::readJsonFile(mx::factsFile())->at("failures");
    // Only the used-up count-2 entry is removed, so two entries remain.
    EXPECT_EQ(failures.size(), 2u);
}

// ---- a write that fails says so, and why ---------------------------------------------------

TEST_F(Hostile, AFailedModelWriteIsItsOwnStatusWithTheReason)
{
    // The child alone gets a file-size limit. Ignoring SIGXFSZ makes an over-limit write fail with
    // "File too large" instead of killing the process. The 1000-byte limit makes the model rewrite
    // fail.
    json before = testutil::readModel(dir_);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        MX_STATUS status = MX_SetDriverParam(kZero, addr("10:00:00:90:fa:c7:11:20"), "log-verbose=3", 1);
        char text[256];
        MX_StatusString(status, text, sizeof text);
        // The exit code carries both checks back to the parent, because the child's assertions are
        // not reported. _exit skips the test framework's exit handlers copied into the child.
        _exit(status == MX_ERR_MODEL_WRITE && std::strcmp(text, "Host model could not be written: File too large") == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The cache is dropped and the file re-read, proving the failed write left the model as it
    // was.
    mx::invalidateCache();
    EXPECT_EQ(testutil::readModel(dir_), before);
}

}  // namespace
