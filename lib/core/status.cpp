// Texts of the library's statuses, and what the library tells beyond them.
#include "lib/core/diag.h"
#include "mgmt/mx_cna.h"
#include "mgmt/mx_core.h"
#include "mgmt/mxapi.h"
#include "mgmt/mx_iscsi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// The last errno value given to noteWriteFailure, or 0 when none was given. MX_StatusString
// appends its text to the MX_ERR_MODEL_WRITE message. It is atomic, so a store and a load on
// different threads do not race.
std::atomic<int> gLastWriteError{0};

// Pairs a status with its fixed message.
struct StatusText {
    MX_STATUS status;
    const char* text;
};

// Searched row by row by MX_StatusString, so the first row with a matching status wins: if a
// status appears twice, only its first text is ever shown. The rows are not in numeric order, and
// several use bare numbers beside the named constants. Different statuses may share a text, as 15,
// 212 and 253 do with "No cable to the switch". A status absent from every row prints as "Unknown
// status N".
const StatusText kTexts[] = {
    {MX_OK, "Success"},
    {MX_ERR_GENERIC, "General failure"},
    {MX_ERR_NOT_SUPPORTED, "Operation not supported by this adapter or driver"},
    {3, "Adapter is busy"},
    {MX_ERR_INVALID_ARG, "Invalid argument"},
    {MX_ERR_NO_SUCH_ADAPTER, "Adapter not found"},
    {MX_ERR_ATTR_NOT_FOUND, "Attribute not available"},
    {MX_ERR_BUFFER_TOO_SMALL, "Buffer too small"},
    {8, "Out of memory"},
    {13, "No transceiver installed"},
    {14, "Not supported by the firmware"},
    {15, "No cable to the switch"},
    {16, "Not supported by the transceiver"},
    {21, "Invalid command line argument"},
    {9, "Driver feature list not available"},
    {29, "Adapter list may be incomplete"},
    {32, "Port list may be incomplete"},
    {60, "Diagnostic test still running"},
    {61, "No diagnostic test with this handle"},
    {63, "Diagnostics not available"},
    {64, "Another diagnostic test is running"},
    {MX_ERR_NOT_ROOT, "Must be root to run in unsecure mode"},
    {MX_ERR_ISCSI_ENTRY_EXISTS, "Entry already exists"},
    {MX_ERR_ISCSI_NO_SUCH_ENTRY, "No such entry"},
    {MX_ERR_ISCSI_UNREACHABLE, "Destination unreachable"},
    {MX_ERR_ISCSI_TABLE_FULL, "Table full"},
    {MX_ERR_ISCSI_DHCP_FAILED, "No answer from a DHCP server"},
    {MX_ERR_ISCSI_ADDED_LOGIN_FAILED, "Target added; its login failed"},
    {MX_ERR_ISCSI_NO_SUCH_TARGET, "No such iSCSI target"},
    {MX_ERR_ISCSI_DIGEST_REFUSED, "Digest not accepted by the portal"},
    {MX_ERR_ISCSI_LOGIN_AUTH, "Login refused: authentication failed"},
    {MX_ERR_ISCSI_LOGIN_FAILED, "Login refused by the target"},
    {MX_ERR_ISCSI_NO_SUCH_SESSION, "No such iSCSI session"},
    {MX_ERR_ISCSI_NO_SUCH_PORTAL, "No such send-target portal"},
    {MX_ERR_ISCSI_NO_INITIATOR_NAME, "iSCSI initiator name not set"},
    {MX_ERR_ISCSI_DISCOVERY_FAILED, "Target discovery failed"},
    {MX_ERR_ISCSI_BOOT_SESSION, "Boot session cannot be logged out"},
    {92, "WWN management not available"},
    {89, "WWN operation not supported"},
    {91, "Duplicate world wide name"},
    {97, "WWN operation in progress"},
    {148, "Mailbox failed; internal driver error"},
    {149, "Mailbox timed out"},
    {169, "Firmware download refused by the adapter"},
    {203, "Invalid firmware digital signature"},
    {209, "Firmware file has no digital signature"},
    {247, "Reboot required to activate new firmware"},
    {260, "Not a firmware image"},
    {261, "Firmware image truncated"},
    {262, "Firmware image checksum mismatch"},
    {263, "Firmware image does not fit this adapter model"},
    {264, "Firmware image too large"},
    {70, "Authentication configuration or password not found"},
    {71, "Password check failed"},
    {72, "Fabric switch or target not found"},
    {80, "Authentication not enabled in the driver parameters"},
    {84, "Local and remote passwords are the same"},
    {85, "Not supported by the device driver"},
    {95, "Link down"},
    {122, "Supported for local adapters only"},
    {MX_ERR_PARAM_UNKNOWN, "Unknown driver parameter"},
    {MX_ERR_PARAM_RANGE, "Driver parameter value out of range"},
    {MX_ERR_BAD_TOPOLOGY, "Invalid topology value"},
    {165, "Invalid user name or password length"},
    {MX_ERR_AUTH_FAILED, "User name or password not accepted"},
    {MX_ERR_FILE_READ, "File read error"},
    {MX_ERR_FILE_OPEN, "File open error"},
    {188, "Attribute not reported by the adapter"},
    {MX_ERR_NOT_PERMITTED, "Operation not permitted with the provided credentials"},
    {MX_ERR_INSTANCE_HIDDEN, "Adapter instance not manageable"},
    {MX_ERR_LIST_TOO_SMALL, "List too small"},
    {MX_ERR_NO_MEMORY, "Unable to allocate memory"},
    {MX_ERR_MODE_NOT_SET, "Operating mode not set"},
    {MX_ERR_SECURE_SETTINGS, "Unable to read secure management settings"},
    {MX_ERR_HBAAPI_INIT, "HBA API initialization failed"},
    {204, "Not supported by the switch"},
    {MX_ERR_PARAM_NOT_APPLIED, "Driver parameter not applicable to this adapter"},
    {MX_ERR_DCB_HOST_MANAGED, "DCB of this port is managed by the host's DCB software"},
    {MX_ERR_DCB_BANDWIDTH_SUM, "Priority group bandwidths must add up to 100 percent"},
    {MX_ERR_DCB_PRIORITY_TWICE, "A priority is in more than one priority group"},
    {MX_ERR_DCB_PRIORITY_UNASSIGNED, "A priority is in no priority group"},
    {212, "No cable to the switch"},
    // One status for what this adapter or port does not allow or offer now: a boot
    // parameter it locks, FIP information it cannot give, a D_Port test it cannot run.
    {248, "Not available on this adapter or port"},
    {MX_ERR_FUNCTION_NOT_SUPPORTED, "Not supported for this function type"},
    {252, "Link speed change pending"},
    {253, "No cable to the switch"},
    {254, "Link speed change not confirmed"},
    {MX_ERR_HOST_NOT_FOUND, "Host not found"},
    {MX_ERR_AGENT_NOT_RUNNING, "Management agent not running on host"},
    {MX_ERR_AGENT_NO_ANSWER, "No answer from management agent"},
    {MX_ERR_MODEL, "Host model missing or unreadable"},
    {MX_ERR_READ_ONLY_HOST, "Host is served read-only"},
    {MX_ERR_MODEL_WRITE, "Host model could not be written"},
    {MX_ERR_MODEL_BUSY, "Host model locked by another process; gave up waiting"},
    {MX_ERR_INTERRUPTED, "Interrupted while waiting for the host model lock"},
    {710, "Multichannel cannot be enabled on ports running below 10Gb/s"},
    {711, "Channel bandwidths out of range or not adding up to 0 or 100"},
    {712, "Channel LPVIDs out of range or not unique on the port"},
    {713, "Port speed not supported by this port"},
    {221, "A function of the port has boot code enabled"},
    {223, "Not available while multichannel is configured"},
    // Targets and LUNs, bindings, masking, virtual ports and machines.
    {MX_BIND_DUPLICATE, "Binding settings already used by another target"},
    {MX_ERR_VPORT_NOT_SUPPORTED, "Virtual ports not supported on this adapter or host"},
    {MX_ERR_NO_SUCH_TARGET, "Target not found"},
    {MX_ERR_NO_SUCH_LUN, "LUN not found"},
    {MX_ERR_SCSI_CHECK_CONDITION, "SCSI check condition"},
    {MX_BIND_PENDING_ABSENT, "Binding configured; target not logged in, active after reboot"},
    {MX_BIND_PENDING_MAPPED, "Binding configured; target mapped at another SCSI ID, active after reboot"},
    {MX_BIND_TARGET_MAPPED, "Target is mapped at another SCSI ID"},
    {MX_BIND_NOT_FOUND, "Persistent binding not found"},
    {MX_ERR_PRIOLANE_MASKED, "Priolane cannot be enabled for a masked LUN"},
    {MX_ERR_NO_SUCH_VPORT, "Virtual port not found"},
    {MX_ERR_NO_SUCH_VM, "Virtual machine not found"},
    {MX_ERR_VPORT_FABRIC, "Virtual port fabric login failed"},
    {MX_ERR_WWN_GENERATOR_RESET, "WWN generator reset; no virtual port created"},
    {MX_ERR_INVALID_WWN, "Invalid world wide name"},
    {MX_ERR_VPORT_WWN_IN_USE, "World wide name already in use on this host"},
    {MX_ERR_SECRET_STORE, "Secret store unreadable or not private"},
    {MX_ERR_AGENT_TLS_REQUIRED, "Agent accepts only encrypted connections"},
    {MX_ERR_AGENT_CERT_CHANGED, "Agent certificate differs from the pinned one"},
    {MX_ERR_AGENT_CERT_UNKNOWN, "Agent certificate not pinned; add the host first"},
    {MX_ERR_AGENT_TLS_FAILED, "Encrypted connection to the agent failed"},
    {MX_ERR_AGENT_NOT_GENUINE, "Local agent not run by the host owner"},
};

}  // namespace

namespace mx {

// Prints each distinct text to standard error at most once for the life of the process. The record
// of texts already printed is shared by all callers and guarded by a mutex, so two threads that
// report the same text at the same moment print it only once.
void reportUnreadable(const char* text)
{
    // Function-local statics are built on first use, and the language makes that initialization
    // happen once even under concurrent calls.
    static std::mutex lock;
    static std::set<std::string> told;
    // Taking the lock can throw std::system_error, and copying the text into the set can throw
    // std::bad_alloc. In either case the text is printed without being recorded, so it may be
    // printed again later.
    try {
        std::lock_guard<std::mutex> guard(lock);
        // insert's second member is false when the text is already in the set: the same text
        // reported twice prints once.
        if (!told.insert(text).second)
            return;
    } catch (...) {
        // Short of memory: tell it anyway.
    }
    // The message goes out after the lock is released, so a slow standard error does not hold up
    // other reporters.
    std::fprintf(stderr, "mxapi: %s\n", text);
}

// Keeps only the latest error. Every later MX_ERR_MODEL_WRITE text shows that reason until another
// call overwrites it, and passing 0 removes the reason.
void noteWriteFailure(int error) { gLastWriteError = error; }

}  // namespace mx

// Fills buf with the message for status, cut by snprintf to size-1 characters plus the terminator.
// It returns MX_OK for known and unknown statuses alike.
extern "C" MX_STATUS MX_StatusString(MX_STATUS status, char* buf, int size)
{
    // A null buffer or a size of zero or less is refused before anything is written.
    if (!buf || size <= 0)
        return MX_ERR_INVALID_ARG;
    const char* text = nullptr;
    for (const StatusText& t : kTexts)
        if (t.status == status) {
            text = t.text;
            break;
        }
    // The atomic is read once, so the test and the formatting below see the same value.
    int writeError = gLastWriteError;
    // The reason is added only for MX_ERR_MODEL_WRITE, and only when an error has been noted;
    // every other status prints its bare text.
    if (text && status == MX_ERR_MODEL_WRITE && writeError != 0) {
        char reason[128];
        // This form of strerror_r returns a pointer, which may point to reason or to a static
        // string, so its result is used rather than reason itself.
        const char* why = strerror_r(writeError, reason, sizeof reason);
        // With ENOSPC noted, the message reads "Host model could not be written: No space left on
        // device".
        std::snprintf(buf, static_cast<size_t>(size), "%s: %s", text, why);
    } else if (text)
        std::snprintf(buf, static_cast<size_t>(size), "%s", text);
    else
        std::snprintf(buf, static_cast<size_t>(size), "Unknown status %d", status);
    return MX_OK;
}
