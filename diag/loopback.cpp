// Loopback and echo tests: loopbacktest and echotest.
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

// The proxy address of the host in effect; a failure shows the library's text.
constexpr Failure kProxyFailure{nullptr};

// Type codes typed as the first argument. The values double as indexes into kTestLines, and DMA,
// PHY and MAC (3 and up) need a diagnostic interface version above 3.
enum LoopbackType { kPci = 0, kInternal = 1, kExternal = 2, kDma = 3, kPhy = 4, kMac = 5 };
// Upper bound for the type range check in the loopback handler: any type from 0 through 5 is
// accepted there.
constexpr long long kMaxType = kMac;
// Inclusive upper bound on the cycle count. Together with the zero floor in countInRange, 0
// through 99999 pass.
constexpr long long kMaxCount = 99999;

// Indexed directly by the validated type value, so the order must match LoopbackType exactly. For
// example, type 2 prints the External Loopback line.
const char* const kTestLines[] = {
    "\nTest to be run: PCI Loopback\n", "\nTest to be run: Internal Loopback\n", "\nTest to be run: External Loopback\n",
    "\nTest to be run: DMA Loopback\n", "\nTest to be run: PHY Loopback\n",      "\nTest to be run: MAC Loopback\n",
};

// Both usage printers are shown after argument errors, before the handler returns 1.
void printLoopbackUsage() { std::printf("%s\n", HELP_LOOPBACK_TEST); }
void printEchoUsage() { std::printf("%s\n", HELP_ECHO_TEST); }

// Checks range only. Whether the text parsed as a number is judged separately through
// TypedNumber::valid, before the port is opened.
bool countInRange(const TypedNumber& n) { return n.value >= 0 && n.value <= kMaxCount; }
// Stop-on-error is kept in one byte: the low 8 bits of the number typed.
uint8_t stopByte(const TypedNumber& n) { return static_cast<uint8_t>(static_cast<unsigned>(n.printed())); }

// ---- external loopback plug --------------------------------------------------------------
enum class Plug { Present, Absent, Undetected };

// Compared with the port-state attribute on converged functions; only this value counts as a plug
// being present.
constexpr uint32_t kPortStateUp = 2;
// With kPortTypePtp, these are the only Fibre Channel port types that can count as looped back.
constexpr uint32_t kPortTypeLoop = 20;
constexpr uint32_t kPortTypePtp = 21;
// Sized so the target-mapping call has room for exactly one entry. A count of one is written into
// the header before the call to match.
constexpr size_t kTargetMappingProbe = MX_TARGET_LIST_HEADER + sizeof(MX_FCP_TARGET_ENTRY);  // room for one entry

// Whether a loopback plug loops the port back: a converged function is up on it (an
// FCoE function also discovers no port); a Fibre Channel port sees a loop or point to
// point link with no fabric and no target. Undetected when the port attributes cannot
// be read: the test then runs without detection.
Plug detectLoopbackPlug(Port& port)
{
    // A port that has just come up on the plug settles first.
    platform::sleepMicroseconds(kPlugSettleWait);
    // If the attribute block cannot be allocated or filled, the result is Undetected rather than
    // Absent, and the handler then lets the external test run.
    AttrBlock block(kPortAttributes);
    if (!block || port.fill(block) != MX_OK)
        return Plug::Undetected;
    uint32_t functionType = 0;
    // Any readable function type other than the two Fibre Channel ones takes the converged path.
    // If the type cannot be read, the port is treated as Fibre Channel.
    if (block.get(MX_PORTATTR_FUNCTION_TYPE).leadingU32(functionType) && functionType != MX_FT_FC &&
        functionType != MX_FT_FC2) {
        // `discovered` is read only for FCoE. Any other converged function is judged on port state
        // alone.
        uint32_t state = 0, discovered = 0;
        bool present = false;
        // If the port state cannot be read, `present` stays false and the result is Absent.
        if (block.get(MX_PORTATTR_PORT_STATE).leadingU32(state)) {
            present = state == kPortStateUp;
            if (functionType == MX_FT_FCOE)
                present = present && block.get(MX_PORTATTR_NUM_DISCOVERED_PORTS).leadingU32(discovered) &&
                          discovered == 0;
        }
        return present ? Plug::Present : Plug::Absent;
    }
    // If the port type cannot be read it stays 0. That matches neither accepted type, so the
    // result is Absent.
    uint32_t portType = 0;
    block.get(MX_PORTATTR_PORT_TYPE).leadingU32(portType);
    // Zero-filled first, so a fabric name that cannot be copied reads as all zeros and counts as
    // no fabric.
    uint8_t fabric[8] = {};
    block.get(MX_PORTATTR_FABRIC_NAME).copyBytes(fabric, sizeof fabric);
    bool noFabric = std::all_of(fabric, fabric + 8, [](uint8_t b) { return b == 0; });
    if ((portType != kPortTypeLoop && portType != kPortTypePtp) || !noFabric)
        return Plug::Absent;
    // Failure to allocate the probe buffer gives Absent, not Undetected, so the test is refused
    // with the no-plug message.
    ReplyBuffer mapping = allocReplyBuffer(kTargetMappingProbe);
    if (!mapping)
        return Plug::Absent;
    // The leading word is both the capacity passed in and the target count read back. The call's
    // status is not checked, so if the library leaves the word unchanged it still reads 1 and the
    // plug is Absent.
    uint32_t targets = 1;
    std::memcpy(mapping.get(), &targets, sizeof targets);
    MX_GetFcpTargetMapping(port.proxy(), port.address(), mapping.get());
    std::memcpy(&targets, mapping.get(), sizeof targets);
    // Only a looped-back link with zero targets mapped counts as a plug.
    return targets == 0 ? Plug::Present : Plug::Absent;
}

// Printed only for Plug::Absent. The handler returns MX_OK afterwards, so a missing plug is not
// reported as an error status.
void printNoPlug()
{
    std::printf("External Loopback Test: \n");
    std::printf("    Loopback plug not detected. Unable to run test. Possible problems:\n");
    std::printf("    1. Loopback plug is not installed.\n");
    std::printf("       Resolution: Install a loopback plug.\n");
    std::printf("    2. Loopback plug is installed, but the HBA port is not ready\n");
    std::printf("       (if this test is run repeatedly)\n");
    std::printf("       Resolution: Wait a few seconds before re-running test.\n");
}

// ---- start and report ------------------------------------------------------------------------

struct Run {
    // Taken from the validated count, so it fits within 0..99999 before the conversion to
    // uint32_t.
    uint32_t count;
    // Holds 0 or 1 after the stopByte check in each handler.
    uint8_t stopOnError;
    // Both handlers here build Run with false, so reports use the cycle-and-millisecond wording.
    bool infinite;
    // Null when no fifth argument was given. Passed through unchanged to the V2 and V3 library
    // calls.
    const char* pattern;
};

// Picks the library entry point from the test type and the diagnostic interface version, and fills
// `handle` only through that call. Version 1 calls take neither the infinite flag nor the pattern.
// For example, an external test on version 3 goes to MX_DiagLoopBackTestV2 with MX_LOOP_EXTERNAL,
// while version 4 goes to V3.
MX_STATUS startLoopback(Port& port, int type, uint32_t version, const Run& run, uint32_t& handle)
{
    const MX_WWN& p = port.proxy();
    const MX_WWN& a = port.address();
    const uint8_t inf = run.infinite ? 1 : 0;
    switch (type) {
    // PCI has no V3 call: any version other than 1 uses V2.
    case kPci:
        return version == 1 ? MX_DiagPciLoopBackTest(p, a, run.count, run.stopOnError, &handle)
                            : MX_DiagPciLoopBackTestV2(p, a, run.count, run.stopOnError, &handle, inf, run.pattern);
    case kInternal:
    case kExternal: {
        uint32_t loop = type == kInternal ? MX_LOOP_INTERNAL : MX_LOOP_EXTERNAL;
        if (version == 1)
            return MX_DiagLoopBackTest(p, a, loop, run.count, run.stopOnError, &handle);
        if (version > 3)
            return MX_DiagLoopBackTestV3(p, a, loop, run.count, run.stopOnError, &handle, inf, run.pattern);
        return MX_DiagLoopBackTestV2(p, a, loop, run.count, run.stopOnError, &handle, inf, run.pattern);
    }
    // Reached for DMA, PHY and MAC, since the handler has already limited the type to 0..5. It
    // always uses V3; the handler refuses these types when the version is 3 or lower, so this call
    // is never made for them then.
    default: {
        uint32_t loop = type == kDma ? MX_LOOP_DMA : type == kPhy ? MX_LOOP_PHY : MX_LOOP_MAC;
        return MX_DiagLoopBackTestV3(p, a, loop, run.count, run.stopOnError, &handle, inf, run.pattern);
    }
    }
}

// A non-success library result prints the mapped status and the error-cycle count, then stops.
// Otherwise, pass or fail is judged by the transmit and receive error counts alone, not by
// errorCount. Infinite runs show the formatted duration; finite runs show raw milliseconds.
void reportLoopback(const MX_DIAG_RESULT& r, bool infinite)
{
    const std::string duration = durationText(r.elapsedMs);
    // Narrowed to int to match the %d conversions in the messages below.
    const int cycles = static_cast<int>(r.cyclesComplete);
    const int ms = static_cast<int>(r.elapsedMs);
    const int errors = static_cast<int>(r.data.counts.errorCount);
    const int tx = static_cast<int>(r.data.counts.txErrors);
    const int rx = static_cast<int>(r.data.counts.rxErrors);
    if (r.result != kResultSuccess) {
        if (infinite)
            std::printf("\nLoopback - Result = %s, error cycles = %d; time to execute = %s\n", MapDiagStatus(r.result),
                        errors, duration.c_str());
        else
            std::printf("\nLoopback - Result = %s, cycles complete = %d; error cycles = %d; time to execute = %d ms\n",
                        MapDiagStatus(r.result), cycles, errors, ms);
        return;
    }
    // A canceled run prints this notice and still goes on to the pass or fail line.
    if (r.state == MX_DIAG_STATE_CANCELED)
        std::printf("\nLoopback Test Canceled.\n");
    if (tx == 0 && rx == 0) {
        if (infinite)
            std::printf("\nLoopback Test Succeeded; time to execute = %s\n", duration.c_str());
        else
            std::printf("\nLoopback Test Succeeded; cycles complete = %d; time to execute = %d ms\n", cycles, ms);
    } else if (infinite) {
        std::printf("\nLoopback Test Failed; xmt errors = %d; rcv errors = %d; time to execute = %s\n", tx, rx,
                    duration.c_str());
    } else {
        std::printf("\nLoopback Test Failed; xmt errors = %d; rcv errors = %d; time to execute = %d ms\n", tx, rx, ms);
    }
}

// Same shape as reportLoopback, except that success or failure is judged by errorCount, since an
// echo result has no separate transmit and receive counts here.
void reportEcho(const MX_DIAG_RESULT& r, bool infinite)
{
    const std::string duration = durationText(r.elapsedMs);
    const int cycles = static_cast<int>(r.cyclesComplete);
    const int ms = static_cast<int>(r.elapsedMs);
    const int errors = static_cast<int>(r.data.counts.errorCount);
    if (r.result != kResultSuccess) {
        if (infinite)
            std::printf("\nEcho test - Result = %s, error cycles = %d; time to execute = %s\n", MapDiagStatus(r.result),
                        errors, duration.c_str());
        else
            std::printf("\nEcho test - Result = %s, cycles complete = %d; error cycles = %d; time to execute = %d ms.\n",
                        MapDiagStatus(r.result), cycles, errors, ms);
        return;
    }
    if (r.state == MX_DIAG_STATE_CANCELED)
        std::printf("\nEcho Test Canceled\n");
    if (errors == 0) {
        if (infinite)
            std::printf("\nEcho Test Succeeded; time to execute = %s\n", duration.c_str());
        else
            std::printf("\nEcho Test Succeeded; cycles complete = %d; time to execute = %d ms.\n", cycles, ms);
    } else if (infinite) {
        std::printf("\nEcho Test failed; error cycles = %d; time to execute = %s\n", errors, duration.c_str());
    } else {
        std::printf("\nEcho test failed; cycles complete = %d, error cycles = %d, time to execute = %d ms.\n", cycles,
                    errors, ms);
    }
}

// After a failed PHY loopback: no transceiver answering suggests an adapter without a PHY.
void explainPhyFailure(Port& port)
{
    // Zeroed first, so a failing SFF read leaves page A0 all zero; the read failure is also tested
    // directly below.
    MX_SFF_DATA sff;
    std::memset(&sff, 0, sizeof sff);
    uint32_t size = sizeof sff;
    MX_STATUS status = MX_GetSffData(port.proxy(), port.address(), &sff, &size);
    // The first four bytes of page A0 being all zero is taken as no transceiver answering.
    static const uint8_t kNone[4] = {0, 0, 0, 0};
    if (status != MX_OK || std::memcmp(sff.pageA0, kNone, sizeof kNone) == 0)
        std::printf("\nIf this is a mezzanine adapter, this error is expected, since there is no PHY on a mezzanine "
                    "adapter.\n");
}

// Returns the status it was given, so the handler's exit status is the library's error code.
// `unableFormat` must contain exactly one %d.
MX_STATUS reportStartFailure(MX_STATUS status, const char* unableFormat)
{
    if (status == MX_ERR_DIAG_NOT_AVAILABLE) {
        std::printf("\nDiagnostics not available, error %d\n", status);
    } else {
        std::printf(unableFormat, status);
        displayRMerror(status);
    }
    return status;
}

}  // namespace

KESTRO_HANDLER(KESTRO_LoopBack)
{
    // A null record returns 4 without printing anything.
    if (!record)
        return 4;
    // argv[0] is the command, then type, count and stop-on-error, plus an optional pattern as the
    // fifth argument.
    if (record->argc != 4 && record->argc != 5) {
        std::printf("error: wrong number of arguments used with 'loop back' diagnostic command.\n");
        printLoopbackUsage();
        return 1;
    }
    char** argv = record->argv;
    // Adapter filtering applies only when no remote IP address is in use. Any nonzero result from
    // it ends the command with that value.
    if (!gpRemoteIpAddr)
        if (int filtered = filter_remote_hbas(&record->address))
            return filtered;

    // This first pass checks only that each argument parsed. Ranges are checked after the port
    // opens, so a bad range can still yield a port-open error first.
    const TypedNumber type = typedNumber(argv[1]);
    const TypedNumber count = typedNumber(argv[2]);
    const TypedNumber stop = typedNumber(argv[3]);
    const char* pattern = record->argc == 5 ? argv[4] : nullptr;
    bool valid = true;
    if (!type.valid) {
        std::printf("Error: invalid 'Type' used (%d). \n", type.printed());
        valid = false;
    }
    if (!count.valid) {
        std::printf("Error: invalid 'Count' used (%d). \n", count.printed());
        valid = false;
    }
    if (!stop.valid) {
        std::printf("Error: invalid 'StopOnError' used. \n");
        valid = false;
    }
    if (!valid) {
        printLoopbackUsage();
        return 1;
    }

    Port port(record->address);
    MX_STATUS status = port.open(kProxyFailure);
    if (status != MX_OK)
        return status;
    uint32_t value = 0;
    // The support check runs only when the query feature exists and reports 1. Otherwise it is
    // skipped and the test is attempted. `value` is reused for the second feature read.
    if (port.feature(MX_FEATURE_LOOPBACK_QUERY, value) == MX_OK && value == 1) {
        status = port.feature(MX_FEATURE_LOOPBACK, value);
        if (status != MX_OK) {
            std::printf("\nError: unable to determine if adapter supports Loopback Tests.\n");
            displayRMerror(status);
            return status;
        }
        // When loopback is reported as unsupported, DMA is still allowed.
        if (value == 0 && type.value != kDma) {
            std::printf("\nThe specified loopback test is not supported on this adapter.\n");
            displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        }
    }

    if (type.value < 0 || type.value > kMaxType) {
        std::printf("Error: invalid 'Type' used (%d). \n", type.printed());
        valid = false;
    } else {
        // The test name is printed as soon as the type is in range, even if a later check then
        // rejects the arguments.
        std::printf("%s", kTestLines[type.value]);
    }
    if (!countInRange(count)) {
        std::printf("Error: invalid 'Count' used (%d). \n", count.printed());
        valid = false;
    }
    if (stopByte(stop) > 1) {
        std::printf("Error: invalid 'StopOnError' used. \n");
        valid = false;
    }
    if (!checkPattern(pattern, {"\nError: test pattern exceeds 8 characters. \n",
                                "\nError: invalid 'Pattern' used. Please use hexadecimal characters.\n"}))
        valid = false;
    if (!valid) {
        printLoopbackUsage();
        return 1;
    }
    const int kind = static_cast<int>(type.value);

    // Reset so that wwnChangePending can report through it. A pending change ends the command with
    // 0 whatever the status.
    status = MX_OK;
    if (kind != kPci &&
        wwnChangePending(port, "Please reboot the system. Loopback test is not allowed at this time.\n\n", status))
        return 0;
    uint32_t portState = 0;
    // If the port state cannot be read, the test goes ahead.
    if (functionPortState(port, portState) && portState == MX_FUNCTION_PORT_DISABLED) {
        std::printf("\nSource HBA port is disabled. Unable to start loopback test.\n");
        return status;
    }

    // Created before the test starts. It learns the handle through started() and is passed to the
    // poller so a running test can be canceled.
    CancelableTest test(port);
    const uint32_t version = diagInterfaceVersion(port);
    Run run{static_cast<uint32_t>(count.value), stopByte(stop), false, pattern};
    printRunNotices(version, run.count, run.infinite, run.pattern);
    std::printf("\n");
    std::fflush(stdout);

    // Checked after the run notices are printed, so those notices still appear before the refusal.
    if (kind >= kDma && version <= 3) {
        std::printf("\n%s loopback not supported on this host\n", kind == kDma ? "DMA" : kind == kPhy ? "PHY" : "MAC");
        return MX_ERR_DIAG_NOT_AVAILABLE;
    }
    // Only Absent stops the test; Undetected lets it run without detection.
    if (kind == kExternal && detectLoopbackPlug(port) == Plug::Absent) {
        printNoPlug();
        return MX_OK;
    }
    uint32_t handle = 0;
    status = startLoopback(port, kind, version, run, handle);
    if (status != MX_OK)
        return reportStartFailure(status, "\nUnable to start loopback test, ERROR %d.\n");
    test.started(handle);
    std::printf("Loopback test status:  \nTest pending. Polling for results...");
    std::fflush(stdout);

    MX_DIAG_RESULT result;
    // Blocks until the test finishes or is canceled. A polling failure is reported with its code,
    // and no result summary is printed.
    status = pollDiagResults(port, handle, PollStyle::Cycles, &test, result);
    if (status != MX_OK) {
        std::printf("\nMXAPI ERROR %d getting diagnostic results.\n", status);
        return status;
    }
    reportLoopback(result, run.infinite);
    // The PHY hint follows the summary only when the library result was not success, not when tx
    // or rx errors were counted.
    if (kind == kPhy && result.result != kResultSuccess)
        explainPhyFailure(port);
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_EchoTest)
{
    if (!record)
        return 4;
    // argv[1] is the destination world wide port name, followed by count, stop-on-error and an
    // optional pattern.
    if (record->argc != 4 && record->argc != 5) {
        std::printf("ERROR: wrong number of arguments used with 'echo test' diagnostic command.\n");
        printEchoUsage();
        return 1;
    }
    char** argv = record->argv;
    if (!gpRemoteIpAddr)
        if (int filtered = filter_remote_hbas(&record->address))
            return filtered;
    // Zero-initialised before parsing. A nonzero return from str2HBAName rejects the name before
    // the numeric arguments are checked.
    MX_WWN destination{};
    if (str2HBAName(&destination, argv[1]) != 0) {
        std::printf("ERROR: Invalid format for 'echo port' World Wide Port Name\n");
        return 1;
    }

    const TypedNumber count = typedNumber(argv[2]);
    const TypedNumber stop = typedNumber(argv[3]);
    const char* pattern = record->argc == 5 ? argv[4] : nullptr;
    bool valid = true;
    if (!count.valid) {
        std::printf("Error: invalid 'Count' used (%d).\n", count.printed());
        valid = false;
    }
    if (!stop.valid) {
        std::printf("Error: invalid 'StopOnError' used\n");
        valid = false;
    }
    if (!valid) {
        printEchoUsage();
        return 1;
    }

    Port port(record->address);
    MX_STATUS status = port.open(kProxyFailure);
    if (status != MX_OK)
        return status;

    // As in the loopback handler, ranges are checked only after the port opens.
    if (!countInRange(count)) {
        std::printf("Error: invalid 'Count' used (%d).\n", count.printed());
        valid = false;
    }
    if (stopByte(stop) > 1) {
        std::printf("Error: invalid 'StopOnError' used\n");
        valid = false;
    }
    if (!checkPattern(pattern, {"\nError: test pattern exceeds 8 characters.\n",
                                "\nError: invalid 'Pattern' used. Please use hexadecimal characters. \n"}))
        valid = false;
    if (!valid) {
        printEchoUsage();
        return 1;
    }

    uint32_t portState = 0;
    // If the function port state cannot be read, the echo test goes ahead.
    if (functionPortState(port, portState)) {
        if (portState == MX_FUNCTION_PORT_DISABLED) {
            std::printf("\nSource HBA port is disabled. Unable to start echo test.\n");
            // `status` is still MX_OK from the port open, so a disabled or down port prints a
            // message but exits with MX_OK.
            return status;
        }
        if (portState == MX_FUNCTION_PORT_LINK_DOWN) {
            std::printf("\nLink of Source HBA is down. Unable to start echo test.\n");
            return status;
        }
    }

    CancelableTest test(port);
    const uint32_t version = diagInterfaceVersion(port);
    Run run{static_cast<uint32_t>(count.value), stopByte(stop), false, pattern};
    // Unlike loopback, echo prints a blank line before the run notices as well as after.
    std::printf("\n");
    printRunNotices(version, run.count, run.infinite, run.pattern);
    std::printf("\n");
    std::fflush(stdout);

    uint32_t handle = 0;
    // The version 1 echo call takes neither the infinite flag nor the pattern; every other version
    // uses V2.
    if (version == 1)
        status = MX_DiagEchoTest(port.proxy(), port.address(), destination, run.count, run.stopOnError, &handle);
    else
        status = MX_DiagEchoTestV2(port.proxy(), port.address(), destination, run.count, run.stopOnError, &handle,
                                   run.infinite ? 1 : 0, run.pattern);
    if (status != MX_OK)
        return reportStartFailure(status, "\nUnable to start echo test, ERROR %d.\n");
    test.started(handle);
    std::printf("Echo test status:  \nTest pending. Polling for results...");
    std::fflush(stdout);

    MX_DIAG_RESULT result;
    status = pollDiagResults(port, handle, PollStyle::Cycles, &test, result);
    if (status != MX_OK) {
        std::printf("\nMXAPI ERROR %d getting diagnostic results for echo test.\n", status);
        return status;
    }
    // Echo has no follow-up hint; the command returns MX_OK whatever result was reported.
    reportEcho(result, run.infinite);
    return MX_OK;
}
