// The text that names a certificate wherever one is shown, pinned or compared:
// "sha256:" and the SHA-256 of its DER form in lowercase hex. Header only, for the code
// that links OpenSSL (the agent, mxhost, the TLS module); the library itself does not.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace kestro::tls {

// Empty when there is no certificate or it cannot be hashed.
inline std::string fingerprint(const X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1 || len != 32)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text = "sha256:";
    for (unsigned int i = 0; i < len; ++i) {
        text += hex[md[i] >> 4];
        text += hex[md[i] & 15];
    }
    return text;
}

}  // namespace kestro::tls
