// Digest, cipher and modular-power speed next to OpenSSL and GMP. Every OpenSSL
// return code is checked: a digest call that fails quietly would make the reference
// look fast.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/BigNum.h"
#include "BenchOpenSsl.h"
#include "BenchRatio.h"

namespace {

// The bytes are fixed, so each run and both libraries work on the same input: 7, 138, then 269 cut
// to 13. The factor 131 is odd, so the pattern repeats after 256 bytes.
std::vector<uint8_t> Message(size_t bytes) {
    std::vector<uint8_t> m(bytes);
    for (size_t i = 0; i < bytes; ++i)
        m[i] = uint8_t(i * 131 + 7);
    return m;
}

// Our SHA-1 results hold the chaining words in host order; the standard digest
// string has each word big-endian.
std::vector<uint8_t> StandardOrder(uint32_t algorithm, const uint8_t* digest) {
    // SHA-1 gives 20 bytes; any other algorithm value is taken as SHA-256 with 32, the same split
    // Md makes, so a new digest needs both places changed.
    std::vector<uint8_t> out(digest, digest + (algorithm == CPT_ALGORITHM_SHA1 ? 20 : 32));
    if (algorithm == CPT_ALGORITHM_SHA1) {
        // Reverses the bytes within each word and leaves the order of the words alone: 67 45 23 01
        // becomes 01 23 45 67. As 20 is a multiple of 4, i + 3 stays inside the digest.
        for (size_t i = 0; i < out.size(); i += 4) {
            std::swap(out[i], out[i + 3]);
            std::swap(out[i + 1], out[i + 2]);
        }
    }
    return out;
}

const EVP_MD* Md(uint32_t algorithm) {
    return algorithm == CPT_ALGORITHM_SHA1 ? BenchOpenSsl().sha1 : BenchOpenSsl().sha256;
}

std::vector<uint8_t> OpenSslDigest(uint32_t algorithm, const std::vector<uint8_t>& m) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    // OpenSSL sets the length, so comparing the returned vector with ours also catches a digest of
    // the wrong size.
    unsigned int length = 0;
    BenchCheck(EVP_Digest(m.data(), m.size(), digest, &length, Md(algorithm), nullptr) == 1, "EVP_Digest");
    return std::vector<uint8_t>(digest, digest + length);
}

// The benchmarks of both sides run this before their timed loops, so a figure belongs to a digest
// on which the two libraries agree for that very message.
void CheckDigest(uint32_t algorithm, const std::vector<uint8_t>& m) {
    // Sized for SHA-256, the longer of the two digests; SHA-1 fills the first 20 bytes and
    // StandardOrder reads no further.
    uint8_t ours[32];
    CptHashBuffer(algorithm, ours, uint32_t(m.size()), m.data());
    BenchCheck(StandardOrder(algorithm, ours) == OpenSslDigest(algorithm, m), "digest differs from OpenSSL");
}

void OursHash(benchmark::State& state, uint32_t algorithm, size_t bytes) {
    const std::vector<uint8_t> m = Message(bytes);
    CheckDigest(algorithm, m);
    uint8_t digest[32];
    for (auto _ : state) {
        CptHashBuffer(algorithm, digest, uint32_t(m.size()), m.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void OpenSslOneShot(benchmark::State& state, uint32_t algorithm, size_t bytes) {
    const std::vector<uint8_t> m = Message(bytes);
    CheckDigest(algorithm, m);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    int ok = 1;
    for (auto _ : state) {
        // A success returns 1, so the AND keeps ok at 1 until a call returns 0, after which it
        // stays 0. The result is checked once after the loop, which keeps the check itself out of
        // the timing.
        ok &= EVP_Digest(m.data(), m.size(), digest, &length, Md(algorithm), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    BenchCheck(ok == 1, "EVP_Digest");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void OpenSslReused(benchmark::State& state, uint32_t algorithm, size_t bytes) {
    const std::vector<uint8_t> m = Message(bytes);
    CheckDigest(algorithm, m);
    // The context is allocated once, outside the timed loop. EVP_Digest sets up and frees a
    // context of its own on each call, so the gap between the two OpenSSL cases shows that cost,
    // which weighs most at 64 bytes.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    BenchCheck(ctx != nullptr, "EVP_MD_CTX_new");
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    auto run = [&] {
        return EVP_DigestInit_ex2(ctx, Md(algorithm), nullptr) & EVP_DigestUpdate(ctx, m.data(), m.size()) &
               EVP_DigestFinal_ex(ctx, digest, &length);
    };
    // CheckDigest covers our code and the one-shot call but not this path, so the reused context
    // gets a trial run of its own before the timing.
    BenchCheck(run() == 1 && std::vector<uint8_t>(digest, digest + length) == OpenSslDigest(algorithm, m),
               "reused OpenSSL context");
    int ok = 1;
    for (auto _ : state) {
        ok &= run();
        benchmark::DoNotOptimize(digest);
    }
    BenchCheck(ok == 1, "EVP_DigestInit_ex2/Update/Final_ex");
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

const uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

EVP_CIPHER_CTX* OpenSslRc4Key() {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The order matters: the first init picks the cipher without a key, then the length is set,
    // then the second init loads the key. OpenSSL's RC4 defaults to 16 key bytes, so without the
    // middle step the last 4 of the 20 would be ignored.
    BenchCheck(ctx && EVP_EncryptInit_ex2(ctx, BenchOpenSsl().rc4, nullptr, nullptr, nullptr) == 1 &&
                   EVP_CIPHER_CTX_set_key_length(ctx, sizeof(kKey)) == 1 &&
                   EVP_EncryptInit_ex2(ctx, nullptr, kKey, nullptr, nullptr) == 1,
               "OpenSSL RC4 key");
    return ctx;
}

// The first bytes of both keystreams agree.
void CheckRc4(const std::vector<uint8_t>& m) {
    // Both sides start from a newly set key, because RC4 output depends on how many bytes the
    // state has already produced. The comparison covers the whole message.
    HCryptKey key = CptKeyCreate(CPT_ALGORITHM_RC4, sizeof(kKey), kKey);
    TArray<uint8_t> ours;
    CptKeyProcess(key, &ours, uint32_t(m.size()), m.data());
    HandleClose(key);
    EVP_CIPHER_CTX* ctx = OpenSslRc4Key();
    std::vector<uint8_t> theirs(m.size());
    int length = 0;
    // A stream cipher puts out as many bytes as it takes in, so length must equal the message size
    // and no final call is needed.
    BenchCheck(EVP_EncryptUpdate(ctx, theirs.data(), &length, m.data(), int(m.size())) == 1 &&
                   size_t(length) == m.size(),
               "EVP_EncryptUpdate");
    EVP_CIPHER_CTX_free(ctx);
    BenchCheck(std::memcmp(ours.Ptr(), theirs.data(), m.size()) == 0, "RC4 output differs from OpenSSL");
}

void OursRc4(benchmark::State& state, size_t bytes) {
    const std::vector<uint8_t> m = Message(bytes);
    CheckRc4(m);
    // The key is set up once before the loop, so the figure covers processing the message and
    // leaves out the key schedule.
    HCryptKey key = CptKeyCreate(CPT_ALGORITHM_RC4, sizeof(kKey), kKey);
    TArray<uint8_t> out;
    for (auto _ : state) {
        CptKeyProcess(key, &out, uint32_t(m.size()), m.data());
        benchmark::DoNotOptimize(out.Ptr());
    }
    HandleClose(key);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void OpenSslRc4(benchmark::State& state, size_t bytes) {
    const std::vector<uint8_t> m = Message(bytes);
    CheckRc4(m);
    // The context keeps its place in the keystream, so each round encrypts the same message with
    // the next stretch of it; the work per byte stays the same.
    EVP_CIPHER_CTX* ctx = OpenSslRc4Key();
    std::vector<uint8_t> out(m.size());
    int length = 0;
    int ok = 1;
    for (auto _ : state) {
        ok &= EVP_EncryptUpdate(ctx, out.data(), &length, m.data(), int(m.size()));
        benchmark::DoNotOptimize(out.data());
    }
    BenchCheck(ok == 1, "EVP_EncryptUpdate");
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Operands of bits bits from a fixed pattern; the modulus is odd with its top bit set.
std::vector<uint8_t> Operand(uint32_t bits, uint8_t salt) {
    // The size is in whole bytes, 512 bits giving 64. The salt shifts the pattern so that modulus,
    // base and exponent differ: their first bytes are 12, 23 and 34.
    std::vector<uint8_t> v(bits / 8);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t(i * 37 + salt * 11 + 1);
    return v;
}

struct PowOperands {
    std::vector<uint8_t> m, b, e;
    explicit PowOperands(uint32_t bits) : m(Operand(bits, 1)), b(Operand(bits, 2)), e(Operand(bits, 3)) {
        // The first byte is the least significant one. Here 12 becomes 13, which makes the modulus
        // odd, as Montgomery reduction requires.
        m.front() |= 1;
        // Setting the top bit gives the modulus its full length. At 512 bits its last byte goes
        // from 0x27 to 0xA7, above the base's 0x32, so the base is already smaller than the
        // modulus.
        m.back() |= 0x80;
    }
};

struct Gmp {
    mpz_t modulus, base, exponent, result;
    explicit Gmp(const PowOperands& o) {
        // The list of numbers ends at the null pointer, here and in mpz_clears; a number added to
        // the struct must be put before it in both calls.
        mpz_inits(modulus, base, exponent, result, nullptr);
        // Little-endian byte order, as our numbers take them.
        mpz_import(modulus, o.m.size(), -1, 1, 0, 0, o.m.data());
        mpz_import(base, o.b.size(), -1, 1, 0, 0, o.b.data());
        mpz_import(exponent, o.e.size(), -1, 1, 0, 0, o.e.data());
    }
    ~Gmp() { mpz_clears(modulus, base, exponent, result, nullptr); }
};

void CheckPowMod(const PowOperands& o) {
    CBigNum modulus(uint32_t(o.m.size()), o.m.data()), base(uint32_t(o.b.size()), o.b.data());
    CBigNum exponent(uint32_t(o.e.size()), o.e.data()), result;
    BigNumPowMod(&result, base, exponent, modulus);
    Gmp g(o);
    mpz_powm(g.result, g.base, g.exponent, g.modulus);
    // The result is smaller than the modulus, so it fits in the modulus's byte count; the 8 extra
    // bytes are spare room.
    std::vector<uint8_t> theirs(o.m.size() + 8);
    size_t count = 0;
    mpz_export(theirs.data(), &count, -1, 1, 0, 0, g.result);
    // mpz_export writes no leading zero bytes and reports how many it wrote, so the vector is cut
    // to that count; a result of zero leaves it empty.
    theirs.resize(count);
    uint32_t bytes = 0;
    const auto* ours = static_cast<const uint8_t*>(BigNumGetBytes(result, &bytes));
    std::vector<uint8_t> mine(ours, ours + bytes);
    // Our bytes may end in zeros at the most significant end, which GMP's export leaves out.
    // Dropping them makes equal numbers compare equal, zero included.
    while (!mine.empty() && !mine.back())
        mine.pop_back();
    BenchCheck(mine == theirs, "modular power differs from GMP");
}

void OursPowMod(benchmark::State& state, uint32_t bits) {
    const PowOperands o(bits);
    CheckPowMod(o);
    // The operands are converted before the loop and the result object is reused, so the timing
    // covers the modular power without the byte conversion; GmpPowMod does the same with its own
    // numbers.
    CBigNum modulus(uint32_t(o.m.size()), o.m.data()), base(uint32_t(o.b.size()), o.b.data());
    CBigNum exponent(uint32_t(o.e.size()), o.e.data()), result;
    for (auto _ : state) {
        BigNumPowMod(&result, base, exponent, modulus);
        benchmark::DoNotOptimize(result.Words());
    }
}

void GmpPowMod(benchmark::State& state, uint32_t bits) {
    const PowOperands o(bits);
    CheckPowMod(o);
    Gmp g(o);
    for (auto _ : state) {
        mpz_powm(g.result, g.base, g.exponent, g.modulus);
        benchmark::DoNotOptimize(g.result);
    }
}

// The lambda runs while the program's static objects are initialised, which registers the cases
// before main; the bool exists to trigger it.
const bool s_registered = [] {
    const struct {
        uint32_t algorithm;
        const char* name;
    } digests[] = {{CPT_ALGORITHM_SHA1, "Sha1"}, {CPT_ALGORITHM_SHA256, "Sha256"}};
    for (const auto& d : digests) {
        for (size_t bytes : {size_t{64}, size_t{64} << 10}) {
            // The cases of one group share the name up to the last slash, such as Sha1/65536/ours
            // and Sha1/65536/openssl-oneshot.
            const std::string name = std::string(d.name) + "/" + std::to_string(bytes);
            BenchRegister((name + "/ours").c_str(), OursHash, d.algorithm, bytes);
            BenchRegister((name + "/openssl-oneshot").c_str(), OpenSslOneShot, d.algorithm, bytes);
            BenchRegister((name + "/openssl-reused").c_str(), OpenSslReused, d.algorithm, bytes);
        }
    }
    BenchRegister("Rc4/65536/ours", OursRc4, size_t{64} << 10);
    BenchRegister("Rc4/65536/openssl", OpenSslRc4, size_t{64} << 10);
    for (uint32_t bits : {512u, 1024u}) {
        const std::string name = "PowMod/" + std::to_string(bits);
        BenchRegister((name + "/ours").c_str(), OursPowMod, bits)->Unit(benchmark::kMicrosecond);
        BenchRegister((name + "/gmp").c_str(), GmpPowMod, bits)->Unit(benchmark::kMicrosecond);
        BenchNote(name, "MULX with two carry chains (ADCX/ADOX), 8 x 8-limb products and reductions held in "
                        "registers (1024 bits in 8-limb blocks), squares forming each cross product once; "
                        "Montgomery squares ~65% of ours, products ~15%; without MULX/ADX the C column code runs "
                        "at ~0.75x");
    }
    // These strings must match the group names built in the loop above, where 64 << 10 is written
    // out as 65536.
    for (const char* digest : {"Sha1/65536", "Sha256/65536"})
        BenchNote(digest, "both run the SHA instructions block after block: the rounds' latency chain");
    BenchNote("Rc4/65536", "the same byte loop as OpenSSL's assembly, 8 bytes a word; each byte waits on the "
                           "last one's state load and store, and the two trade places with the machine's load");
    return true;
}();

}  // namespace
