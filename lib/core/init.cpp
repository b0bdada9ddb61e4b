// Library lifetime, host facts and secure management.
#include "lib/core/diag.h"
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "mgmt/mx_core.h"

#include <crypt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

using mx::json;

// Compares two hashes in time that does not depend on where they differ.
static bool sameText(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    unsigned char diff = a.size() == n ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

extern "C" MX_STATUS MX_InitLib(void)
{
    return mx::guard([]() -> int {
        if (int failed = mx::injectedFailure("MX_InitLib", nullptr))
            return failed;
        const json& f = mx::facts();
        if (f.empty()) {
            // A missing host is named on standard error: the program's own message only
            // says that initialization failed.
            const std::string file = mx::factsFile();
            if (access(file.c_str(), F_OK) != 0) {
                std::string text = file + ": " + std::strerror(errno) +
                                   " (no host there; MX_HOST_DIR names a host directory made by mxhost create)";
                mx::reportUnreadable(text.c_str());
            }
            return MX_ERR_MODEL;
        }
        if (getuid() != 0 && !mx::secureManagementEnabled() && !f.value("virtualMachine", false))
            return MX_ERR_NOT_ROOT;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_ExitLib(void) { return MX_OK; }

extern "C" MX_STATUS MX_RefreshHostView(void)
{
    return mx::guard([] {
        mx::refreshIfChanged();
        return static_cast<int>(MX_OK);
    });
}
// The security library holds the storage-encryption calls; nothing to load here.
extern "C" MX_STATUS MX_LoadVdnSecLibrary(void) { return MX_OK; }
extern "C" MX_STATUS MX_CloseVdnSecLibrary(void) { return MX_OK; }

extern "C" uint8_t MX_RunningInVM(void)
{
    return mx::guardOr<uint8_t>(0, [] { return static_cast<uint8_t>(mx::facts().value("virtualMachine", false) ? 1 : 0); });
}

extern "C" MX_STATUS MX_GetSecureMgmtConfig(uint32_t* configured)
{
    if (!configured)
        return MX_ERR_INVALID_ARG;
    *configured = 0;
    return mx::guard([&]() -> int {
        if (int failed = mx::injectedFailure("MX_GetSecureMgmtConfig", nullptr))
            return failed;
        *configured = mx::secureManagementEnabled() ? 1 : 0;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_AuthenticateUser(const char* user, const char* password, uint32_t* groupType)
{
    if (!user || !password || !groupType)
        return MX_ERR_INVALID_ARG;
    *groupType = 0;
    return mx::guard([&]() -> int {
        if (int failed = mx::injectedFailure("MX_AuthenticateUser", nullptr))
            return failed;
        const json& f = mx::facts();
        auto s = f.find("secureManagement");
        if (s == f.end() || !s->is_object())
            return MX_ERR_AUTH_FAILED;
        auto users = s->find("users");
        if (users == s->end() || !users->is_array())
            return MX_ERR_AUTH_FAILED;
        // A name that is not a user costs the same hash as one that is, so that the time of
        // an answer (the agent answers clients of other hosts) does not tell which names
        // exist.
        auto refuseAfterHashing = [&]() -> int {
            struct crypt_data data;
            std::memset(&data, 0, sizeof data);
            (void)crypt_r(password, "$6$kestro.no.user$", &data);
            return MX_ERR_AUTH_FAILED;
        };
        for (const json& u : *users) {
            if (u.value("name", std::string()) != user)
                continue;
            std::string stored = u.value("passwordHash", std::string());
            if (stored.empty())
                return refuseAfterHashing();
            struct crypt_data data;
            std::memset(&data, 0, sizeof data);
            const char* hashed = crypt_r(password, stored.c_str(), &data);
            if (!hashed || hashed[0] == '*' || !sameText(stored, hashed))
                return MX_ERR_AUTH_FAILED;
            *groupType = u.value("group", 0u);
            return MX_OK;
        }
        return refuseAfterHashing();
    });
}
