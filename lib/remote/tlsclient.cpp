/*
 * Loads the TLS module once per process through dlopen and checks its interface version before
 * handing out its four entry points. A failed load is remembered, so later calls return nullptr
 * without retrying or printing again.
 */
#include "lib/remote/tlsclient.h"

#include "paths/paths.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace mx::remote {

const TlsModule* tlsModule()
{
    static std::once_flag once;
    static TlsModule module{};
    static bool loaded = false;
    // call_once makes concurrent first callers wait for a single load; loaded is set only after
    // every symbol is found and the version matches, so a partly filled module is never returned.
    std::call_once(once, [] {
        std::string path = kestro::paths::tlsModulePath();
        // Never unloaded: connections may be open until the process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            std::fprintf(stderr, "kestro: cannot load the TLS module %s: %s\n", path.c_str(), why ? why : "unknown error");
            return;
        }
        auto abi = reinterpret_cast<kestro_tls_abi_fn>(dlsym(handle, "kestro_tls_abi"));
        module.open = reinterpret_cast<kestro_tls_open_fn>(dlsym(handle, "kestro_tls_open"));
        module.write = reinterpret_cast<kestro_tls_write_fn>(dlsym(handle, "kestro_tls_write"));
        module.read = reinterpret_cast<kestro_tls_read_fn>(dlsym(handle, "kestro_tls_read"));
        module.close = reinterpret_cast<kestro_tls_close_fn>(dlsym(handle, "kestro_tls_close"));
        if (!abi || abi() != KESTRO_TLS_ABI || !module.open || !module.write || !module.read || !module.close) {
            std::fprintf(stderr, "kestro: cannot load the TLS module %s: not a module of this version\n", path.c_str());
            return;
        }
        loaded = true;
    });
    return loaded ? &module : nullptr;
}

}  // namespace mx::remote
