// The library's driver-parameter model: setting values locally and globally, permanent
// and temporary, and what a reboot does to them.
#include "lib/config/driverparams.h"
#include "lib/core/host.h"
#include "mgmt/mx_config.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using mx::json;

namespace {

// Ports A and B sit on the one "fc" adapter and port C on the "nic" adapter; set() and get() find
// a port by these "wwpn" strings.
const char* const kPortA = "10:00:00:00:00:00:00:0a";
const char* const kPortB = "10:00:00:00:00:00:00:0b";
const char* const kPortC = "10:00:00:00:00:00:00:0c";

// Builds one entry with range 1..100 and default 10. In the tests, an activation of 1 accepts
// temporary settings, while 0 refuses them with MX_ERR_PARAM_NOT_APPLIED and applies a permanent
// value only at reboot.
json param(const char* name, int activation, int current = 10)
{
    return json{{"name", name}, {"low", 1}, {"high", 100}, {"default", 10}, {"current", current},
                {"activation", activation}};
}

// Two ports of driver "fc" (A with its own list, B sharing its adapter's) and one port of
// driver "nic"; "fc" has a global list.
json model()
{
    // This order fixes the indexes the tests read: [0] is "dyn" and [1] is "boot". In the global
    // list, [1] is "global-only", which no port list has.
    json list = json::array({param("dyn", 1), param("boot", 0)});
    return json{
        {"globalDriverParams", {{"fc", json::array({param("dyn", 1), param("global-only", 1)})}}},
        {"adapters",
         json::array({json{{"hba", {{"driverName", "fc"}}},
                           {"driverParams", list},
                           {"ports", json::array({json{{"wwpn", kPortA}, {"driverParams", list}},
                                                  json{{"wwpn", kPortB}}})}},
                      json{{"hba", {{"driverName", "nic"}}},
                           {"ports", json::array({json{{"wwpn", kPortC}, {"driverParams", list}}})}}})}};
}

// Sends one "name=value" text with the control flags for a port. The output object is discarded,
// and only the status comes back, 0 on success.
int set(mx::ModelEdit& m, const char* port, const char* text, uint32_t control)
{
    json out;
    return mx::config::setDriverParam(m, json{{"adapter", port}, {"text", text}, {"control", control}}, out);
}

// Reads the port's list, or with global set the list of the port's driver. The test fails unless
// the status is 0, and the array keeps the order built in model().
json get(const mx::Model& m, const char* port, bool global = false)
{
    json out;
    json in{{"adapter", port}};
    int status = global ? mx::config::getDriverParamsGlobal(m, in, out) : mx::config::getDriverParams(m, in, out);
    EXPECT_EQ(status, 0);
    return out["params"];
}

class DriverModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "opt/VEZuri/mxmgr");
        writeFacts(0);
    }
    void writeFacts(uint32_t capabilities)
    {
        // Writes the host facts with the given capability bits before setting the host directory.
        // SetUp writes 0, so no capability bit is set unless a test rewrites the facts.
        std::ofstream(dir / "opt/VEZuri/mxmgr/host.json") << json{{"server", {{"driverCapabilities", capabilities}}}}.dump();
        mx::setHostDir(dir.string());
    }
    testutil::TempDir tmp;
    // This is a reference to tmp.path, so tmp must stay declared above it and be built first.
    const fs::path& dir = tmp.path;
};

// Short names for the four control values: local or global, temporary or permanent. Local
// temporary is no flag at all.
constexpr uint32_t LT = 0, LP = MX_DRVPARAM_PERMANENT, GT = MX_DRVPARAM_GLOBAL,
                   GP = MX_DRVPARAM_GLOBAL | MX_DRVPARAM_PERMANENT;

TEST_F(DriverModel, PermanentWaitsForItsActivationTemporaryIsDynamicOnly)
{
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    // boot has activation 0, so the permanent 20 is accepted but held until rebootDriverParams,
    // while a temporary value on boot is refused. 0x1e is 30.
    EXPECT_EQ(set(m, kPortA, "boot=20", LP), 0);
    EXPECT_EQ(set(m, kPortA, "DYN=0x1e", LT), 0);  // names without regard to case, hex values
    EXPECT_EQ(set(m, kPortA, "boot=30", LT), MX_ERR_PARAM_NOT_APPLIED);
    json a = get(m, kPortA);
    EXPECT_EQ(a[0]["current"], 30);
    EXPECT_EQ(a[1]["current"], 10);  // waits for the reboot
    mx::config::rebootDriverParams(m);
    a = get(m, kPortA);
    // The reboot drops dyn's temporary 30, leaving 10, and moves boot's pending 20 into current.
    // No "permanent" key is left behind.
    EXPECT_EQ(a[0]["current"], 10);  // the temporary value is gone
    EXPECT_EQ(a[1]["current"], 20);
    EXPECT_FALSE(m.adapter(0)["ports"][0]["driverParams"][1].contains("permanent"));
}

TEST_F(DriverModel, LocalSettingStaysOnItsList)
{
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    EXPECT_EQ(set(m, kPortA, "dyn=50", LP), 0);
    EXPECT_EQ(get(m, kPortA)[0]["current"], 50);
    EXPECT_EQ(get(m, kPortB)[0]["current"], 10);  // B uses its adapter's list
    EXPECT_EQ(set(m, kPortB, "dyn=60", LP), 0);
    // Port B has no list of its own, so its setting lands on the adapter's list.
    EXPECT_EQ(m.adapter(0)["driverParams"][0]["current"], 60);
    // Local settings leave the driver's global list untouched.
    EXPECT_EQ(get(m, kPortA, true)[0]["current"], 10);
}

TEST_F(DriverModel, GlobalSettingReachesTheDriversPortsAndGlobalList)
{
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    EXPECT_EQ(set(m, kPortB, "dyn=40", GP), 0);
    // A global permanent setting made through B reaches every list of B's driver: A's own list and
    // the adapter list, but not C on "nic".
    EXPECT_EQ(get(m, kPortA)[0]["current"], 40);
    EXPECT_EQ(get(m, kPortB)[0]["current"], 40);
    EXPECT_EQ(get(m, kPortC)[0]["current"], 10);  // another driver
    json g = get(m, kPortA, true);
    EXPECT_EQ(g[0]["current"], 40);
    EXPECT_EQ(g[0]["default"], 40);  // the global value
    EXPECT_EQ(set(m, kPortA, "global-only=5", GT), 0);
    g = get(m, kPortA, true);
    EXPECT_EQ(g[1]["current"], 5);
    EXPECT_EQ(g[1]["default"], 10);  // temporary: the global (permanent) value stays
}

TEST_F(DriverModel, RefusalsChangeNothing)
{
    json narrower = model();
    narrower["adapters"][0]["driverParams"][0]["high"] = 30;  // port B's list is narrower
    mx::ModelEdit m = mx::ModelEdit::inMemory(narrower);
    // A global setting checks every list of the driver. 50 fits A's range of 1..100 but not the
    // adapter's 1..30, so nothing is written anywhere.
    EXPECT_EQ(set(m, kPortA, "dyn=50", GP), MX_ERR_PARAM_RANGE);
    // 0 is below the low bound of 1.
    EXPECT_EQ(set(m, kPortA, "dyn=0", LP), MX_ERR_PARAM_RANGE);
    EXPECT_EQ(set(m, kPortA, "nothing=1", LP), MX_ERR_PARAM_UNKNOWN);
    EXPECT_EQ(set(m, kPortA, "nothing=1", GP), MX_ERR_PARAM_UNKNOWN);
    // global-only exists only on the global list, so a local setting on A has no entry to apply
    // to.
    EXPECT_EQ(set(m, kPortA, "global-only=1", LP), MX_ERR_PARAM_NOT_APPLIED);
    EXPECT_EQ(set(m, kPortC, "global-only=1", GP), MX_ERR_PARAM_UNKNOWN);  // not "nic"'s
    // The malformed texts are: no '=', an empty value, an empty name, trailing letters, a bare hex
    // prefix, a doubled sign, and a number wider than 32 bits.
    for (const char* bad : {"dyn", "dyn=", "=5", "dyn=5x", "dyn=0x", "dyn=--1", "dyn=99999999999"})
        EXPECT_EQ(set(m, kPortA, bad, LP), MX_ERR_INVALID_ARG) << bad;
    // After every refusal, the document equals the one given and no change is recorded.
    EXPECT_EQ(m.toDocument(), narrower);
    EXPECT_FALSE(m.changes().any());
}

TEST_F(DriverModel, DriverWithoutAdapterPermanentSettings)
{
    writeFacts(MX_DRVCAP_NO_HBA_PERMANENT);
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    // With this capability bit, only local permanent settings are refused; local temporary and
    // global permanent still succeed.
    EXPECT_EQ(set(m, kPortA, "dyn=20", LP), MX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(set(m, kPortA, "dyn=20", LT), 0);
    EXPECT_EQ(set(m, kPortA, "dyn=20", GP), 0);
}

TEST_F(DriverModel, ValuesAsTheCommandsWriteThem)
{
    std::string name;
    uint32_t value = 0;
    ASSERT_TRUE(mx::config::parseNameValue("max-luns=-1", name, value));
    // -1 is stored as its 32-bit two's complement, 0xFFFFFFFF.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // Spaces around the name, the '=' and the value are stripped, as is a trailing newline.
    ASSERT_TRUE(mx::config::parseNameValue(" lun-queue-depth = 7\n", name, value));
    EXPECT_EQ(name, "lun-queue-depth");
    EXPECT_EQ(value, 7u);
    ASSERT_TRUE(mx::config::parseNameValue("a=0XfFfFfFfF", name, value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    ASSERT_TRUE(mx::config::parseNameValue("a=010", name, value));
    EXPECT_EQ(value, 10u);  // decimal, not octal
    // 4294967296 is 2^32, one past the uint32 range. -2147483649 is one below the lowest 32-bit
    // signed value, so negatives are accepted only down to -2147483648.
    EXPECT_FALSE(mx::config::parseNameValue("a=4294967296", name, value));
    EXPECT_FALSE(mx::config::parseNameValue("a=-2147483649", name, value));
}

}  // namespace
