// Built once per variant (see paths.h); the variant is chosen by the definitions:
// KESTRO_BUILD_HOST_DIR, KESTRO_BUILD_HOSTMODELS_DIR and KESTRO_BUILD_TLS_MODULE for the
// build tree, KESTRO_HOSTMODELS_FROM_BIN and KESTRO_TLS_MODULE_FROM_BIN (the templates
// folder and the TLS module relative to the executable's own folder) for an installed
// binary, so that a package unpacked anywhere finds them.
#include "paths/paths.h"

#include <unistd.h>

#include <climits>

namespace kestro::paths {

#if !defined(KESTRO_BUILD_HOSTMODELS_DIR) || !defined(KESTRO_BUILD_TLS_MODULE)
namespace {

// `relative` to the folder of the running executable; `fallback` when that folder
// cannot be known.
std::string besideExecutable(const char* relative, const char* fallback)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return fallback;
    std::string exe(self, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/')) + "/" + relative;
}

}  // namespace
#endif

const char* defaultHostDir()
{
#ifdef KESTRO_BUILD_HOST_DIR
    return KESTRO_BUILD_HOST_DIR;
#else
    return "/";
#endif
}

std::string hostModelsDir()
{
#ifdef KESTRO_BUILD_HOSTMODELS_DIR
    return KESTRO_BUILD_HOSTMODELS_DIR;
#else
    return besideExecutable(KESTRO_HOSTMODELS_FROM_BIN, KESTRO_HOSTMODELS_FULL_DIR);
#endif
}

std::string tlsModulePath()
{
#ifdef KESTRO_BUILD_TLS_MODULE
    return KESTRO_BUILD_TLS_MODULE;
#else
    return besideExecutable(KESTRO_TLS_MODULE_FROM_BIN, KESTRO_TLS_MODULE_FULL_PATH);
#endif
}

const char* version() { return KESTRO_VERSION; }

}  // namespace kestro::paths
