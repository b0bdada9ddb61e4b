// The D_Port test: dporttest, its phase table and its errors.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "diag/diag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kestro;
using namespace kestro::diag;

namespace {

// The error bits of a D_Port phase, named by their position in the masks.
constexpr const char* KestroDPortErrorTable[32] = {
    "GENERIC",       "ENC_IN",        "CRC",           "TRUNC",          "TOOLONG",           "BAD_EOF",
    "ENC_OUT",       "BAD_OS",        "C3_DISCARD",    "RX_C3_TIMEOUT",  "TX_C3_TIMEOUT",     "UNROUTABLE",
    "UNREACHABLE",   "OTHER_DISCARD", "LINK_FAILURE",  "SYNC_LOSS",      "SIGNAL_LOSS",       "PRIM_SEQ_PROTO",
    "INV_TX_WORD",   "INVALID_CRC",   "DELIMITER_ERR", "ADDR_ID_ERR",    "LINK_RESET_IN",     "LINK_RESET_OUT",
    "PORT_OLS_IN",   "PORT_OLS_OUT",  "INV_ARB",       "SINGLE_CREDIT_LOSS", "MULTI_CREDIT_LOSS", "RESERVED_2",
    "RESERVED_1",    "RESERVED_0",
};

// Maps the phase id taken from a phase word to its table name. An id outside 210 to 214 gives an
// empty string, so that row shows a blank phase column instead of stopping the report.
const char* phaseName(uint32_t id)
{
    switch (id) {
    case 210: return "Electrical Loopback";
    case 211: return "Optical Loopback";
    case 212: return "Reverse Optical Loopback";
    case 213: return "Link Traffic";
    case 214: return "Reverse Link Traffic";
    default: return "";
    }
}

// Result codes 0 to 3 of a phase; any other code leaves the result column of the row blank.
const char* phaseResult(uint32_t result)
{
    switch (result) {
    case 0: return "Passed";
    case 1: return "Skipped";
    case 2: return "Failed";
    case 3: return "Stopped";
    default: return "";
    }
}

// Columns of the phase table: phase, result, latency, local errors, remote errors; the
// line ends at column 76.
constexpr size_t kColumns[5] = {0, 26, 36, 46, 61};
constexpr size_t kLineEnd = 76;

// One line of the table: each field at its column. A field longer than its column is
// kept whole, and the next one starts a blank after it.
std::string tableLine(const std::string (&fields)[5])
{
    std::string line;
    // Example: the local error "SINGLE_CREDIT_LOSS" (18 characters) starts at column 46 and ends
    // at 64. That is past column 61, so the remote error name starts at 65, after one blank.
    for (size_t i = 0; i < 5; ++i) {
        if (line.size() < kColumns[i])
            line.append(kColumns[i] - line.size(), ' ');
        else if (line.size() > kColumns[i])
            line += ' ';
        line += fields[i];
    }
    // A short line is padded out to column 76 so that rows share a width; a line already longer
    // than that is left as it is.
    if (line.size() < kLineEnd)
        line.append(kLineEnd - line.size(), ' ');
    return line + "\n";
}

// The next error of a mask, lowest bit first, taken out of the mask; "" when none is left.
std::string takeError(uint32_t& mask)
{
    // The empty-mask check must come first, because __builtin_ctz has no defined result for 0.
    if (mask == 0)
        return {};
    int bit = __builtin_ctz(mask);
    // Clears the lowest set bit. Example: mask 0xA gives bit 1 ("ENC_IN") and leaves 0x8; the next
    // call gives bit 3 ("TRUNC") and leaves 0; a third call returns "".
    mask &= mask - 1;
    return KestroDPortErrorTable[bit];
}

// Prints the message for a status that ended polling and returns that status unchanged, so the
// command exits with the library's code. The three no-link statuses share one message.
MX_STATUS reportPollFailure(MX_STATUS status)
{
    switch (status) {
    case MX_ERR_DPORT_ADAPTER: std::printf("\n\nError: D_Port Test is not supported on this adapter.\n"); break;
    case MX_ERR_DPORT_FIRMWARE: std::printf("\n\nError: D_Port Test is not supported on this firmware.\n"); break;
    case MX_ERR_FUNCTION_NOT_SUPPORTED:
        std::printf("\n\nError: D_Port Test is not supported on this hardware or firmware.\n");
        break;
    case MX_ERR_DPORT_SFP: std::printf("\n\nError: D_Port Test is not supported on this SFP.\n"); break;
    case MX_ERR_DPORT_SWITCH: std::printf("\n\nError: D_Port Test is not supported on this switch.\n"); break;
    case MX_ERR_DPORT_NO_SFP: std::printf("\n\nError: No SFP is installed in the port.\n"); break;
    case MX_ERR_DPORT_NO_LINK:
    case MX_ERR_DPORT_NO_LINK2:
    case MX_ERR_DPORT_NO_CABLE:
        std::printf("\n\nError: There appears to be no FC cable connecting the port to the switch.\n");
        break;
    case MX_ERR_DIAG_BUSY: std::printf("\nError: Another diagnostic test is running. Please try again later.\n"); break;
    // Any status not listed above is printed as its raw number.
    default: std::printf("\n\nMxApi Error %d getting D_Port test results.\n", status); break;
    }
    return status;
}

}  // namespace

namespace kestro::diag {

std::string dportPhaseLines(const MX_DPORT_PHASE& entry)
{
    // word0 packs the phase id, the phase result and the error flag; the MX_DPORT_PHASE_ macros
    // take each one out.
    const uint32_t word = entry.word0;
    std::string fields[5] = {phaseName(MX_DPORT_PHASE_ID(word)), phaseResult(MX_DPORT_PHASE_RESULT(word)), "", "", ""};
    // Without the error flag, latencyOrLocalErrors holds a latency. It is printed as a signed
    // number, and the row has no error columns.
    if (!(word & MX_DPORT_PHASE_ERROR_FLAG)) {
        fields[2] = std::to_string(static_cast<int32_t>(entry.latencyOrLocalErrors));
        return tableLine(fields);
    }
    // With the error flag set, the same field is the local error mask, so the latency column reads
    // "n/a".
    fields[2] = "n/a";
    uint32_t local = entry.latencyOrLocalErrors;
    uint32_t remote = entry.remoteErrors;
    std::string lines;
    // Each pass pairs the next local error with the next remote error. Example: local 0x5 and
    // remote 0x4 give "GENERIC"/"CRC", then "TRUNC"/"". Then both masks are empty and the loop
    // stops. The phase gets as many lines as its larger error count, and at least one.
    for (bool first = true;; first = false) {
        fields[3] = takeError(local);
        fields[4] = takeError(remote);
        // The first line is written even when both masks start at zero, so a flagged phase with no
        // bits set still gets its row.
        if (!first && fields[3].empty() && fields[4].empty())
            break;
        lines += tableLine(fields);
        fields[0] = fields[1] = fields[2] = "";  // continuation lines carry the error names only
    }
    return lines;
}

std::string dportReport(const MX_DPORT_RESULT& r)
{
    char text[256];
    std::string s = "\n\n";
    // The summary values are formatted one at a time into a 256-byte buffer, which holds any of
    // these lines.
    std::snprintf(text, sizeof text, "D_Port Test Status:     %s\n", r.failed ? "Failed" : "Passed");
    s += text;
    std::snprintf(text, sizeof text, "Buffers Required:       %d\n", r.buffersRequired);
    s += text;
    std::snprintf(text, sizeof text, "Frame Size:             %d\n", r.frameSize);
    s += text;
    std::snprintf(text, sizeof text, "Round Trip Latency:     %-4d nanoseconds\n", static_cast<int>(r.latencyNs));
    s += text;
    std::snprintf(text, sizeof text, "Estimated Cable Length: %-4d meters\n", static_cast<int>(r.cableLengthM));
    s += text;
    const std::string rule = std::string(81, '=') + "\n";
    s += "\n" + rule;
    // The heading widths 26, 10, 10, 15 and 15 match the column starts in kColumns (0, 26, 36, 46,
    // 61), so the heading lines up with the rows from tableLine.
    std::snprintf(text, sizeof text, "%-26s%-10s%-10s%-15s%-15s\n", "Test Phase", "Result", "Latency", "Local Errors",
                  "Remote Errors");
    s += text + rule;
    // No more entries than the record holds, whatever its count says.
    size_t entries = std::min<size_t>(r.phaseCount, MX_DPORT_MAX_PHASES);
    for (size_t i = 0; i < entries; ++i)
        s += dportPhaseLines(r.phases[i]);
    return s;
}

}  // namespace kestro::diag

KESTRO_HANDLER(KESTRO_DPortTest)
{
    // A missing record or any argument count other than one returns 4 before the port is opened.
    if (!record)
        return 4;
    if (record->argc != 1) {
        std::printf("Error: Wrong number of arguments used with 'DPortTest' diagnostic command.\n");
        std::printf("%s\n", HELP_DPORT_TEST);
        return 4;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    // Only when no remote address is set: a nonzero result from filter_remote_hbas ends the
    // command with that value.
    if (!gpRemoteIpAddr)
        if (int filtered = filter_remote_hbas(&record->address))
            return filtered;
    uint32_t value = 0;
    // The D_Port feature must both answer and equal 1; otherwise the command refuses with
    // MX_ERR_DPORT_ADAPTER.
    if (port.feature(MX_FEATURE_DPORT, value) != MX_OK || value != 1) {
        std::printf("\nError: D_Port Test is not supported on this adapter.\n");
        return MX_ERR_DPORT_ADAPTER;
    }
    // A pending WWN change ends the command with 0 once the refusal has been printed.
    if (wwnChangePending(port, "Please reboot the system. D_Port Test is not allowed at this time.\n\n", status))
        return 0;
    uint32_t portState = 0;
    // Refuses only when the port state query answers and reports disabled. The status returned is
    // the one left by the WWN query.
    if (functionPortState(port, portState) && portState == MX_FUNCTION_PORT_DISABLED) {
        std::printf("\nSource HBA port is disabled. Unable to start D_Port test.\n");
        return status;
    }

    // The test exists before the start call, so an interrupt during the start is kept and acted on
    // once started() gets the handle.
    CancelableTest test(port);
    uint32_t handle = 0;
    status = MX_DiagDPortTest(port.proxy(), port.address(), 0, &handle);
    if (status != MX_OK) {
        // A start failure ends the command with the library status, and polling never begins.
        if (status == MX_ERR_DIAG_NOT_AVAILABLE) {
            std::printf("\nDiagnostics not available. Error %d.\n", status);
        } else {
            std::printf("\nUnable to start D_Port test. Error %d.\n", status);
            displayRMerror(status);
        }
        return status;
    }
    std::printf("\nRunning D_Port Tests. Please wait. Polling for results...");
    std::fflush(stdout);
    MX_DPORT_RESULT result;
    std::memset(&result, 0, sizeof result);
    test.started(handle);

    bool runningShown = false;
    for (;;) {
        // The record is zeroed before each poll, so a poll that fills nothing cannot leave the
        // state from an earlier poll.
        std::memset(&result, 0, sizeof result);
        status = MX_DiagGetResultsDPort(port.proxy(), port.address(), handle, &result);
        bool pending = status == MX_ERR_DIAG_PENDING;
        // Polling goes on while the test is pending, or while it answers OK in the finishing
        // state. Any other status, or OK in any other state, ends the loop.
        if (!pending && !(status == MX_OK && result.state == MX_DIAG_STATE_FINISHING))
            break;
        test.check();
        // "Test running..." is printed once, the first time a pending poll reports the running
        // state.
        if (pending && result.state == MX_DIAG_STATE_RUNNING && !runningShown) {
            std::printf("\nTest running...");
            runningShown = true;
        }
        std::printf(".");
        std::fflush(stdout);
        platform::sleepMicroseconds(kDPortPollWait);
        // Checked again after the wait, so an interrupt during the sleep is acted on before the
        // next poll.
        test.check();
    }
    // Marks the end, so no cancel is sent for a test that has already stopped.
    test.finished();
    if (status != MX_OK)
        return reportPollFailure(status);
    if (result.state == MX_DIAG_STATE_CANCELED)
        std::printf("\nD_Port Test Canceled\n");
    else if (result.state == MX_DIAG_STATE_FAILED)
        std::printf("\nError: D_Port Test failed\n");
    else if (result.result == 0)
        std::fputs(dportReport(result).c_str(), stdout);
    return status;
}
