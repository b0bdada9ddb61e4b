// The adapter's power-on self test: posttest.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "diag/diag.h"

#include <cstdio>

using namespace kestro;
using namespace kestro::diag;

// Runs the power-on self test on the addressed port and prints the outcome. The order is: check
// the arguments, open the port, apply the remote-HBA filter, refuse on a pending WWN change or a
// disabled port, start the test, then poll for the result.
KESTRO_HANDLER(KESTRO_PostTest)
{
    if (!record)
        return 4;
    // Only a record whose argc is exactly 1 is accepted; any other count prints the usage and
    // returns 1.
    if (record->argc != 1) {
        std::printf("error: wrong number of arguments used with 'POST test' diagnostic command.\n");
        std::printf("%s\n", HELP_POST_TEST);
        return 1;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    // The remote-HBA filter runs only when gpRemoteIpAddr is null. A nonzero result from it
    // becomes the handler's return value.
    if (!gpRemoteIpAddr)
        if (int filtered = filter_remote_hbas(&record->address))
            return filtered;

    // wwnChangePending reopens the port and overwrites status. A refusal returns 0, not an error
    // code.
    if (wwnChangePending(port, "Please reboot the system. Power-On-Self-Test is not allowed at this time.\n\n", status))
        return 0;
    uint32_t portState = 0;
    // If the port state cannot be read, the test goes ahead. The value returned here is whatever
    // status wwnChangePending left, which can be MX_OK.
    if (functionPortState(port, portState) && portState == MX_FUNCTION_PORT_DISABLED) {
        std::printf("\nSource HBA port is disabled. Unable to start POST test.\n");
        return status;
    }

    uint32_t handle = 0;
    status = MX_DiagRunPOST(port.proxy(), port.address(), &handle);
    if (status != MX_OK) {
        if (status == MX_ERR_DIAG_NOT_AVAILABLE) {
            std::printf("\nDiagnostics not available, error %d\n", status);
        } else {
            std::printf("\nUnable to start Power-On-Self-Test, ERROR %d.\n", status);
            displayRMerror(status);
        }
        return status;
    }
    std::printf("Power-On-Self-Test status: \nTest pending. Polling for results...");
    std::fflush(stdout);

    MX_DIAG_RESULT result;
    // In Single style with no cancel object, polling ends at the first reply that is not pending.
    status = pollDiagResults(port, handle, PollStyle::Single, nullptr, result);
    if (status != MX_OK) {
        std::printf("\nMXAPI ERROR %d getting Power-On-Self-Test diagnostic results.\n", status);
        return status;
    }
    const int ms = static_cast<int>(result.elapsedMs);
    // The test counts as passed only when the result is kResultSuccess and the error count is
    // zero.
    if (result.result != kResultSuccess)
        std::printf("\nPower-On-Self-Test Failed; Result = %s, time to execute = %d ms.\n", MapDiagStatus(result.result),
                    ms);
    else if (result.data.counts.errorCount != 0)
        std::printf("\nPower-On-Self-Test Failed; time to execute = %d ms.\n", ms);
    else
        std::printf("\nPower-On-Self-Test Succeeded; time to execute = %d ms.\n", ms);
    // Returns MX_OK whenever results were obtained, even for a failed test; a failure shows only
    // in the printed text.
    return MX_OK;
}
