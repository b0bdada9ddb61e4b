// Port-level settings in the library: the rules a port's channels keep whatever the caller
// sends, and the channel-management mode that adds or frees channels for the reboot.
#include "lib/core/address.h"
#include "lib/portcfg/portconfig.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using mx::json;

namespace {

// Each call reads the demo host's adapter model file anew, so every test and every case edits a
// copy of its own.
json demoModel() { return *mx::readJsonFile(std::string(HOSTMODELS_DIR) + "/demo/opt/VEZuri/mxmgr/adapters.json"); }

// Requests name the port by this text, while the checks read adapter index 1 and its port index 1
// of the model, so the text and those indexes must name the same port.
constexpr const char* kNicPort = "00:90:fa:d4:50:02:00:00";  // port 1 of the converged adapter

// The converged adapter's port 1 in UMC mode with channels NIC, iSCSI, NIC, FCoE.
json umcModel(uint32_t mode = MX_MC_UMC)
{
    json doc = demoModel();
    // A reference into the document, so the two writes below change the active configuration of
    // adapter 1, port 1 in place.
    json& port = doc["adapters"][1]["portConfig"]["active"]["ports"][1];
    port["multichannelType"] = mode;
    // Four functions on the port. channelsIn must then send four rows: the "a channel missing"
    // case sends three and expects MX_ERR_INVALID_ARG.
    port["functions"] = json::array({{{"protocol", "NIC"}}, {{"protocol", "iSCSI"}}, {{"protocol", "NIC"}}, {{"protocol", "FCoE"}}});
    return doc;
}

// Each row is min, max, LPVID and must hold at least three values. The third value goes into both
// vlanId and vnic1Lpvid, so one row serves the LPVID and the vNIC1 LPVID flags alike.
json channelsIn(uint32_t flags, const std::vector<std::vector<uint32_t>>& values)
{
    json channels = json::array();
    for (const auto& v : values)
        channels.push_back({{"minBandwidth", v[0]}, {"maxBandwidth", v[1]}, {"vlanId", v[2]}, {"vnic1Lpvid", v[2]}});
    return {{"adapter", kNicPort}, {"flags", flags}, {"channels", channels}};
}

TEST(ChannelRules, TheLibraryRefusesChannelsThatBreakTheirRulesAndChangesNothing)
{
    // Worked sums of minimums: 50+25+25+0 = 100 is accepted in UMC, while 50+25+15+0 = 90 is
    // refused. Four zeros are accepted in UMC but refused in NPar, which needs 100. In NPar,
    // minimums adding up to 100 are still refused when one channel has maximum 0.
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t flags;
        std::vector<std::vector<uint32_t>> channels;  // min, max, LPVID
        // 0 when the library must accept the write, else the error code it must return.
        int status;
    } cases[] = {
        {"minimums add up to 100", MX_MC_UMC, MX_CMPORT_BANDWIDTH, {{50, 100, 0}, {25, 100, 0}, {25, 100, 0}, {0, 0, 0}}, 0},
        {"no minimums", MX_MC_UMC, MX_CMPORT_BANDWIDTH, {{0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}}, 0},
        {"minimum above maximum", MX_MC_UMC, MX_CMPORT_BANDWIDTH, {{50, 40, 0}, {25, 100, 0}, {25, 100, 0}, {0, 0, 0}}, MX_ERR_CM_BANDWIDTH},
        {"maximum above 100", MX_MC_UMC, MX_CMPORT_BANDWIDTH, {{50, 101, 0}, {25, 100, 0}, {25, 100, 0}, {0, 0, 0}}, MX_ERR_CM_BANDWIDTH},
        {"minimums add up to 90", MX_MC_UMC, MX_CMPORT_BANDWIDTH, {{50, 100, 0}, {25, 100, 0}, {15, 100, 0}, {0, 0, 0}}, MX_ERR_CM_BANDWIDTH},
        {"NPar needs 100", MX_MC_NPAR, MX_CMPORT_BANDWIDTH, {{0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}}, MX_ERR_CM_BANDWIDTH},
        {"NPar channel without bandwidth", MX_MC_NPAR, MX_CMPORT_BANDWIDTH, {{100, 100, 0}, {0, 0, 0}, {0, 100, 0}, {0, 100, 0}}, MX_ERR_CM_BANDWIDTH},
        {"LPVIDs of NIC channels", MX_MC_UMC, MX_CMPORT_LPVID, {{0, 0, 100}, {0, 0, 0}, {0, 0, 200}, {0, 0, 0}}, 0},
        {"storage channel with an LPVID", MX_MC_UMC, MX_CMPORT_LPVID, {{0, 0, 100}, {0, 0, 5}, {0, 0, 200}, {0, 0, 0}}, MX_ERR_CM_LPVID},
        {"duplicate LPVID", MX_MC_UMC, MX_CMPORT_LPVID, {{0, 0, 100}, {0, 0, 0}, {0, 0, 100}, {0, 0, 0}}, MX_ERR_CM_LPVID},
        {"LPVID 1", MX_MC_UMC, MX_CMPORT_LPVID, {{0, 0, 1}, {0, 0, 0}, {0, 0, 200}, {0, 0, 0}}, MX_ERR_CM_LPVID},
        {"LPVID 4095", MX_MC_UMC, MX_CMPORT_LPVID, {{0, 0, 4095}, {0, 0, 0}, {0, 0, 200}, {0, 0, 0}}, MX_ERR_CM_LPVID},
        {"vNIC1 zeros may repeat", MX_MC_VNIC1, MX_CMPORT_VNIC1_LPVID, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0},
        {"bandwidths in vNIC1", MX_MC_VNIC1, MX_CMPORT_BANDWIDTH, {{0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}}, MX_ERR_NOT_SUPPORTED},
        {"a channel missing", MX_MC_UMC, MX_CMPORT_LPVID, {{0, 0, 100}, {0, 0, 0}, {0, 0, 200}}, MX_ERR_INVALID_ARG},
    };
    for (const Case& c : cases) {
        // A fresh model per case, so an accepted write cannot change the next case's starting
        // point.
        json doc = umcModel(c.mode);
        mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
        json out;
        EXPECT_EQ(mx::portcfg::setChannelMgmtPortInfo(model, channelsIn(c.flags, c.channels), out), c.status) << c.what;
        if (c.status != 0) {
            // Only refused writes are checked here: adapter 1 of the edited model must still equal
            // adapter 1 of doc. What an accepted write stores is not checked.
            EXPECT_EQ(model.adapter(1), doc["adapters"][1]) << c.what << ": a refused write changed the adapter";
        }
    }
}

// The functions of an adapter's model, as protocol codes of their function type.
std::vector<std::string> addressesOf(const mx::Model& model, size_t adapter)
{
    // One text address per entry of the adapter's "ports" array, in the model's order. The final
    // check compares these lists for exact equality, so order counts there.
    std::vector<std::string> out;
    for (const json& p : model.adapter(adapter)["ports"])
        out.push_back(mx::addrText(mx::portAddress(p)));
    return out;
}

TEST(ChannelMode, EnablingAddsNicChannelsThatTheRebootMakesFunctionsAndDisablingFreesThem)
{
    json doc = demoModel();
    mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
    json out;
    // configuredState 1 enables channel management in the given mode on the adapter named by
    // kNicPort.
    json in = {{"adapter", kNicPort}, {"configuredMode", MX_MC_UMC}, {"configuredState", 1}};
    ASSERT_EQ(mx::portcfg::setChannelMgmtCNAInfo(model, in, out), 0);
    // The change lands in the "reboot" configuration; the functions and addresses seen through
    // addressesOf only change once rebootPortConfig runs.
    const json& next = model.adapter(1)["portConfig"]["reboot"]["ports"];
    for (const json& port : next) {
        EXPECT_EQ(port["multichannelType"], MX_MC_UMC);
        EXPECT_EQ(port["functions"][1]["protocol"], "NIC");
        EXPECT_EQ(port["functions"][3]["protocol"], "NIC");
    }
    // Port index 0 of the reboot configuration keeps FCoE as its first function.
    EXPECT_EQ(next[0]["functions"][0]["protocol"], "FCoE");  // the storage function stays
    std::vector<std::string> before = addressesOf(model, 1);
    mx::portcfg::rebootPortConfig(model);
    std::vector<std::string> after = addressesOf(model, 1);
    // The reboot adds six addresses, and every address from before is still present.
    EXPECT_EQ(after.size(), before.size() + 6);  // three new NIC functions on each port
    for (const std::string& a : before)
        EXPECT_NE(std::find(after.begin(), after.end(), a), after.end()) << a << " kept";

    // A mode the adapter does not know is refused; disabling frees the channels again.
    in["configuredMode"] = MX_MC_NPAR;
    EXPECT_EQ(mx::portcfg::setChannelMgmtCNAInfo(model, in, out), MX_ERR_NOT_SUPPORTED);
    // The request still carries the refused NPar mode, yet disabling with state 0 is accepted.
    in["configuredState"] = 0;
    ASSERT_EQ(mx::portcfg::setChannelMgmtCNAInfo(model, in, out), 0);
    mx::portcfg::rebootPortConfig(model);
    // After the next reboot the address list equals the one from before enabling, in count and in
    // order.
    EXPECT_EQ(addressesOf(model, 1), before);
}

}  // namespace
