// Named global locks, shared by every process that uses this host directory.
#include "lib/core/host.h"
#include "lib/core/ops.h"
#include "mgmt/mx_core.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern "C" MX_STATUS MX_OpenGlobalLock(const char* name, MX_LOCKHANDLE* handle)
{
    if (!name || !*name || !handle)
        return MX_ERR_INVALID_ARG;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '.')
            return MX_ERR_INVALID_ARG;  // a lock name never reaches outside the lock folder
    return mx::guard([&]() -> int {
        // The descriptor is the caller's handle from here on (MX_CloseGlobalLock).
        mx::UniqueFd fd = mx::openLockFile(name);
        if (!fd)
            return MX_ERR_GENERIC;
        *handle = fd.release();
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetGlobalLock(MX_LOCKHANDLE handle)
{
    // Wait up to 30 seconds for the holder to finish; an interrupt ends the wait.
    switch (mx::waitForFileLock(handle, 30000)) {
    case 0: return MX_OK;
    case MX_ERR_INTERRUPTED: return MX_ERR_INTERRUPTED;
    default: return MX_ERR_GENERIC;
    }
}

extern "C" MX_STATUS MX_ReleaseGlobalLock(MX_LOCKHANDLE handle)
{
    return ::flock(handle, LOCK_UN) == 0 ? MX_OK : MX_ERR_GENERIC;
}

extern "C" MX_STATUS MX_CloseGlobalLock(MX_LOCKHANDLE handle)
{
    return ::close(handle) == 0 ? MX_OK : MX_ERR_GENERIC;
}
