// Digest, cipher and modular-power throughput next to OpenSSL and GMP.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/BigNum.h"

namespace {

std::vector<uint8_t> Message(size_t bytes) {
    std::vector<uint8_t> m(bytes);
    for (size_t i = 0; i < bytes; ++i)
        m[i] = uint8_t(i * 131 + 7);
    return m;
}

void BM_Hash(benchmark::State& state, uint32_t algorithm) {
    const std::vector<uint8_t> m = Message(size_t(state.range(0)));
    uint8_t digest[32];
    for (auto _ : state) {
        CptHashBuffer(algorithm, digest, uint32_t(m.size()), m.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslHash(benchmark::State& state, const EVP_MD* md) {
    const std::vector<uint8_t> m = Message(size_t(state.range(0)));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(m.data(), m.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Sha1(benchmark::State& state) { BM_Hash(state, CPT_ALGORITHM_SHA1); }
void BM_Sha256(benchmark::State& state) { BM_Hash(state, CPT_ALGORITHM_SHA256); }
void BM_OpenSslSha1(benchmark::State& state) { BM_OpenSslHash(state, EVP_sha1()); }
void BM_OpenSslSha256(benchmark::State& state) { BM_OpenSslHash(state, EVP_sha256()); }
BENCHMARK(BM_Sha1)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_OpenSslSha1)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_Sha256)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_OpenSslSha256)->Arg(64)->Arg(64 << 10);

const uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

void BM_Rc4(benchmark::State& state) {
    const std::vector<uint8_t> m = Message(size_t(state.range(0)));
    HCryptKey key = CptKeyCreate(CPT_ALGORITHM_RC4, sizeof(kKey), kKey);
    TArray<uint8_t> out;
    for (auto _ : state) {
        CptKeyProcess(key, &out, uint32_t(m.size()), m.data());
        benchmark::DoNotOptimize(out.Ptr());
    }
    HandleClose(key);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslRc4(benchmark::State& state) {
    // RC4 lives in OpenSSL's legacy provider.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!rc4) {
        state.SkipWithError("OpenSSL has no RC4 here");
    } else {
        const std::vector<uint8_t> m = Message(size_t(state.range(0)));
        std::vector<uint8_t> out(m.size());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, sizeof(kKey));
        EVP_EncryptInit_ex2(ctx, nullptr, kKey, nullptr, nullptr);
        int length = 0;
        for (auto _ : state) {
            EVP_EncryptUpdate(ctx, out.data(), &length, m.data(), int(m.size()));
            benchmark::DoNotOptimize(out.data());
        }
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(rc4);
        state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    }
    if (base)
        OSSL_PROVIDER_unload(base);
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
}
BENCHMARK(BM_Rc4)->Arg(64 << 10);
BENCHMARK(BM_OpenSslRc4)->Arg(64 << 10);

// Operands of bits bits from a fixed pattern; the modulus is odd with its top bit set.
std::vector<uint8_t> Operand(uint32_t bits, uint8_t salt) {
    std::vector<uint8_t> v(bits / 8);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t(i * 37 + salt * 11 + 1);
    return v;
}

void BM_PowMod(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    std::vector<uint8_t> m = Operand(bits, 1), b = Operand(bits, 2), e = Operand(bits, 3);
    m.front() |= 1;
    m.back() |= 0x80;
    CBigNum modulus(uint32_t(m.size()), m.data()), base(uint32_t(b.size()), b.data());
    CBigNum exponent(uint32_t(e.size()), e.data()), result;
    for (auto _ : state) {
        BigNumPowMod(&result, base, exponent, modulus);
        benchmark::DoNotOptimize(result.Words());
    }
}

void BM_GmpPowMod(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    std::vector<uint8_t> m = Operand(bits, 1), b = Operand(bits, 2), e = Operand(bits, 3);
    m.front() |= 1;
    m.back() |= 0x80;
    mpz_t modulus, base, exponent, result;
    mpz_inits(modulus, base, exponent, result, nullptr);
    // Little-endian byte order, as our numbers take them.
    mpz_import(modulus, m.size(), -1, 1, 0, 0, m.data());
    mpz_import(base, b.size(), -1, 1, 0, 0, b.data());
    mpz_import(exponent, e.size(), -1, 1, 0, 0, e.data());
    for (auto _ : state) {
        mpz_powm(result, base, exponent, modulus);
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(modulus, base, exponent, result, nullptr);
}
BENCHMARK(BM_PowMod)->Arg(512)->Arg(1024);
BENCHMARK(BM_GmpPowMod)->Arg(512)->Arg(1024);

}  // namespace
