// Diagnostic tests as state in the host model: each poll moves a test on as the port's
// behaviour says and writes it back; cancel, busy ports, interface versions, D_Port
// phases, the TDR test's distances under the cable NVP, and transceiver records.
#include "lib/core/attrs.h"
#include "lib/core/host.h"
#include "lib/core/reboot.h"
#include "lib/core/address.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using mx::json;

namespace {

const MX_WWN kHere{};

// Accepts both the eight-byte colon form and the six-byte dash form; a parse failure is recorded
// as a test failure.
MX_WWN addr(const char* text)
{
    MX_WWN a{};
    EXPECT_TRUE(mx::parseAddrText(text, a));
    return a;
}

const MX_WWN kFc0 = addr("10:00:00:90:fa:c7:11:20");
const MX_WWN kFcoe = addr("10:00:00:90:fa:d4:50:01");
const MX_WWN kCopper = addr("00-90-fa-7a-30-40");

class DiagHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's and creates the directory, so each test works on its own copy
        // of the demo host.
        char tmpl[] = "/tmp/kestro-diag-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::copy(fs::path(HOSTMODELS_DIR) / "demo", dir_, fs::copy_options::recursive);
        // Points the library at the copy; later calls read and write the model there.
        mx::setHostDir(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Changes port `port` of adapter `adapter` in the model file.
    void patchPort(size_t adapter, size_t port, const std::function<void(json&)>& change)
    {
        json m = testutil::readModel(dir_);
        change(m["adapters"][adapter]["ports"][port]);
        testutil::writeModel(dir_, m);
        // Without this the library could go on using the model it cached before the file changed.
        mx::invalidateCache();
    }
    json runningTests()
    {
        mx::invalidateCache();
        // The polls write the running tests into the host state; a missing section gives an empty
        // array.
        return mx::readModel().hostState().value("diagnosticTests", json::object()).value("running", json::array());
    }

    fs::path dir_;
};

struct Poll {
    MX_STATUS status;
    MX_DIAG_RESULT r;
};

Poll poll(const MX_WWN& port, uint32_t handle)
{
    // Zeroed, so fields a call leaves unset compare as zero.
    Poll p{};
    p.status = MX_DiagGetResults(kHere, port, handle, &p.r);
    return p;
}

// Stop-on-error and the infinite flag default off; a failed start is recorded and the handle comes
// back 0.
uint32_t startInternal(const MX_WWN& port, uint32_t count, uint8_t stop = 0, uint8_t infinite = 0)
{
    uint32_t handle = 0;
    EXPECT_EQ(MX_DiagLoopBackTestV2(kHere, port, MX_LOOP_INTERNAL, count, stop, &handle, infinite, nullptr), MX_OK);
    return handle;
}

}  // namespace

TEST_F(DiagHost, EachPollMovesTheTestOnAndIsWrittenToTheHostState)
{
    // The demo's FC adapter: 25 cycles and 480 ms a poll, one finishing poll.
    uint32_t handle = startInternal(kFc0, 100);
    // Polls 1 to 3 each add 25 cycles and 480 ms: 25/480, 50/960, 75/1440, with the host state's
    // cycle count kept in step.
    for (uint32_t cycles : {25u, 50u, 75u}) {
        Poll p = poll(kFc0, handle);
        EXPECT_EQ(p.status, MX_ERR_DIAG_PENDING);
        EXPECT_EQ(p.r.state, MX_DIAG_STATE_RUNNING);
        EXPECT_EQ(p.r.cyclesComplete, cycles);
        EXPECT_EQ(p.r.elapsedMs, cycles / 25 * 480);
        json running = runningTests();
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running[0]["cycles"], cycles);
    }
    // The fourth poll reaches 100 cycles and reports FINISHING with MX_OK; the fifth reports DONE
    // after 4 × 480 = 1920 ms.
    Poll finishing = poll(kFc0, handle);
    EXPECT_EQ(finishing.status, MX_OK);
    EXPECT_EQ(finishing.r.state, MX_DIAG_STATE_FINISHING);
    EXPECT_EQ(finishing.r.cyclesComplete, 100u);
    Poll done = poll(kFc0, handle);
    EXPECT_EQ(done.status, MX_OK);
    EXPECT_EQ(done.r.state, MX_DIAG_STATE_DONE);
    EXPECT_EQ(done.r.result, 0u);
    EXPECT_EQ(done.r.elapsedMs, 1920u);
    EXPECT_TRUE(runningTests().empty());
    // Once DONE has been reported the test leaves the host state, so its handle names nothing.
    EXPECT_EQ(poll(kFc0, handle).status, MX_ERR_DIAG_NO_TEST);
}

TEST_F(DiagHost, FailingCyclesAndErrorsComeFromTheBehaviour)
{
    // Over 100 cycles failEvery 30 fails cycles 30, 60 and 90, and rxErrorEvery 40 hits cycles 40
    // and 80.
    patchPort(0, 0, [](json& p) { p["diagnostics"]["internal"] = {{"failEvery", 30}, {"rxErrorEvery", 40}}; });
    uint32_t handle = startInternal(kFc0, 100);
    Poll p{};
    uint32_t errorsWhilePending = 0;
    // Keeps polling through the FINISHING poll, which returns MX_OK, until DONE.
    while ((p = poll(kFc0, handle)).status == MX_ERR_DIAG_PENDING || p.r.state == MX_DIAG_STATE_FINISHING)
        errorsWhilePending = std::max(errorsWhilePending, p.r.data.counts.errorCount);
    ASSERT_EQ(p.status, MX_OK);
    EXPECT_EQ(errorsWhilePending, 3u);
    EXPECT_EQ(p.r.result, 5u);  // the failing cycles' Transmit Error
    EXPECT_EQ(p.r.cyclesComplete, 100u);
    EXPECT_EQ(p.r.data.counts.errorCount, 3u);
    EXPECT_EQ(p.r.data.counts.txErrors, 3u);
    EXPECT_EQ(p.r.data.counts.rxErrors, 2u);

    // Stop on error: the test ends at its first failing cycle.
    handle = startInternal(kFc0, 100, 1);
    // The first poll reaches 25 cycles, still short of the first failing cycle.
    EXPECT_EQ(poll(kFc0, handle).status, MX_ERR_DIAG_PENDING);
    Poll stopped = poll(kFc0, handle);
    EXPECT_EQ(stopped.r.state, MX_DIAG_STATE_FINISHING);
    // Stop-on-error ends the run at cycle 30 instead of the poll's usual 25-cycle step to 50.
    EXPECT_EQ(stopped.r.cyclesComplete, 30u);
    EXPECT_EQ(stopped.r.data.counts.errorCount, 1u);
}

TEST_F(DiagHost, CancelEndsTheTestAtTheNextPoll)
{
    uint32_t handle = startInternal(kFc0, MX_DIAG_COUNT_INFINITE, 0, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(poll(kFc0, handle).status, MX_ERR_DIAG_PENDING);
    EXPECT_EQ(MX_DiagCancelDiagnostic(kHere, kFc0, handle), MX_OK);
    // The cancel only marks the test in the host state; it stays running until the next poll.
    EXPECT_TRUE(runningTests()[0]["cancelRequested"].get<bool>());
    Poll p = poll(kFc0, handle);
    EXPECT_EQ(p.status, MX_OK);
    EXPECT_EQ(p.r.state, MX_DIAG_STATE_CANCELED);
    // The canceling poll adds no cycles: three polls of 25 give 75.
    EXPECT_EQ(p.r.cyclesComplete, 75u);
    EXPECT_TRUE(runningTests().empty());
    EXPECT_EQ(MX_DiagCancelDiagnostic(kHere, kFc0, handle), MX_ERR_DIAG_NO_TEST);

    // The power-on self test runs to its end.
    uint32_t post = 0;
    ASSERT_EQ(MX_DiagRunPOST(kHere, kFc0, &post), MX_OK);
    EXPECT_EQ(MX_DiagCancelDiagnostic(kHere, kFc0, post), MX_ERR_NOT_SUPPORTED);
}

TEST_F(DiagHost, OneTestAPortCallsOfTheAdaptersGenerationAndRebootEndsTests)
{
    uint32_t handle = startInternal(kFc0, 10);
    uint32_t other = 0;
    // The loopback test still holds kFc0, so a second test on that port is refused as busy.
    EXPECT_EQ(MX_DiagRunPOST(kHere, kFc0, &other), MX_ERR_DIAG_BUSY);
    // A handle names a test of its own port only.
    EXPECT_EQ(poll(addr("10:00:00:90:fa:c7:11:21"), handle).status, MX_ERR_DIAG_NO_TEST);
    // The FC adapter's interface is version 3: no third-generation calls, and the
    // second-generation calls know external and internal loops only.
    EXPECT_EQ(MX_DiagLoopBackTestV3(kHere, kFcoe, MX_LOOP_DMA, 1, 0, &other, 0, nullptr), MX_OK);
    EXPECT_EQ(MX_DiagLoopBackTestV3(kHere, addr("10:00:00:90:fa:c7:11:21"), MX_LOOP_DMA, 1, 0, &other, 0, nullptr),
              MX_ERR_DIAG_NOT_AVAILABLE);
    EXPECT_EQ(MX_DiagLoopBackTestV2(kHere, addr("10:00:00:90:fa:c7:11:21"), MX_LOOP_DMA, 1, 0, &other, 0, nullptr),
              MX_ERR_INVALID_ARG);
    EXPECT_EQ(MX_DiagLoopBackTestV2(kHere, addr("10:00:00:90:fa:c7:11:21"), 1, 1, 0, &other, 0, "1a2b3c4d5"),
              MX_ERR_INVALID_ARG);

    {
        // The reboot is applied to an edit and saved before the scope ends, so the next poll sees
        // the rebooted model.
        mx::ModelEdit edit;
        mx::rebootModel(edit);
        ASSERT_TRUE(edit.save());
    }
    EXPECT_EQ(poll(kFc0, handle).status, MX_ERR_DIAG_NO_TEST);
    EXPECT_TRUE(runningTests().empty());
}

TEST_F(DiagHost, FirstPollFindsWhatThePortLooksLike)
{
    // External loopback without a plug: the frames never come back.
    uint32_t handle = 0;
    ASSERT_EQ(MX_DiagLoopBackTestV2(kHere, kFc0, MX_LOOP_EXTERNAL, 10, 0, &handle, 0, nullptr), MX_OK);
    // With no plug the first poll goes straight to FINISHING with result 4 and no cycles done.
    Poll p = poll(kFc0, handle);
    EXPECT_EQ(p.r.state, MX_DIAG_STATE_FINISHING);
    EXPECT_EQ(p.r.result, 4u);
    EXPECT_EQ(p.r.cyclesComplete, 0u);
    // This poll brings the test to DONE and frees the port for the next start.
    poll(kFc0, handle);
    // With the plug: a loop, no fabric, no target.
    patchPort(0, 0, [](json& port) {
        port["port"]["portType"] = 20;
        port["port"]["fabricName"] = "00:00:00:00:00:00:00:00";
        port["targets"] = json::array();
    });
    ASSERT_EQ(MX_DiagLoopBackTestV2(kHere, kFc0, MX_LOOP_EXTERNAL, 10, 0, &handle, 0, nullptr), MX_OK);
    // With the loop in place the same external test gets result 0.
    EXPECT_EQ(poll(kFc0, handle).r.result, 0u);
    poll(kFc0, handle);

    // An echo to a destination the port cannot reach.
    ASSERT_EQ(MX_DiagEchoTestV2(kHere, kFc0, addr("50:06:01:60:3e:a0:99:99"), 10, 0, &handle, 0, nullptr), MX_OK);
    EXPECT_EQ(poll(kFc0, handle).r.result, 10u);
}

TEST_F(DiagHost, DPortPhasesOnePerPollAndNoMoreThanTheRecordHolds)
{
    // Forty phases, only the sixth failing, each with two local errors.
    patchPort(0, 0, [](json& port) {
        json phases = json::array();
        for (int i = 0; i < 40; ++i)
            phases.push_back({{"phase", "linkTraffic"}, {"result", i == 5 ? "failed" : "passed"},
                              {"localErrors", json::array({"CRC", "SIGNAL_LOSS"})}});
        port["diagnostics"]["dport"]["phases"] = phases;
    });
    uint32_t handle = 0;
    ASSERT_EQ(MX_DiagDPortTest(kHere, kFc0, 0, &handle), MX_OK);
    MX_DPORT_RESULT r;
    // Each poll adds exactly one phase, so the first poll holds one.
    ASSERT_EQ(MX_DiagGetResultsDPort(kHere, kFc0, handle, &r), MX_ERR_DIAG_PENDING);
    EXPECT_EQ(r.phaseCount, 1);
    EXPECT_EQ(r.phases[0].word0, MX_DPORT_PHASE_WORD(0, 213, true));
    // The two named local errors set bits 2 and 16, giving 0x10004.
    EXPECT_EQ(r.phases[0].latencyOrLocalErrors, (1u << 2) | (1u << 16));
    MX_STATUS status;
    while ((status = MX_DiagGetResultsDPort(kHere, kFc0, handle, &r)) == MX_ERR_DIAG_PENDING ||
           r.state == MX_DIAG_STATE_FINISHING) {
    }
    EXPECT_EQ(status, MX_OK);
    EXPECT_EQ(r.state, MX_DIAG_STATE_DONE);
    // The forty phases are cut to what the record holds, and the single failed phase is counted.
    EXPECT_EQ(r.phaseCount, MX_DPORT_MAX_PHASES);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.frameSize, 2112);

    // No transceiver in the cage, or no link: the first poll says so and ends the test.
    patchPort(0, 0, [](json& port) { port["transceiver"] = json::object(); });
    ASSERT_EQ(MX_DiagDPortTest(kHere, kFc0, 0, &handle), MX_OK);
    // With an empty transceiver the first poll reports NO_SFP and ends the test, removing it from
    // the host state.
    EXPECT_EQ(MX_DiagGetResultsDPort(kHere, kFc0, handle, &r), MX_ERR_DPORT_NO_SFP);
    EXPECT_TRUE(runningTests().empty());
    // A port without the D_Port feature cannot start the test.
    EXPECT_EQ(MX_DiagDPortTest(kHere, kCopper, 0, &handle), MX_ERR_DPORT_ADAPTER);
}

TEST_F(DiagHost, TdrDistancesFollowTheNvpTheCableIsSetTo)
{
    // Polls until the test leaves PENDING and returns the final record.
    auto tdr = [&] {
        uint32_t handle = 0;
        uint8_t params[16] = {};
        EXPECT_EQ(MX_DiagRunTDR(kHere, kCopper, &handle, params), MX_OK);
        Poll p{};
        while ((p = poll(kCopper, handle)).status == MX_ERR_DIAG_PENDING) {
        }
        EXPECT_EQ(p.r.state, MX_DIAG_STATE_DONE);
        return p.r;
    };
    // The demo cable is 15 m of NVP 72; the port assumes 69 until told otherwise.
    MX_DIAG_RESULT r = tdr();
    EXPECT_EQ(r.pairStatus[0], MX_TDR_PAIR_OK);
    // 1500 cm measured at an assumed NVP of 69 against the cable's 72 gives 1500 × 69 / 72 =
    // 1437.5, reported as 1438.
    EXPECT_EQ(r.data.pairDistanceCm[0], 1438u);
    ASSERT_EQ(MX_DiagSetNVP(kHere, kCopper, 72), MX_OK);
    // Once the port is told 72 the scale is 1, so each pair reads the full 1500 cm.
    EXPECT_EQ(tdr().data.pairDistanceCm[3], 1500u);
    // The NVP must lie between 1 and 100.
    EXPECT_EQ(MX_DiagSetNVP(kHere, kCopper, 0), MX_ERR_INVALID_ARG);
    EXPECT_EQ(MX_DiagSetNVP(kHere, kCopper, 101), MX_ERR_INVALID_ARG);
    // The FC port has no copper cable, so neither NVP nor TDR is supported there.
    EXPECT_EQ(MX_DiagSetNVP(kHere, kFc0, 70), MX_ERR_FUNCTION_NOT_SUPPORTED);
    uint32_t handle = 0;
    EXPECT_EQ(MX_DiagRunTDR(kHere, kFc0, &handle, nullptr), MX_ERR_FUNCTION_NOT_SUPPORTED);

    // Faults: the distance to the fault, scaled the same way.
    patchPort(3, 0, [](json& port) {
        // Adapter 3 holds the copper port; with the NVP already set to 72, the open's 830 cm comes
        // back unscaled.
        port["cable"]["pairs"][2] = {{"state", "open"}, {"atCm", 830}};
        port["cable"]["pairs"][3] = {{"state", "invalid"}};
    });
    r = tdr();
    EXPECT_EQ(r.pairStatus[2], MX_TDR_PAIR_OPEN);
    EXPECT_EQ(r.data.pairDistanceCm[2], 830u);
    EXPECT_EQ(r.pairStatus[3], MX_TDR_PAIR_LENGTH_INVALID);
}

TEST_F(DiagHost, TransceiverRecordHoldsThePagesOfTheModel)
{
    MX_SFF_DATA r;
    uint32_t size = sizeof r;
    // The size goes in as the record's size; too small a size is refused and rewritten to the size
    // needed.
    ASSERT_EQ(MX_GetSffData(kHere, kFc0, &r, &size), MX_OK);
    json port = testutil::readModel(dir_).at("adapters")[0]["ports"][0];
    std::string a2;
    // The model keeps page A2 as lines of hex; joined with spaces they must decode to exactly 256
    // bytes.
    for (const json& line : port["transceiver"]["a2"])
        a2 += line.get<std::string>() + " ";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mx::hexBytes(a2, bytes));
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(std::memcmp(r.pageA2, bytes.data(), 256), 0);
    EXPECT_TRUE(r.pageA0Valid && r.pageA2Valid && r.vendorValid);
    EXPECT_FLOAT_EQ(r.temperatureC, 36.5f);
    EXPECT_STREQ(r.vendorSerialNumber, "VZ23F4A0127");

    // The copper port has no transceiver record at all.
    EXPECT_EQ(MX_GetSffData(kHere, kCopper, &r, &size), MX_ERR_NOT_SUPPORTED);
    patchPort(0, 0, [](json& p) { p["transceiver"] = json::object(); });
    ASSERT_EQ(MX_GetSffData(kHere, kFc0, &r, &size), MX_OK);
    // An empty transceiver still succeeds, with every valid flag cleared and the page bytes
    // zeroed.
    EXPECT_FALSE(r.pageA0Valid || r.pageA2Valid || r.vendorValid);
    EXPECT_EQ(r.pageA0[0] | r.pageA0[1] | r.pageA0[2] | r.pageA0[3], 0);
    size = 100;
    EXPECT_EQ(MX_GetSffData(kHere, kFc0, &r, &size), MX_ERR_BUFFER_TOO_SMALL);
    // The refusal reports the full record size so the caller can retry with it.
    EXPECT_EQ(size, sizeof r);
}
