/*
 * Loads OpenSSL's default and legacy providers and fetches SHA1, SHA256 and RC4 from them on first
 * use, then hands every caller the same set.
 */
#include "BenchOpenSsl.h"

#include <openssl/provider.h>

#include "BenchRatio.h"

const BenchSsl& BenchOpenSsl() {
    // A failed check throws out of this initialiser, leaving s_ssl unset, so the next call tries
    // again.
    static const BenchSsl s_ssl = [] {
        BenchSsl ssl{};
        ssl.base = OSSL_PROVIDER_load(nullptr, "default");
        BenchCheck(ssl.base != nullptr, "OpenSSL default provider");
        ssl.legacy = OSSL_PROVIDER_load(nullptr, "legacy");  // RC4
        BenchCheck(ssl.legacy != nullptr, "OpenSSL legacy provider");
        ssl.sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        ssl.sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        ssl.rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        BenchCheck(ssl.sha1 && ssl.sha256 && ssl.rc4, "OpenSSL fetch of SHA1, SHA256, RC4");
        return ssl;
    }();
    return s_ssl;
}
