// OpenSSL as a benchmark reference: its providers are loaded once for the whole run and
// never unloaded (loading the legacy provider for RC4 turns off the implicit default
// one, so both are loaded together).
#pragma once

#include <openssl/evp.h>

struct BenchSsl {
    OSSL_PROVIDER* base;
    OSSL_PROVIDER* legacy;
    EVP_MD* sha1;
    EVP_MD* sha256;
    EVP_CIPHER* rc4;
};

// The loaded providers and fetched algorithms; ends the program when one is missing.
const BenchSsl& BenchOpenSsl();
