/*
 * Makes the agent's identity with OpenSSL. makeAgentIdentity generates an EC P-256 key, and
 * makeCertificate builds and self-signs an X.509 v3 certificate for it. Both are then rendered to
 * PEM in memory BIOs and written through mx::storage::replaceFile, key before certificate. Each
 * OpenSSL object is held by a unique_ptr alias that frees it on every return path. Failures go to
 * standard error through failed, which also empties OpenSSL's error queue.
 */
#include "mxhost/agentcert.h"

#include "lib/core/host.h"
#include "lib/core/storage.h"
#include "lib/remote/tls/fingerprint.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace mxhost {
namespace {

// Binds an OpenSSL free function into a deleter type, so each alias below releases its object with
// the matching call.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

constexpr long kValidDays = 3653;  // ten years, leap days included

// Writes why the crypto library failed, after our own words.
bool failed(const char* what)
{
    // Only the oldest queued error is reported. ERR_clear_error drops the rest so they cannot be
    // taken for the cause of a later failure.
    unsigned long e = ERR_get_error();
    char reason[256] = "unknown error";
    if (e != 0)
        ERR_error_string_n(e, reason, sizeof reason);
    std::fprintf(stderr, "mxhost: cannot make the agent's %s: %s\n", what, reason);
    ERR_clear_error();
    return false;
}

// The common name: at most 64 bytes (the limit of X.509), cut at a character boundary;
// a host without a name gets one.
std::string commonName(const std::string& hostName)
{
    std::string name = hostName.empty() ? std::string("mxagentd") : hostName;
    if (name.size() > 64) {
        size_t cut = 64;
        // Backs off over UTF-8 continuation bytes (10xxxxxx) so the cut never splits a character.
        // For example, a two-byte character starting at byte 63 has its second byte at 64, so cut
        // stops at 63 and 63 bytes are kept.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both the certificate itself, as it is self-signed.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

Cert makeCertificate(EVP_PKEY* key, const std::string& hostName)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    // A random positive serial of 127 bits: certificates made again for the same host
    // never share one.
    BigNum serial(BN_new());
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return nullptr;
    std::string cn = commonName(hostName);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Version value 2 means X.509 v3, which extensions require. Validity runs from now for
    // kValidDays days. The subject name holding the CN is reused as the issuer name. Signing comes
    // last, after every field and extension, because a later change would not be covered by the
    // signature.
    if (X509_set_version(cert.get(), 2) != 1 || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(kValidDays), 0, nullptr) ||
        X509_set_pubkey(cert.get(), key) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.data()),
                                   static_cast<int>(cn.size()), -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), name) != 1 ||
        !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

bool writeReplacing(const std::string& path, const char* data, size_t size, mode_t mode)
{
    if (mx::storage::replaceFile(path, std::string_view(data, size), mode))
        return true;
    std::fprintf(stderr, "mxhost: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

std::string makeAgentIdentity(const std::string& hostName)
{
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        failed("key");
        return {};
    }
    Cert cert = makeCertificate(key.get(), hostName);
    if (!cert) {
        failed("certificate");
        return {};
    }
    // The fingerprint is taken before anything is written. An empty one is treated as a failure
    // below, so no files are written without a fingerprint to return.
    std::string print = kestro::tls::fingerprint(cert.get());
    // The key's text goes through memory that is wiped when freed.
    Bio keyText(BIO_new(BIO_s_secmem()));
    Bio certText(BIO_new(BIO_s_mem()));
    if (!keyText || !certText || PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certText.get(), cert.get()) != 1 || print.empty()) {
        failed("files");
        return {};
    }
    char* keyData = nullptr;
    char* certData = nullptr;
    // BIO_get_mem_data points into each BIO's own memory without copying. The pointers stay valid
    // only while keyText and certText live, which covers both writes below.
    long keySize = BIO_get_mem_data(keyText.get(), &keyData);
    long certSize = BIO_get_mem_data(certText.get(), &certData);
    // The key first: until the certificate follows, an agent starting meanwhile finds
    // a pair that does not match and says so.
    if (keySize <= 0 || certSize <= 0 ||
        !writeReplacing(mx::agentKeyFile(), keyData, static_cast<size_t>(keySize), 0600) ||
        !writeReplacing(mx::agentCertFile(), certData, static_cast<size_t>(certSize), 0644))
        return {};
    return print;
}

}  // namespace mxhost
