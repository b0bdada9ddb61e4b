// The C interface of the TLS module (kestro-tls.so), the library's encrypted transport
// to agents. The module holds everything that needs OpenSSL, so that a program loads
// OpenSSL only when it first speaks TLS (tlsclient.h loads the module on first use).
//
// The module speaks TLS 1.2 or newer as a client over a connected TCP socket and gives
// the SHA-256 fingerprint of the agent's certificate ("sha256:<64 lowercase hex>", of the
// DER leaf certificate); the caller compares it with the pin before it sends anything.
// Every call has a deadline in milliseconds; a call that runs out of time leaves the
// connection unusable (the caller closes it).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Version of this interface; the loader refuses a module of another version.
#define KESTRO_TLS_ABI 1
// Room for "sha256:" and 64 hex digits, with the terminating NUL.
#define KESTRO_TLS_FINGERPRINT_SIZE 72

// Results of the calls.
enum {
    KESTRO_TLS_OK = 0,
    KESTRO_TLS_CLOSED = 1,   // the peer closed the connection (cleanly or not)
    KESTRO_TLS_TIMEOUT = 2,  // the deadline passed
    KESTRO_TLS_ERROR = 3     // any other failure (handshake refused, not TLS, ...)
};

typedef struct kestro_tls kestro_tls;

// KESTRO_TLS_ABI of the module.
typedef int (*kestro_tls_abi_fn)(void);
// Runs the client handshake on `fd`, a connected TCP socket that is the module's from
// this call on (closed by kestro_tls_close, or here when the handshake fails). On
// KESTRO_TLS_OK, *tls is the connection and `fingerprint` the agent's certificate's; on
// a failure, `error` (errorSize bytes, may be 0) says why.
typedef int (*kestro_tls_open_fn)(int fd, int timeoutMs, kestro_tls** tls, char* fingerprint, char* error,
                                  size_t errorSize);
// Sends all `size` bytes.
typedef int (*kestro_tls_write_fn)(kestro_tls* tls, const void* data, size_t size, int timeoutMs);
// Receives at least one and at most `size` bytes; *got says how many.
typedef int (*kestro_tls_read_fn)(kestro_tls* tls, void* buffer, size_t size, size_t* got, int timeoutMs);
// Ends the connection (a close alert is sent when the socket takes it at once) and frees it.
typedef void (*kestro_tls_close_fn)(kestro_tls* tls);

#ifdef __cplusplus
}
#endif
