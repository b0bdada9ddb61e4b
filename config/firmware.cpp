// Firmware download and adapter reset: download, reset.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "mgmt/call.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

using namespace kestro;

namespace {

// Longest firmware path accepted, in characters. Both download branches refuse a longer path with
// status 1 rather than shortening it.
constexpr size_t kMaxPath = 255;

// Whether a name change waits for a reboot: the refusal is printed and true returned.
bool wwnChangeWaitsForReboot(Port& port, const char* refusal)
{
    // The configured names are read only to learn the state; the WWPN and WWNN values themselves
    // are never looked at.
    MX_WWN wwpn{}, wwnn{};
    uint32_t state = 0;
    // A port that fails to open, or a failed name read, counts as no pending change, so the caller
    // goes on with its operation.
    if (port.open() != MX_OK ||
        MX_ReadWWN(port.proxy(), port.address(), MX_WWN_READ_CONFIGURED, &wwpn, &wwnn, &state) != MX_OK)
        return false;
    // Only the two reboot-pending states, volatile and nonvolatile, block the caller; any other
    // state returns false with nothing printed.
    if (state != MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT && state != MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT)
        return false;
    std::printf("\nWARNING: WWN Management detected a new name change that requires a sytem reboot.\n");
    std::printf("%s", refusal);
    return true;
}

void statusText(MX_STATUS status)
{
    char text[256] = {};
    // The buffer holds 256 bytes but only 255 are offered, so the last byte stays zero and the
    // text stays terminated. An empty text or a failed lookup falls back to the number, e.g.
    // "ERROR: <status>".
    if (MX_StatusString(status, text, 255) == MX_OK && text[0])
        std::printf("%s\n", text);
    else
        std::printf("\nERROR: <%d>\n", status);
}

// The outcome of MX_DownloadFirmwareA on an adapter of the extended rule.
MX_STATUS extendedResult(MX_STATUS s, bool rebootIsSuccess)
{
    std::printf("\n");
    switch (s) {
    case MX_OK: std::printf("\nDownload Complete.\n"); return s;
    case MX_ERR_FW_REBOOT_TO_ACTIVATE:
        std::printf("\nDownload Complete. Please reboot system to activate new firmware.\n");
        // With rebootIsSuccess set, a download that waits on a reboot is reported to the caller as
        // MX_OK. Otherwise the reboot status itself is returned, even though "Download Complete"
        // was printed.
        return rebootIsSuccess ? MX_OK : s;
    // This case returns before displayRMerror, so only the library's own text is shown.
    case MX_ERR_FW_STATUS_TEXT: statusText(s); return s;
    case MX_ERR_FW_BAD_SIGNATURE:
        std::printf("\nERROR: Download failed due to invalid firmware digital signature.");
        std::printf("\nPlease contact customer support for additional help.\n");
        // The signature cases break rather than return, so their message is followed by
        // displayRMerror below.
        break;
    case MX_ERR_FW_NO_SIGNATURE:
        std::printf("\nERROR: Download failed due to missing digital signature in firmware file.");
        std::printf("\nPlease contact customer support for additional help.\n");
        break;
    default: std::printf("\nERROR: MX_DownloadFirmware: status=%d\n", s); break;
    }
    displayRMerror(s);
    return s;
}

MX_STATUS plainResult(MX_STATUS s)
{
    if (s == MX_OK) {
        std::printf("\n");
        std::printf("\nDownload Complete.\n");
        return s;
    }
    // The switch has no case for MX_ERR_FW_BAD_SIGNATURE, so that status prints the generic
    // "status=%d" line first and then the warning after displayRMerror.
    switch (s) {
    case MX_ERR_FW_MAILBOX_TIMEOUT: std::printf("\nERROR: MX_DownloadFirmware: Mailbox timed out.\n"); break;
    case MX_ERR_FW_MAILBOX_BUSY: std::printf("\nERROR: MX_DownloadFirmware: Mailbox busy; retry.\n"); break;
    case MX_ERR_FW_MAILBOX_FAILED:
        std::printf("\nERROR: MX_DownloadFirmware: Mailbox failed; Internal Driver Error.\n");
        break;
    default: std::printf("\nERROR: MX_DownloadFirmware: status=%d\n", s); break;
    }
    displayRMerror(s);
    if (s == MX_ERR_FW_BAD_SIGNATURE)
        std::printf("\nPlease verify the firmware image and try again. If the adapter port is reset or system "
                    "rebooted, the adapter port will be unusable.\n");
    return s;
}

}  // namespace

KESTRO_HANDLER(KESTRO_DownloadFW)
{
    // argv[0] is the adapter as typed and argv[1] the firmware path; fewer than two arguments
    // prints the help text and returns -1.
    if (!record || record->argc < 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_DOWNLOAD);
        return -1;
    }
    const char* path = record->argv[1];
    std::printf("\nDownloading %s to hba %s\n\n", path, record->argv[0]);
    Port port(record->address);
    if (port.open() != MX_OK)
        return port.open(Failure{nullptr});
    // Checked before the file is touched or any feature is read, so a pending name change stops
    // the download with status 5.
    if (wwnChangeWaitsForReboot(port, "Please reboot the system. Firmware Download is not allowed at this time.\n\n"))
        return 5;  // a refused download is no success
    uint32_t value = 0;
    MX_STATUS status = port.feature(MX_FEATURE_DOWNLOAD_REBOOT_OK, value);
    // Only a hidden instance ends the command here; any other failure of the feature read just
    // leaves rebootIsSuccess false.
    if (status == MX_ERR_INSTANCE_HIDDEN) {
        displayRMerror(status);
        return status;
    }
    // Example: the feature reads MX_OK with value 1, so both flags are true and a
    // reboot-to-activate result becomes MX_OK. With value 0 but EXTENDED_1 present, extended is
    // true and the reboot status is returned unchanged.
    const bool rebootIsSuccess = status == MX_OK && value == 1;
    const bool extended = rebootIsSuccess || port.hasFeature(MX_FEATURE_DOWNLOAD_EXTENDED_1) ||
                          port.hasFeature(MX_FEATURE_DOWNLOAD_EXTENDED_2);
    // Without direct download, the file is checked with stat, then imported, verified and sent, in
    // that order, before the download call. Each failed step ends the command with its own status.
    if (!port.hasFeature(MX_FEATURE_DOWNLOAD_DIRECT)) {
        // A longer path is refused rather than cut: a cut path can name another file.
        struct stat st;
        if (std::string(path).size() > kMaxPath || ::stat(path, &st) != 0) {
            // errno is consulted only when stat actually ran, that is, when the length is within
            // the limit. ENOENT prints "not found"; other errors and overlong paths print "Can't
            // stat".
            if (std::string(path).size() <= kMaxPath && errno == ENOENT)
                std::printf("\nERROR: Firmware file \"%s\" not found\n", path);
            else
                std::printf("\nERROR: Can't stat firmware file \"%s\"\n", path);
            return 1;
        }
        status = MX_ImportHBAFileA(path);
        if (status != MX_OK) {
            std::printf("\nERROR: MX_ImportHBAFile: status=%d\n", status);
            displayRMerror(status);
            return status;
        }
        status = MX_VerifyFirmwareA(port.proxy(), port.address(), path);
        if (status != MX_OK) {
            displayRMerror(status);
            return status;
        }
        status = MX_SendHBAFileA(port.proxy(), port.address(), path);
        if (status != MX_OK) {
            std::printf("\nERROR: MX_SendHBAFile: status=%d\n", status);
            displayRMerror(status);
            return status;
        }
    } else if (std::string(path).size() > kMaxPath) {
        std::printf("\nERROR: Can't stat firmware file \"%s\"\n", path);
        return 1;
    }
    status = MX_DownloadFirmwareA(port.proxy(), port.address(), path, 0);
    // The extended reading applies when the reboot flag or either extended feature is present;
    // every other adapter gets the mailbox messages.
    return extended ? extendedResult(status, rebootIsSuccess) : plainResult(status);
}

KESTRO_HANDLER(KESTRO_ResetHBA)
{
    // A missing record or adapter argument returns 4 without printing the usage.
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nReset HBA %s\n\n", record->argv[0]);
    Port port(record->address);
    if (port.open() != MX_OK)
        return port.open(Failure{nullptr});
    if (wwnChangeWaitsForReboot(port, "Please reboot the system. Reset is not allowed at this time.\n\n"))
        return 5;  // a refused reset is no success
    MX_STATUS status = MX_ResetHBA(port.proxy(), port.address());
    // After a successful reset, an attribute read that reports MX_ERR_RESET_NOT_DONE turns the
    // success into a failure. Any other read result, and a block that fails to allocate, count as
    // success.
    if (status == MX_OK) {
        AttrBlock block(kHbaAttributes);
        if (!block)
            return 0;
        status = port.fill(block);
        if (status != MX_ERR_RESET_NOT_DONE)
            return 0;
    }
    // Reached with either the reset's own failure status or MX_ERR_RESET_NOT_DONE from the
    // attribute read.
    std::printf("\nERROR: MX_ResetHBA call failed (%d)\n", status);
    displayRMerror(status);
    return status;
}
