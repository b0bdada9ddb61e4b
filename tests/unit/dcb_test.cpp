// DCB: the negotiation that derives the operational values, the rules the library holds a
// port's settings to, the operations over a model held in memory, and the program's
// priority lists and bitmaps.
#include "cna/dcb.h"
#include "lib/cna/dcb.h"
#include "mgmt/mx_cna.h"

#include <gtest/gtest.h>

#include <string>

using mx::json;
using namespace mx::cna;

namespace {

// One-bit priority mask, so bit(3) is 0x08 and bit(3) | bit(5) is 0x28; callers pass priorities 0
// to 7, plus 8 to build a bitmap just out of range.
constexpr uint32_t bit(int p) { return 1u << p; }

// A port configured as the demo's FCoE port: willing and advertising everything.
DcbSettings fcoePort()
{
    DcbSettings s;
    // Every LLDP state is on; the negotiation test later turns only lldp[1] off to show that
    // without it the switch is ignored.
    s.lldp.fill(1);
    s.dcbxState = 1;
    // The order is enabled, willing, advertise, as the table test's rebuild of this field shows.
    s.pfc = {1, 1, 1};
    s.pfcPriorities = bit(3);
    s.pg = {1, 1, 1};
    s.bandwidth = {50, 50, 0, 0, 0, 0, 0, 0};
    // Group 0 holds every priority but 3 (0xF7) and group 1 holds priority 3, so each priority
    // sits in exactly one group; validateSettings accepts this with no PG15.
    s.membership = {0xFFu & ~bit(3), bit(3), 0, 0, 0, 0, 0, 0};
    s.app = {1, 1, 1};
    s.entries = {{MX_APP_SELECTOR_ETHERTYPE, MX_APP_PROTOCOL_FCOE, bit(3)}};
    // Congestion notification is off here; the QCN case switches it on with willing cleared.
    s.qcn = {0, 1, 1};
    return s;
}

// A switch advertising PFC, groups and application priorities, not willing.
SwitchPeer fcoeSwitch()
{
    SwitchPeer p;
    p.present = true;
    p.version = 2;
    // Enabled, not willing, on priority 4, which differs from the port's priority 3 so each test
    // can tell whose values won.
    p.pfc = SwitchPeer::Pfc{1, 0, bit(4)};
    p.pg = SwitchPeer::Pg{1, 0, {40, 60, 0, 0, 0, 0, 0, 0}, {0xFFu & ~bit(4), bit(4), 0, 0, 0, 0, 0, 0}, 0};
    // iSCSI is listed before FCoE on purpose: the willing port's result puts FCoE first because it
    // lines up with the port's own table.
    p.app = SwitchPeer::App{1, 0, {{MX_APP_SELECTOR_TCP_PORT, MX_APP_PROTOCOL_ISCSI, bit(5)},
                                   {MX_APP_SELECTOR_ETHERTYPE, MX_APP_PROTOCOL_FCOE, bit(4)}}};
    return p;
}

TEST(DcbNegotiation, AWillingPortTakesTheSwitchsValuesLinedUpWithItsOwnTable)
{
    // The second argument is the port's DCBX version; the operational version is the lower of it
    // and the switch's.
    Operational op = negotiate(fcoePort(), 2, fcoeSwitch());
    EXPECT_EQ(op.pfc.enabled, 1u);
    EXPECT_EQ(op.pfc.inSync, 1u);
    EXPECT_EQ(op.pfc.error, 0u);
    // The port is willing, so priority 4, the 40/60 split and group 1's membership all come from
    // the switch.
    EXPECT_EQ(op.pfcPriorities, bit(4));
    EXPECT_EQ(op.bandwidth, (GroupValues{40, 60, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(op.membership[1], bit(4));
    // The switch's FCoE entry takes the place of the configured one; its other protocol follows.
    ASSERT_EQ(op.entries.size(), 2u);
    EXPECT_EQ(op.entries[0], (AppEntry{MX_APP_SELECTOR_ETHERTYPE, MX_APP_PROTOCOL_FCOE, bit(4)}));
    EXPECT_EQ(op.entries[1].protocol, MX_APP_PROTOCOL_ISCSI);
}

TEST(DcbNegotiation, OutcomesByWillingnessAndValues)
{
    struct Row {
        const char* what;
        uint32_t localWilling, localAdvertise, switchWilling;
        bool sameValues;
        uint32_t enabled, error, inSync, priorities;
    };
    // A row that ends in error reports PFC disabled, out of sync and kNotAvailable priorities;
    // otherwise the winner's bitmap shows who gave way.
    const Row rows[] = {
        {"neither willing, values differ", 0, 1, 0, false, 0, 1, 0, kNotAvailable},
        {"neither willing, values agree", 0, 1, 0, true, 1, 0, 1, bit(3)},
        {"switch willing takes the port's values", 0, 1, 1, false, 1, 0, 1, bit(3)},
        {"switch willing but the port does not advertise", 0, 0, 1, false, 0, 1, 0, kNotAvailable},
        {"port willing", 1, 1, 0, false, 1, 0, 1, bit(4)},
    };
    for (const Row& r : rows) {
        DcbSettings local = fcoePort();
        local.pfc = {1, r.localWilling, r.localAdvertise};
        SwitchPeer peer = fcoeSwitch();
        // Same values means the switch advertises the port's own priority 3, so two unwilling ends
        // still agree.
        peer.pfc = SwitchPeer::Pfc{1, r.switchWilling, r.sameValues ? bit(3) : bit(4)};
        Operational op = negotiate(local, 2, peer);
        EXPECT_EQ(op.pfc.enabled, r.enabled) << r.what;
        EXPECT_EQ(op.pfc.error, r.error) << r.what;
        EXPECT_EQ(op.pfc.inSync, r.inSync) << r.what;
        EXPECT_EQ(op.pfcPriorities, r.priorities) << r.what;
    }
}

TEST(DcbNegotiation, WithoutAPeerTheConfiguredValuesAreOperational)
{
    DcbSettings local = fcoePort();
    // With no usable peer the port runs its configured values but is never reported in sync.
    auto expectOwn = [&](const SwitchPeer& peer, uint32_t version, const char* what) {
        Operational op = negotiate(local, 2, peer);
        EXPECT_EQ(op.pfc.enabled, 1u) << what;
        EXPECT_EQ(op.pfc.inSync, 0u) << what;
        EXPECT_EQ(op.pfcPriorities, bit(3)) << what;
        EXPECT_EQ(op.bandwidth, local.bandwidth) << what;
        EXPECT_EQ(op.entries, local.entries) << what;
        EXPECT_EQ(op.dcbxOperVersion, version) << what;
    };
    // A default SwitchPeer is not present.
    expectOwn(SwitchPeer{}, 2, "no switch");
    SwitchPeer silent;
    silent.present = true;
    silent.version = 1;
    // Present but advertising no feature: the configured values stay, yet its version 1 still
    // lowers the operational version from 2 to 1.
    expectOwn(silent, 1, "a switch that advertises nothing (its DCBX version still counts)");
    local.dcbxState = 0;
    // With DCBX off or LLDP receive off, a full switch is ignored as if absent.
    expectOwn(fcoeSwitch(), 2, "DCBX off");
    local.dcbxState = 1;
    local.lldp[1] = 0;
    expectOwn(fcoeSwitch(), 2, "LLDP receive off");
}

TEST(DcbNegotiation, FeatureOffVersionAndCongestionNotification)
{
    DcbSettings local = fcoePort();
    local.pfc.enabled = 0;
    local.pg.enabled = 0;
    // Local version 3 against the switch's 2 gives 2; a disabled feature yields kNotAvailable
    // priorities and all-zero bandwidths.
    Operational op = negotiate(local, 3, fcoeSwitch());
    EXPECT_EQ(op.pfc.enabled, 0u);
    EXPECT_EQ(op.pfcPriorities, kNotAvailable);
    EXPECT_EQ(op.bandwidth, GroupValues{});
    EXPECT_EQ(op.dcbxOperVersion, 2u);  // the lower of the two

    local = fcoePort();
    // Enabled, not willing, advertised: the port keeps its own CNPV of priorities 3 and 5.
    local.qcn = {1, 0, 1};
    local.cnpv = bit(3) | bit(5);
    SwitchPeer peer = fcoeSwitch();
    peer.qcn = SwitchPeer::Qcn{1, 1, bit(5)};
    op = negotiate(local, 2, peer);
    EXPECT_EQ(op.qcn.enabled, 1u);
    EXPECT_EQ(op.cnpv, bit(3) | bit(5));
    // Ready is where both ends enable it: 0x28 and the switch's 0x20 give 0x20.
    EXPECT_EQ(op.ready, bit(5));  // ready where both ends run it
}

TEST(DcbRules, ImpossibleSettingsAreRefusedWithTheirStatus)
{
    // The second argument says whether the port has PG15; fcoePort passes without one.
    EXPECT_EQ(validateSettings(fcoePort(), false), 0);
    struct Row {
        const char* what;
        void (*change)(DcbSettings&);
        bool pg15;
        int status;
    };
    // A bandwidth of 101 alone also misses 100 in sum, yet the expected status is INVALID_ARG, so
    // the range check is reported before the sum check.
    const Row rows[] = {
        {"bandwidths add up to 90", [](DcbSettings& s) { s.bandwidth[1] = 40; }, false, MX_ERR_DCB_BANDWIDTH_SUM},
        {"a bandwidth above 100", [](DcbSettings& s) { s.bandwidth = {101, 0, 0, 0, 0, 0, 0, 0}; }, false,
         MX_ERR_INVALID_ARG},
        {"a priority in two groups", [](DcbSettings& s) { s.membership[2] = bit(3); }, false, MX_ERR_DCB_PRIORITY_TWICE},
        {"a priority in a group and PG15", [](DcbSettings& s) { s.pg15 = bit(0); }, true, MX_ERR_DCB_PRIORITY_TWICE},
        {"a priority in no group", [](DcbSettings& s) { s.membership[1] = 0; }, false, MX_ERR_DCB_PRIORITY_UNASSIGNED},
        {"PG15 where the port has none",
         [](DcbSettings& s) {
             // Priority 7 leaves group 0 for PG15, so the only fault left is that this port has no
             // PG15; the same settings pass once PG15 is allowed.
             s.membership[0] &= ~bit(7);
             s.pg15 = bit(7);
         },
         false, MX_ERR_INVALID_ARG},
        {"a state of 2", [](DcbSettings& s) { s.lldp[3] = 2; }, false, MX_ERR_INVALID_ARG},
        {"a PFC bitmap beyond priority 7", [](DcbSettings& s) { s.pfcPriorities = 0x100; }, false, MX_ERR_INVALID_ARG},
        {"a protocol twice",
         [](DcbSettings& s) { s.entries.push_back({MX_APP_SELECTOR_ETHERTYPE, MX_APP_PROTOCOL_FCOE, bit(2)}); }, false,
         MX_ERR_INVALID_ARG},
    };
    // Each row changes a fresh copy, so exactly one fault is present when its status is checked.
    for (const Row& r : rows) {
        DcbSettings s = fcoePort();
        r.change(s);
        EXPECT_EQ(validateSettings(s, r.pg15), r.status) << r.what;
    }
    DcbSettings withPg15 = fcoePort();
    withPg15.membership[0] &= ~bit(7);
    withPg15.pg15 = bit(7);
    EXPECT_EQ(validateSettings(withPg15, true), 0);
}

// The demo's converged adapter, port 0, in memory.
json converged()
{
    json settings;
    // Stores the port's settings as JSON under "dcb"; the port's WWPN is the address requests use
    // for the adapter.
    storeSettings(settings, fcoePort());
    settings["port"] = 0;
    json port = {{"wwpn", "10:00:00:90:fa:d4:50:01"}, {"hba", {{"cnaPortNumber", 0}}}, {"features", {{"442", 0}}}};
    return {{"adapters", json::array({{{"name", "cna"}, {"dcb", json::array({settings})}, {"ports", json::array({port})}}})}};
}

TEST(DcbOperations, ARefusedChangeLeavesTheSettingsAsTheyWere)
{
    auto model = mx::ModelEdit::inMemory(converged());
    // Kept to show that none of the three refused calls below wrote anything.
    const json before = model.adapter(0).at("dcb");
    const json port = {{"adapter", "10:00:00:90:fa:d4:50:01"}};
    json out;
    json in = port;
    // 50 + 40 is 90, not 100.
    in["pgBandwidth"] = {50, 40, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(setPgBandwidth(model, in, out), MX_ERR_DCB_BANDWIDTH_SUM);
    in = port;
    // 0xF7 and 0x0F share priorities 0, 1 and 2.
    in["pgMembership"] = {0xF7, 0x0F, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged};
    EXPECT_EQ(setPgPriorityBitmapsExt(model, in, out), MX_ERR_DCB_PRIORITY_TWICE);
    in = port;
    // 0xF0 | 0x08 is 0xF8, leaving priorities 0 to 2 in no group.
    in["pgMembership"] = {0xF0, 0x08, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged};
    EXPECT_EQ(setPgPriorityBitmapsExt(model, in, out), MX_ERR_DCB_PRIORITY_UNASSIGNED);
    EXPECT_EQ(model.adapter(0).at("dcb"), before);

    // Unchanged groups keep their members.
    in = port;
    // 0x07, 0x08 and 0xF0 cover 0xFF once each; groups 3 to 7 and PG15 keep their empty
    // membership, read back as zeros.
    in["pgMembership"] = {0x07, 0x08, 0xF0, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged};
    in["pg15Membership"] = kUnchanged;
    EXPECT_EQ(setPgPriorityBitmapsExt(model, in, out), 0);
    EXPECT_EQ(getPgPriorityBitmaps(model, {{"adapter", "10:00:00:90:fa:d4:50:01"}, {"selector", 1}}, out), 0);
    EXPECT_EQ(out["bitmaps"], json({0x07, 0x08, 0xF0, 0, 0, 0, 0, 0}));
}

TEST(DcbOperations, TheSwitchPeerAnOutsideEventChanges)
{
    auto model = mx::ModelEdit::inMemory(converged());
    MX_WWN address{{0x10, 0x00, 0x00, 0x90, 0xfa, 0xd4, 0x50, 0x01}};
    const json in = {{"adapter", "10:00:00:90:fa:d4:50:01"}, {"defaults", 0}};
    json out;
    // The port is willing, so its active PFC priority becomes the switch's 5 while the configured
    // bitmap stays bit(3).
    ASSERT_EQ(setSwitchPeer(model, address, json::parse(R"({"pfc": {"enabled": 1, "priorities": [5]}})")), 0);
    ASSERT_EQ(getCeeParams(model, in, out), 0);
    EXPECT_EQ(out["pfcPriorities"], bit(3));
    EXPECT_EQ(out["active"]["pfc"]["priorities"], bit(5));
    // A null peer removes the switch, and the active values fall back to the configured ones.
    ASSERT_EQ(setSwitchPeer(model, address, nullptr), 0);
    ASSERT_EQ(getCeeParams(model, in, out), 0);
    EXPECT_EQ(out["active"]["pfc"]["priorities"], bit(3));
    // A JSON array is no peer description and is refused.
    EXPECT_EQ(setSwitchPeer(model, address, json::array()), MX_ERR_INVALID_ARG);
}

TEST(DcbInterface, TheQcnSetTellsItsTwoRecordsApartBySize)
{
    MX_CNA_QCN_PARAMS record{};
    MX_WWN zero{};
    // Neither size of a record: refused before anything is read past its end.
    EXPECT_EQ(MX_CNA_SetQCN_Params(zero, zero, &record, sizeof(MX_CNA_QCN_SET) + 4), MX_ERR_INVALID_ARG);
    EXPECT_EQ(MX_CNA_SetQCN_Params(zero, zero, &record, 0), MX_ERR_INVALID_ARG);
    EXPECT_EQ(MX_CNA_SetQCN_Params(zero, zero, nullptr, sizeof record), MX_ERR_INVALID_ARG);
}

TEST(DcbProgram, PriorityLists)
{
    using kestro::cna::ConvertPGPriString;
    using kestro::cna::kInvalidPriorities;
    struct Row {
        const char* text;
        uint32_t bitmap;
    };
    const Row rows[] = {
        {"-", 0},           {"3,4,6", 0x58},          {"0x3", bit(3)},         {" 3", bit(3)},
        {"07", bit(7)},     {"7,7", bit(7)},          {"", kInvalidPriorities}, {"8", kInvalidPriorities},
        {"010", kInvalidPriorities}, {"3 ", kInvalidPriorities}, {"3,,4", kInvalidPriorities},
        {"3,", kInvalidPriorities},  {"-1", kInvalidPriorities}, {"--", kInvalidPriorities},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ConvertPGPriString(r.text), r.bitmap) << '"' << r.text << '"';
}

TEST(DcbProgram, Bitmaps)
{
    auto printed = [](uint32_t v) {
        // KESTRO_PrintBitmap writes to standard output, so the lambda captures it and returns the
        // text.
        testing::internal::CaptureStdout();
        kestro::cna::KESTRO_PrintBitmap(v);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(printed(0), "");
    EXPECT_EQ(printed(0x58), "3,4,6");
    EXPECT_EQ(printed(0xFF), "0,1,2,3,4,5,6,7");
    // 256 is bit 8, beyond priority 7; any such bit prints "Invalid" instead of a list.
    EXPECT_EQ(printed(256), "Invalid");
    EXPECT_EQ(printed(0xFFFFFFFF), "Invalid");
}

}  // namespace
