// Texts of the library's statuses.
#include "mgmt/mx_core.h"

#include <cstdio>
#include <cstring>

namespace {

struct StatusText {
    MX_STATUS status;
    const char* text;
};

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
    {9, "Driver feature list not available"},
    {29, "Adapter list may be incomplete"},
    {32, "Port list may be incomplete"},
    {MX_ERR_NOT_ROOT, "Must be root to run in unsecure mode"},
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
    {MX_ERR_NOT_PERMITTED, "Operation not permitted with the provided credentials"},
    {MX_ERR_INSTANCE_HIDDEN, "Adapter instance not manageable"},
    {MX_ERR_LIST_TOO_SMALL, "List too small"},
    {MX_ERR_NO_MEMORY, "Unable to allocate memory"},
    {MX_ERR_MODE_NOT_SET, "Operating mode not set"},
    {MX_ERR_SECURE_SETTINGS, "Unable to read secure management settings"},
    {MX_ERR_HBAAPI_INIT, "HBA API initialization failed"},
    {MX_ERR_PARAM_NOT_APPLIED, "Driver parameter not applicable to this adapter"},
    {248, "Boot parameter cannot be changed on this adapter"},
    {MX_ERR_FUNCTION_NOT_SUPPORTED, "Not supported for this function type"},
    {252, "Link speed change pending"},
    {254, "Link speed change not confirmed"},
    {MX_ERR_HOST_NOT_FOUND, "Host not found"},
    {MX_ERR_AGENT_NOT_RUNNING, "Management agent not running on host"},
    {MX_ERR_AGENT_NO_ANSWER, "No answer from management agent"},
    {MX_ERR_MODEL, "Host model missing or unreadable"},
    {MX_ERR_READ_ONLY_HOST, "Host is served read-only"},
    {MX_ERR_SECRET_STORE, "Secret store unreadable or not private"},
};

}  // namespace

extern "C" MX_STATUS MX_StatusString(MX_STATUS status, char* buf, int size)
{
    if (!buf || size <= 0)
        return MX_ERR_INVALID_ARG;
    const char* text = nullptr;
    for (const StatusText& t : kTexts)
        if (t.status == status) {
            text = t.text;
            break;
        }
    if (text)
        std::snprintf(buf, static_cast<size_t>(size), "%s", text);
    else
        std::snprintf(buf, static_cast<size_t>(size), "Unknown status %d", status);
    return MX_OK;
}
