// The TLS module (tls.h), loaded when the library first needs it.
#pragma once

#include "lib/remote/tls.h"

namespace mx::remote {

struct TlsModule {
    kestro_tls_open_fn open;
    kestro_tls_write_fn write;
    kestro_tls_read_fn read;
    kestro_tls_close_fn close;
};

// The module, loaded on the first call; nullptr when it cannot be loaded (one line on
// standard error names its path and why, the first time).
const TlsModule* tlsModule();

}  // namespace mx::remote
