// Copper cable diagnostics of a 10GBASE-T port: tdrtest and setcablenvp.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "diag/diag.h"

#include <cstdio>
#include <string>

using namespace kestro;
using namespace kestro::diag;

namespace {

// The inclusive range accepted for the cable NVP value.
constexpr uint32_t kMinNvp = 1;
constexpr uint32_t kMaxNvp = 100;
// The library's status for a command line argument that is no number.
constexpr MX_STATUS kBadArgument = 21;

// Feature 426 reported as 0: the port has no copper cable diagnostics. A query that
// fails lets the command go on.
bool cableDiagnosticsMissing(Port& port)
{
    // The command is refused only when the query succeeds and reports 0; a failed query is not a
    // refusal.
    uint32_t value = 0;
    return port.feature(MX_FEATURE_10GBASET_PHY, value) == MX_OK && value == 0;
}

}  // namespace

namespace kestro::diag {

// Reports the pairs A to D in order, converting each distance from centimetres to metres with one
// decimal. For example, 1234 cm prints as "12.3 m".
std::string tdrReport(const MX_DIAG_RESULT& r)
{
    std::string s;
    char line[128];
    for (int i = 0; i < 4; ++i) {
        const char pair = static_cast<char>('A' + i);
        const double metres = static_cast<double>(r.data.pairDistanceCm[i]) / 100.0;
        switch (r.pairStatus[i]) {
        case MX_TDR_PAIR_OK:
            std::snprintf(line, sizeof line, "\nPair %c: OK. Cable Length Estimation: %.1f m.\n", pair, metres);
            break;
        case MX_TDR_PAIR_LENGTH_INVALID:
            std::snprintf(line, sizeof line, "\nPair %c: OK. Cable Length Estimation: invalid.\n", pair);
            break;
        case MX_TDR_PAIR_OPEN:
            std::snprintf(line, sizeof line, "\nPair %c: Open. Distance to Fault: %.1f m.\n", pair, metres);
            break;
        case MX_TDR_PAIR_SHORTED:
            std::snprintf(line, sizeof line, "\nPair %c: Shorted. Distance to Fault: %.1f m.\n", pair, metres);
            break;
        // The continue skips the append below, so an unknown status leaves that pair out of the
        // report.
        default: continue;  // a status the report does not know prints nothing
        }
        s += line;
    }
    return s;
}

}  // namespace kestro::diag

// Runs the TDR cable test on a 10GBASE-T port. It checks the arguments, checks feature support,
// applies the remote-HBA filter, refuses a disabled port, then starts the test and polls
// once-style for its result.
KESTRO_HANDLER(KESTRO_TDRTest)
{
    if (!record)
        return 4;
    if (record->argc != 1) {
        std::printf("error: wrong number of arguments used with 'TDRTest' diagnostic command.\n");
        std::printf("%s\n", HELP_TDR_TEST);
        return 1;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    // The feature check comes before the remote-HBA filter, so an unsupported adapter is refused
    // first.
    if (cableDiagnosticsMissing(port)) {
        std::printf("\nERROR: This command is not supported on this adapter.\n");
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    if (!gpRemoteIpAddr)
        if (int filtered = filter_remote_hbas(&record->address))
            return filtered;
    uint32_t portState = 0;
    if (functionPortState(port, portState) && portState == MX_FUNCTION_PORT_DISABLED) {
        std::printf("\nSource HBA port is disabled. Unable to start TDR test.\n");
        // A disabled port returns 1 here.
        return 1;
    }

    // Sixteen zeroed parameter bytes are passed to the library with the start request.
    uint8_t parameters[16] = {};
    uint32_t handle = 0;
    status = MX_DiagRunTDR(port.proxy(), port.address(), &handle, parameters);
    if (status != MX_OK) {
        if (status == MX_ERR_DIAG_NOT_AVAILABLE) {
            std::printf("\nDiagnostics not available, error %d\n", status);
        } else {
            std::printf("\nUnable to start TDR Test, ERROR %d.\n", status);
            displayRMerror(status);
        }
        return status;
    }
    std::printf("TDR Test status: \nTest pending. Polling for results...");
    std::fflush(stdout);
    MX_DIAG_RESULT result;
    status = pollDiagResults(port, handle, PollStyle::Single, nullptr, result);
    if (status != MX_OK) {
        std::printf("\nMXAPI ERROR %d getting TDR Test diagnostic results.\n", status);
        return status;
    }
    // A failed test prints its result text and elapsed milliseconds; a passed test prints the
    // report for each pair. Both paths return MX_OK.
    if (result.result != kResultSuccess)
        std::printf("\nTDRTest Failed - Result = %s, time to execute = %d ms.\n", MapDiagStatus(result.result),
                    static_cast<int>(result.elapsedMs));
    else
        std::fputs(tdrReport(result).c_str(), stdout);
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_SetNVPValue)
{
    if (!record)
        return 4;
    // The value to set is the record's second argument, so argc must be 2.
    if (record->argc != 2) {
        std::printf("error: wrong number of arguments used with 'SetNVPValue' diagnostic command.\n");
        std::printf("%s\n", HELP_TS_SET_NVP_VALUE);
        return 1;
    }
    const char* text = record->argv[1];
    // The text is checked as a decimal integer before the port is opened; any other text returns
    // status 21 with no port access.
    if (!isDecimalInteger(text)) {
        displayRMerror(kBadArgument);
        return kBadArgument;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    if (cableDiagnosticsMissing(port)) {
        std::printf("\nERROR: This command is not supported on this adapter.\n");
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    uint32_t nvp = 0;
    // Values outside 1 to 100 are rejected, for example "0" or "150", and so is text that parseU32
    // refuses.
    if (!parseU32(text, NumberBase::Decimal, nvp) || nvp < kMinNvp || nvp > kMaxNvp) {
        std::printf("\nkestro: Invalid NVP '%s' specified, value must be between 1 and 100.\n", text);
        // The usage as a format: its "%%" prints as "%".
        std::string usage = HELP_TS_SET_NVP_VALUE;
        // Erasing one character of each "%%" leaves a single "%". The search resumes just past
        // that kept "%", so "%%%%" becomes "%%" and "100%%" becomes "100%".
        for (size_t at = usage.find("%%"); at != std::string::npos; at = usage.find("%%", at + 1))
            usage.erase(at, 1);
        std::fputs(usage.c_str(), stdout);
        return 1;
    }
    // The value reaches the library only after the range check has passed.
    status = MX_DiagSetNVP(port.proxy(), port.address(), nvp);
    if (status != MX_OK) {
        std::printf("\nERROR: KESTRO_SetNVPValue: ");
        std::printf("MX_DiagSetNVP() Failed.\n");
        displayRMerror(status);
        return status;
    }
    std::printf("Cable NVP successfully set to %d", static_cast<int>(nvp));
    return MX_OK;
}
