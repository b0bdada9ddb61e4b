// Adapter port configuration: the pure pieces of the command side (speed texts, port
// protocol lists, NPar EP trimming) and the library's reboot that rebuilds an adapter's
// PCI functions, and its records bounded to their room.
#include "lib/core/address.h"
#include "lib/portcfg/portconfig.h"
#include "mgmt/mxapi.h"
#include "portcfg/portcfg.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using mx::json;

namespace {

// ---- command side ------------------------------------------------------------------------

TEST(SpeedText, SomeSpeedOfTenGigabitsOrMore)
{
    // Each text is paired with the expected result: 1 when some listed speed is ten gigabits or
    // more, 0 otherwise, including texts with a stray prefix or no number.
    struct Case {
        const char* text;
        int supported;
    } cases[] = {
        {"1Gb/10Gb", 1}, {"10Gb", 1}, {"25Gb/s", 1}, {"1Gb", 0},     {"100Mb/1Gb", 0},
        {"9Gb", 0},      {"Auto", 0}, {"", 0},       {"Gb", 0},      {"x10Gb", 0},
    };
    // The length passed is strlen, so the terminator is never needed; the last check passes 3,
    // which covers only "1Gb".
    for (const Case& c : cases)
        EXPECT_EQ(isFcoeRoceSupported(c.text, std::strlen(c.text)), c.supported) << c.text;
    // Only the length given is read.
    EXPECT_EQ(isFcoeRoceSupported("1Gb/10Gb", 3), 0);
}

// A record whose reboot set has two ports of `functions` functions each.
MX_ADAPTER_PORT_CONFIG twoPorts(uint32_t functions, uint32_t type = MX_MC_NONE)
{
    // Zeroing makes every field not set below read zero, and the tests rely on an untouched
    // protocol comparing equal to MX_PROTO_NONE.
    MX_ADAPTER_PORT_CONFIG r;
    std::memset(&r, 0, sizeof r);
    r.portCount = 2;
    r.reboot.portCount = 2;
    for (uint32_t p = 0; p < 2; ++p) {
        r.reboot.ports[p].functionCount = functions;
        r.reboot.ports[p].multichannelType = type;
        // PCI functions are interleaved across the two ports: with 4 functions, port 0 gets 0, 2,
        // 4, 6 and port 1 gets 1, 3, 5, 7.
        for (uint32_t f = 0; f < functions; ++f)
            r.reboot.ports[p].functions[f].pciFunction = f * 2 + p;
    }
    return r;
}

TEST(PortOption, ProtocolsAreReadInOrderAndEmptyPiecesSkipped)
{
    MX_ADAPTER_PORT_CONFIG r = twoPorts(4);
    // The key is accepted in upper case, and the empty pieces are skipped, so FCoE lands in
    // function 1 rather than 2, function 2 stays none and port 0 is untouched.
    EXPECT_EQ(KESTRO_SAPC_ParsePortOption(r, "P1=nic,,FCoE,"), 0);
    EXPECT_EQ(r.reboot.ports[1].functions[0].protocol, uint32_t(MX_PROTO_NIC));
    EXPECT_EQ(r.reboot.ports[1].functions[1].protocol, uint32_t(MX_PROTO_FCOE));
    EXPECT_EQ(r.reboot.ports[1].functions[2].protocol, uint32_t(MX_PROTO_NONE));
    EXPECT_EQ(r.reboot.ports[0].functions[0].protocol, uint32_t(MX_PROTO_NONE));
}

TEST(PortOption, BadKeysNamesAndListsAndTooManyProtocols)
{
    // Results: 1 for a bad key, port, name or list, 4 for five protocols on a port of four
    // functions, and 0 for combined or mixed-case names.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"p0=", 1},          {"p0=,,", 1},           {"px=nic", 1},      {"xp0=nic", 1},
        {"p0nic", 1},        {"p2=nic", 1},          {"p0=nic,token", 1}, {"p0=nic,nic,nic,nic,nic", 4},
        {"p0=nic+roce", 0},  {"p0=none,NIC,iscsi", 0},
    };
    for (const Case& c : cases) {
        MX_ADAPTER_PORT_CONFIG r = twoPorts(4);
        // The parser prints on errors, so its output is captured and thrown away; the flush makes
        // sure buffered output lands in the capture rather than on the terminal.
        testing::internal::CaptureStdout();
        int result = KESTRO_SAPC_ParsePortOption(r, c.text);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.text;
    }
    // A port of 16 functions takes 16 protocols; a 17th is refused, not dropped.
    std::string sixteen = "p0=nic";
    for (int i = 1; i < 16; ++i)
        sixteen += ",nic";
    // A fresh record of 16 functions takes exactly 16 protocols; the same record is then reused
    // for the 17-protocol attempt.
    MX_ADAPTER_PORT_CONFIG r = twoPorts(16);
    EXPECT_EQ(KESTRO_SAPC_ParsePortOption(r, sixteen.c_str()), 0);
    testing::internal::CaptureStdout();
    int result = KESTRO_SAPC_ParsePortOption(r, (sixteen + ",nic").c_str());
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 4);
    EXPECT_NE(out.find("No more than 16"), std::string::npos) << out;
}

TEST(PortOption, FunctionCountsBeyondTheRecordAreBounded)
{
    MX_ADAPTER_PORT_CONFIG r = twoPorts(4);
    r.reboot.ports[0].functionCount = 1000;  // as a broken record might say
    std::string many = "p0=nic";
    for (int i = 1; i < 40; ++i)
        many += ",nic";
    // One capture spans all three calls, so the messages of every call end up in out.
    testing::internal::CaptureStdout();
    int parsed = KESTRO_SAPC_ParsePortOption(r, many.c_str());
    // The port count is raised past the record's room as well, so both validators must stay within
    // the real ports.
    r.reboot.portCount = 1000;
    bool roce = false, nicOnly = false;
    int v2 = KESTRO_SAPC_ValidateParams_v2(r, roce, nicOnly, SapcV2Facts{});
    int v0 = KESTRO_SAPC_ValidateParams_v0(r, roce, nicOnly, 0);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(parsed, 4);
    EXPECT_NE(out.find("No more than 16"), std::string::npos);
    EXPECT_EQ(v2, 4);  // ports 1 to 15 have no function 0 of a protocol
    EXPECT_EQ(v0, 4);
}

TEST(NparEp, FunctionsAtOrAboveTheAriCountAreTrimmed)
{
    // Two NPar ports with eight NIC functions each; port 0 holds PCI functions 0 to 14 (even) and
    // port 1 holds 1 to 15 (odd).
    MX_ADAPTER_PORT_CONFIG r = twoPorts(8, MX_MC_NPAR);
    for (uint32_t p = 0; p < 2; ++p)
        for (uint32_t f = 0; f < 8; ++f)
            r.reboot.ports[p].functions[f].protocol = MX_PROTO_NIC;
    // ARI count 8 with a maximum of 16: functions whose PCI number is 8 or more are dropped,
    // leaving four per port.
    r.reboot.flags = (8u << MX_PCS_ARI_SHIFT) | (16u << MX_PCS_ARI_MAX_SHIFT);
    KESTRO_SAPC_MaskEPFunctions(r);
    EXPECT_EQ(r.reboot.ports[0].functionCount, 4u);  // PCI functions 0, 2, 4, 6
    EXPECT_EQ(r.reboot.ports[1].functionCount, 4u);  // 1, 3, 5, 7
    EXPECT_EQ(r.reboot.ports[0].functions[3].protocol, uint32_t(MX_PROTO_NIC));
    // The slot after the kept functions is cleared back to none rather than left holding the
    // dropped protocol.
    EXPECT_EQ(r.reboot.ports[0].functions[4].protocol, uint32_t(MX_PROTO_NONE));

    // EP mode on (count at its maximum) and other types trim nothing.
    for (uint32_t flags : {(16u << MX_PCS_ARI_SHIFT) | (16u << MX_PCS_ARI_MAX_SHIFT), 16u << MX_PCS_ARI_MAX_SHIFT}) {
        MX_ADAPTER_PORT_CONFIG s = twoPorts(8, MX_MC_NPAR);
        s.reboot.flags = flags;
        KESTRO_SAPC_MaskEPFunctions(s);
        EXPECT_EQ(s.reboot.ports[0].functionCount, 8u);
    }
    // The same trimming flags on a UMC adapter leave it whole, since only the NPar type is
    // trimmed.
    MX_ADAPTER_PORT_CONFIG umc = twoPorts(8, MX_MC_UMC);
    umc.reboot.flags = (8u << MX_PCS_ARI_SHIFT) | (16u << MX_PCS_ARI_MAX_SHIFT);
    KESTRO_SAPC_MaskEPFunctions(umc);
    EXPECT_EQ(umc.reboot.ports[0].functionCount, 8u);
}

// ---- library: the reboot rebuilds the PCI functions ---------------------------------------------

json demoModel()
{
    // Every library test starts from the demo template's adapters file and edits its own copy in
    // memory.
    return *mx::readJsonFile(std::string(HOSTMODELS_DIR) + "/demo/opt/VEZuri/mxmgr/adapters.json");
}

// Builds a port-config set with the given profile and an ARI count of 0; each inner list names one
// port's protocols in function order.
json set(std::initializer_list<std::initializer_list<const char*>> ports, int profile = 0)
{
    json out = {{"profileId", profile}, {"ariCount", 0}, {"ports", json::array()}};
    for (auto& p : ports) {
        json functions = json::array();
        for (const char* f : p)
            functions.push_back({{"protocol", f}});
        out["ports"].push_back({{"multichannelType", 0}, {"functions", functions}});
    }
    return out;
}

// One row per port entry: formatted address, function type, physical port, PCI function number and
// instance.
struct Function {
    std::string address;
    uint64_t type, physical, pci, instance;
};

// Rows follow the order of the adapter's port entries; fields come from the "hba" object, except
// instance, which sits on the port entry itself.
std::vector<Function> functionsOf(const mx::Model& model, size_t adapter)
{
    std::vector<Function> out;
    for (const json& p : model.adapter(adapter)["ports"]) {
        out.push_back({mx::addrText(mx::portAddress(p)), mx::portcfg::number(p["hba"], "functionType"),
                       mx::portcfg::number(p["hba"], "cnaPortNumber"), mx::portcfg::number(p["hba"], "pciFunctionNumber"),
                       mx::portcfg::number(p, "instance")});
    }
    return out;
}

TEST(PortConfigReboot, FunctionsThatRemainKeepTheirAddressesNewOnesAreUniqueOnTheHost)
{
    json doc = demoModel();
    json& cna = doc["adapters"][1];
    cna["portConfig"]["reboot"] = set({{"NIC+RoCE", "FCoE", "None", "None"}, {"NIC", "iSCSI", "None", "None"}});
    // Another adapter already answers to the next address of this one.
    doc["adapters"][3]["ports"][0]["port"]["permanentMac"] = "00-90-fa-d4-50-03";
    // The edit works only on doc in memory, so no host files are read or written.
    mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
    mx::portcfg::rebootPortConfig(model);

    // After the reboot the pending set is gone and the active set equals what was pending.
    EXPECT_FALSE(model.adapter(1)["portConfig"].contains("reboot"));
    EXPECT_EQ(model.adapter(1)["portConfig"]["active"], set({{"NIC+RoCE", "FCoE", "None", "None"}, {"NIC", "iSCSI", "None", "None"}}));
    std::vector<Function> f = functionsOf(model, 1);
    ASSERT_EQ(f.size(), 4u);
    // In PCI function order: the new NIC+RoCE function, the NIC kept, the FCoE kept (now
    // PCI function 2), the new iSCSI function.
    EXPECT_EQ(f[0].type, uint64_t(MX_FT_ROCE));
    // The next address after the adapter's own would end in 03, but adapter 3 now owns it, so the
    // new RoCE function skips to 04.
    EXPECT_EQ(f[0].address, "00:90:fa:d4:50:04:00:00");
    EXPECT_EQ(f[1].address, "00:90:fa:d4:50:02:00:00");
    EXPECT_EQ(f[2].address, "10:00:00:90:fa:d4:50:01");
    EXPECT_EQ(f[2].pci, 2u);
    EXPECT_EQ(f[2].physical, 0u);
    EXPECT_EQ(f[3].type, uint64_t(MX_FT_ISCSI));
    // The second new function takes the next free address after 04, which is 05, on physical port
    // 1 as PCI function 3.
    EXPECT_EQ(f[3].address, "00:90:fa:d4:50:05:00:00");
    EXPECT_EQ(f[3].physical, 1u);
    EXPECT_EQ(f[3].pci, 3u);
    // Instances stay unique on the host.
    std::set<uint64_t> instances;
    // Matching the number of distinct instances to the port count shows that no two ports share an
    // instance.
    model.forEachPort([&](const mx::PortRef& ref) { instances.insert(mx::portcfg::number(*ref.port, "instance")); });
    size_t ports = 0;
    model.forEachPort([&](const mx::PortRef&) { ++ports; });
    EXPECT_EQ(instances.size(), ports);
    // Only the adapter that changed was handed out for changing.
    EXPECT_EQ(model.changes().adapters, std::set<size_t>{1});
}

TEST(PortConfigReboot, NicGainingRoceKeepsItsMacAndARemovedPortLosesItsFunctions)
{
    json doc = demoModel();
    json& cna = doc["adapters"][1];
    // Pending: port 0 gains RoCE under profile 21 and port 1 keeps only none, while the active set
    // still has a NIC on each port.
    cna["portConfig"]["reboot"] = set({{"NIC+RoCE", "None", "None", "None"}, {"None", "None", "None", "None"}}, 21);
    cna["portConfig"]["active"] = set({{"NIC", "None", "None", "None"}, {"NIC", "None", "None", "None"}});
    // Port 0 runs a NIC function of its own now.
    cna["ports"][0] = {{"instance", 2}, {"mac", "00-90-fa-d4-50-01"}, {"logicalHba", 0},
                       {"hba", {{"functionType", 3}, {"cnaPortNumber", 0}, {"pciFunctionNumber", 0}}},
                       {"port", {{"functionType", 3}, {"sriovState", 0}}}};
    mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
    mx::portcfg::rebootPortConfig(model);
    std::vector<Function> f = functionsOf(model, 1);
    // Port 1's all-none list removes its function, so a single row remains.
    ASSERT_EQ(f.size(), 1u);
    // The RoCE function keeps the MAC that port 0's NIC entry already had.
    EXPECT_EQ(f[0].address, "00:90:fa:d4:50:01:00:00");
    EXPECT_EQ(f[0].type, uint64_t(MX_FT_ROCE));
    // The port object's own function type is updated along with the hba entry.
    EXPECT_EQ(model.adapter(1)["ports"][0]["port"]["functionType"], MX_FT_ROCE);
}

TEST(PortConfigReboot, PersonalityAndLinkConfigurationWaitingForTheReboot)
{
    json doc = demoModel();
    // A pending NIC personality on adapter 2 and a pending link setting (configured 1, active 2)
    // on adapter 1 must both take effect.
    doc["adapters"][2]["personalities"]["configured"] = "NIC";
    doc["adapters"][1]["linkConfig"] = {{"active", 2}, {"configured", 1}, {"list", json::array()}};
    mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
    mx::portcfg::rebootPortConfig(model);
    EXPECT_EQ(model.adapter(2)["personalities"]["active"], "NIC");
    std::vector<Function> f = functionsOf(model, 2);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].type, uint64_t(MX_FT_NIC));
    EXPECT_EQ(f[0].pci, 0u);
    EXPECT_EQ(f[0].address, "00:90:fa:5e:10:21:00:00");
    // The configured link value becomes active, while adapter 1's two functions stay as they were.
    EXPECT_EQ(model.adapter(1)["linkConfig"]["active"], 1);
    EXPECT_EQ(functionsOf(model, 1).size(), 2u);  // the converged adapter's functions stay
}

// ---- library: records bounded to their room -------------------------------------------------------

class PortConfigHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, and TearDown removes the whole directory.
        char tmpl[] = "/tmp/kestro-portcfg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The template is copied so that the library's writes never touch the shared demo files.
        fs::copy(fs::path(HOSTMODELS_DIR) / "demo", dir_, fs::copy_options::recursive);
        mx::setHostDir(dir_.string());
        // Cleared after switching hosts, so no model cached from an earlier host is served.
        mx::invalidateCache();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PortConfigHost, MoreThanSixteenPortsOrFunctionsFillSixteen)
{
    json m = testutil::readModel(dir_);
    json& pc = m["adapters"][1]["portConfig"];
    json slots = json::array(), functions = json::array();
    // Twenty slots that each allow NIC or none, with NIC only on function 0 of the active set.
    for (int f = 0; f < 20; ++f) {
        slots.push_back({{"pciFunction", f}, {"allowed", {"NIC", "None"}}});
        functions.push_back({{"protocol", f == 0 ? "NIC" : "None"}});
    }
    pc["ports"] = json::array();
    pc["active"]["ports"] = json::array();
    for (int p = 0; p < 20; ++p) {
        pc["ports"].push_back({{"physicalPort", p}, {"functions", slots}});
        pc["active"]["ports"].push_back({{"multichannelType", 0}, {"functions", functions}});
    }
    testutil::writeModel(dir_, m);
    // The cache is dropped after writing, so the library reads the 20-port model from disk.
    mx::invalidateCache();

    MX_WWN cna{};
    ASSERT_TRUE(mx::parseAddrText("10:00:00:90:fa:d4:50:01", cna));
    MX_ADAPTER_PORT_CONFIG r;
    ASSERT_EQ(MX_GetAdapterPortConfig(MX_WWN{}, cna, &r), MX_OK);
    // The record reports all 20 ports, but both sets hold only 16, and the last of them is port 15
    // with 16 functions.
    EXPECT_EQ(r.portCount, 20u);
    EXPECT_EQ(r.active.portCount, 16u);
    EXPECT_EQ(r.reboot.portCount, 16u);
    EXPECT_EQ(r.active.ports[15].functionCount, 16u);
    EXPECT_EQ(r.active.ports[15].physicalPort, 15u);
}

TEST_F(PortConfigHost, ListsAnswerTheCountNeededWhenTheRoomIsTooSmall)
{
    MX_WWN cna{};
    ASSERT_TRUE(mx::parseAddrText("10:00:00:90:fa:d4:50:01", cna));
    // Room for two entries after the header; filling it with 0xAB shows whether any entry byte
    // gets written.
    std::vector<uint8_t> list(MX_PROFILE_LIST_HEADER + 2 * sizeof(MX_PROFILE_ENTRY), 0xAB);
    uint32_t room = 2;
    // The caller's room count is stored at the count offset; on a buffer-too-small result the
    // library overwrites it with the count needed.
    std::memcpy(list.data() + MX_PROFILE_LIST_COUNT_OFFSET, &room, 4);
    EXPECT_EQ(MX_ListProfiles(MX_WWN{}, cna, list.data()), MX_ERR_BUFFER_TOO_SMALL);
    uint32_t needed = 0;
    std::memcpy(&needed, list.data() + MX_PROFILE_LIST_COUNT_OFFSET, 4);
    EXPECT_EQ(needed, 7u);
    EXPECT_EQ(list[MX_PROFILE_LIST_HEADER], 0xAB);  // entries left untouched

    MX_WWN iscsi{};
    ASSERT_TRUE(mx::parseAddrText("00-90-fa-5e-10-20", iscsi));
    // For personalities the count sits at offset 0, and there is room for one name after the
    // header.
    std::vector<uint8_t> names(MX_PERSONALITY_HEADER + MX_PERSONALITY_NAME, 0xAB);
    room = 1;
    std::memcpy(names.data(), &room, 4);
    EXPECT_EQ(MX_GetAdapterPersonalityInfo(MX_WWN{}, iscsi, names.data()), MX_ERR_BUFFER_TOO_SMALL);
    std::memcpy(&needed, names.data(), 4);
    EXPECT_EQ(needed, 3u);
    EXPECT_EQ(names[MX_PERSONALITY_HEADER], 0xAB);
}

}  // namespace
