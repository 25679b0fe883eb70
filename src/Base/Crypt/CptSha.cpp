/*
 * Hashes a message piece by piece with SHA-1 or SHA-256. Init sets the chaining words and a zero
 * length; Update sends input through FeedBlocks, which keeps a partial block in the caller's state
 * and passes whole blocks on to be compressed; Final pads, writes the result and wipes the state,
 * so Init must come before its next use. The block functions choose between the processor's SHA
 * instructions and the portable rounds at run time, and both paths must leave the same chaining
 * words.
 */
#include "Base/Crypt/CptSha.h"

#include <bit>
#include <cstring>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KS_SHA_NI 1
#endif

namespace {

constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr uint32_t kSha256Init[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                     0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint32_t kSha256K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// Shifts make the result independent of host byte order and of p's alignment: bytes 11 22 33 44
// (hex) give 0x11223344.
inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }

// One SHA-1 round over the working variables v[0..4] = a..e.
inline void Sha1Round(uint32_t v[5], uint32_t f, uint32_t k, uint32_t w) {
    // t is taken first because v[4] and v[0] are overwritten below; the moves run from the back so
    // that each value is read before it is replaced.
    const uint32_t t = std::rotl(v[0], 5) + f + v[4] + k + w;
    v[4] = v[3];
    v[3] = v[2];
    v[2] = std::rotl(v[1], 30);
    v[1] = v[0];
    v[0] = t;
}

// Rounds with the variables renamed instead of moved; w is a 16-word ring.
#define SHA1_W(t) (w[(t) & 15] = std::rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_STEP(a, b, c, d, e, f, k, wt)          \
    do {                                            \
        e += std::rotl(a, 5) + (f) + (k) + (wt);    \
        b = std::rotl(b, 30);                       \
    } while (0)
// After five steps every name is back in its own role, so groups follow one another without moves.
// Rounds must expand W once each and in order, since SHA1_W also stores the word it computes.
#define SHA1_FIVE(t, F, k, W)                                        \
    SHA1_STEP(a, b, c, d, e, F(b, c, d), k, W(t));                   \
    SHA1_STEP(e, a, b, c, d, F(a, b, c), k, W((t) + 1));             \
    SHA1_STEP(d, e, a, b, c, F(e, a, b), k, W((t) + 2));             \
    SHA1_STEP(c, d, e, a, b, F(d, e, a), k, W((t) + 3));             \
    SHA1_STEP(b, c, d, e, a, F(c, d, e), k, W((t) + 4))
#define SHA1_W0(t) w[t]

// w is the caller's 16-word schedule, wiped by the caller once the message is done.
void Sha1Compress(uint32_t digest[5], const uint8_t* block, uint32_t* w) {
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBe32(block + 4 * t);
    uint32_t a = digest[0], b = digest[1], c = digest[2], d = digest[3], e = digest[4];
    SHA1_FIVE(0, Ch, 0x5A827999, SHA1_W0);
    SHA1_FIVE(5, Ch, 0x5A827999, SHA1_W0);
    SHA1_FIVE(10, Ch, 0x5A827999, SHA1_W0);
    // Rounds 15 to 19 are written out because the word source changes here: round 15 still uses a
    // loaded word, round 16 the first computed one. SHA1_W(16) combines slots 13, 8, 2 and 0
    // (words t-3, t-8, t-14 and t-16) and overwrites slot 0, whose old word no later round needs.
    SHA1_STEP(a, b, c, d, e, Ch(b, c, d), 0x5A827999, w[15]);
    SHA1_STEP(e, a, b, c, d, Ch(a, b, c), 0x5A827999, SHA1_W(16));
    SHA1_STEP(d, e, a, b, c, Ch(e, a, b), 0x5A827999, SHA1_W(17));
    SHA1_STEP(c, d, e, a, b, Ch(d, e, a), 0x5A827999, SHA1_W(18));
    SHA1_STEP(b, c, d, e, a, Ch(c, d, e), 0x5A827999, SHA1_W(19));
    for (int t = 20; t < 40; t += 5) {
        SHA1_FIVE(t, Parity, 0x6ED9EBA1, SHA1_W);
    }
    for (int t = 40; t < 60; t += 5) {
        SHA1_FIVE(t, Maj, 0x8F1BBCDC, SHA1_W);
    }
    for (int t = 60; t < 80; t += 5) {
        SHA1_FIVE(t, Parity, 0xCA62C1D6, SHA1_W);
    }
    digest[0] += a;
    digest[1] += b;
    digest[2] += c;
    digest[3] += d;
    digest[4] += e;
}

#undef SHA1_W0
#undef SHA1_FIVE
#undef SHA1_STEP
#undef SHA1_W

// w is the caller's 64-word schedule, wiped by the caller once the message is done.
void Sha256Compress(uint32_t state[8], const uint8_t* block, uint32_t* w) {
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBe32(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const uint32_t t1 = h + s1 + Ch(e, f, g) + kSha256K[t] + w[t];
        const uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const uint32_t t2 = s0 + Maj(a, b, c);
        // The variables shift from h down to a so that each is read before it is overwritten; e
        // needs the old d, and a comes last because b takes its old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#if KS_SHA_NI

// Lets the marked functions use these instructions whatever the rest of the file is built for;
// they may run only after the CPU_SHA test.
#define KS_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// One group of four SHA-1 rounds with the SHA instructions; g holds the schedule's
// last four groups of four words, e the next E input, prev the ABCD value before
// the last four rounds.
#define SHA1_NI_ROUNDS(i, f)                                                                      \
    do {                                                                                          \
        if ((i) >= 4)                                                                             \
            g[(i) & 3] = _mm_sha1msg2_epu32(                                                      \
                _mm_xor_si128(_mm_sha1msg1_epu32(g[(i) & 3], g[((i) + 1) & 3]), g[((i) + 2) & 3]), \
                g[((i) + 3) & 3]);                                                                \
        e = (i) ? _mm_sha1nexte_epu32(prev, g[(i) & 3]) : _mm_add_epi32(e, g[0]);                 \
        prev = abcd;                                                                              \
        abcd = _mm_sha1rnds4_epu32(abcd, e, f);                                                   \
    } while (0)
#define SHA1_NI_FIVE(i, f)           \
    SHA1_NI_ROUNDS((i), f);          \
    SHA1_NI_ROUNDS((i) + 1, f);      \
    SHA1_NI_ROUNDS((i) + 2, f);      \
    SHA1_NI_ROUNDS((i) + 3, f);      \
    SHA1_NI_ROUNDS((i) + 4, f)

KS_SHA_TARGET void Sha1BlocksNi(uint32_t digest[5], const uint8_t* data, size_t blocks) {
    // Words reversed in the register: A in the top lane, as the instructions take them.
    const __m128i reverseBytes = _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digest)), 0x1B);
    // E sits in the top lane with zeros below, so adding it to g[0] in the first group changes
    // only the lane that holds word 0.
    __m128i e0 = _mm_set_epi32(static_cast<int>(digest[4]), 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSave = abcd, e0Save = e0;
        __m128i g[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            g[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j)), reverseBytes);
        __m128i e = e0, prev = abcd;
        // Each line runs five groups of four rounds; the second argument picks the round function
        // and constant, and must be a compile-time constant because the instruction encodes it.
        // From group 4 on the schedule is a ring: group 4 builds words 16 to 19 over words 0 to 3.
        SHA1_NI_FIVE(0, 0);
        SHA1_NI_FIVE(5, 1);
        SHA1_NI_FIVE(10, 2);
        SHA1_NI_FIVE(15, 3);
        // After 80 rounds E is the A of four rounds earlier, rotated by 30. That A is the top lane
        // of prev; the instruction rotates it and adds the saved E in one step, so E needs no
        // separate addition.
        e0 = _mm_sha1nexte_epu32(prev, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digest), _mm_shuffle_epi32(abcd, 0x1B));
    digest[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA1_NI_FIVE
#undef SHA1_NI_ROUNDS

KS_SHA_TARGET void Sha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t blocks) {
    const __m128i reverseWords = _mm_set_epi64x(0x0C0D0E0F08090A0B, 0x0405060700010203);
    // The instructions keep the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // From the top lane down, tmp is CDAB and state1 is EFGH here. ABEF must be joined first,
    // because the next line overwrites state1 with CDGH.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abefSave = state0, cdghSave = state1;
        // Unrolled whole, so the schedule stays in registers.
        __m128i g[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            g[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j)), reverseWords);
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i >= 4) {
                // For i = 4 this makes words 16 to 19 over words 0 to 3: msg1 adds the terms from
                // words 1 to 4, the alignr supplies words 9 to 12, and msg2 adds the terms from
                // words 14 to 17, the last two of which it has just made itself.
                __m128i w = _mm_add_epi32(_mm_sha256msg1_epu32(g[i & 3], g[(i + 1) & 3]),
                                          _mm_alignr_epi8(g[(i + 3) & 3], g[(i + 2) & 3], 4));
                g[i & 3] = _mm_sha256msg2_epu32(w, g[(i + 3) & 3]);
            }
            __m128i msg = _mm_add_epi32(g[i & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * i)));
            // Each instruction does two rounds with the low two lanes of msg and returns the new
            // ABEF, while the old ABEF serves as the new CDGH. The variables thus trade roles and
            // are back in place after the second call, for which the 0x0E shuffle brings down the
            // upper two words.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
        }
        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);     // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);  // DCHG
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, state1, 0xF0));      // DCBA
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(state1, tmp, 8));  // HGFE
}

#endif  // KS_SHA_NI

// Compresses whole 64-byte blocks into the chaining words, with the SHA
// instructions where the processor has them.
void Sha1Blocks(uint32_t digest[5], const uint8_t* data, size_t blocks) {
#if KS_SHA_NI
    if (CpuFeatures() & CPU_SHA) {
        Sha1BlocksNi(digest, data, blocks);
        return;
    }
#endif
    // One schedule serves all blocks, as each compression refills it from the start; a single wipe
    // after the loop then clears the words derived from the message.
    uint32_t w[16];
    for (; blocks; --blocks, data += 64)
        Sha1Compress(digest, data, w);
    SecretWipe(w, sizeof(w));
}

void Sha256Blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
#if KS_SHA_NI
    if (CpuFeatures() & CPU_SHA) {
        Sha256BlocksNi(state, data, blocks);
        return;
    }
#endif
    uint32_t w[64];
    for (; blocks; --blocks, data += 64)
        Sha256Compress(state, data, w);
    SecretWipe(w, sizeof(w));
}

// Feeds bytes through a 64-byte block buffer; `used` is the number of bytes
// already waiting in the block (the message length mod 64).
// compress(data, blocks) takes whole blocks.
template <typename Compress>
void FeedBlocks(uint8_t* block, uint32_t used, const uint8_t* data, uint32_t bytes, Compress compress) {
    // used must be below 64. With used 60 and bytes 100, 4 bytes complete the buffer, 64 are
    // compressed straight from data without a copy, and the last 32 wait at the start of block.
    // Input that does not fill the buffer returns early, or the code below would copy over the
    // waiting bytes.
    if (used) {
        const uint32_t take = bytes < 64 - used ? bytes : 64 - used;
        memcpy(block + used, data, take);
        data += take;
        bytes -= take;
        if (used + take < 64)
            return;
        compress(block, 1);
    }
    if (bytes >= 64)
        compress(data, bytes / 64);
    data += bytes & ~63u;
    bytes &= 63;
    if (bytes)
        memcpy(block, data, bytes);
}

// Appends the padding and the 64-bit big-endian bit length, then compresses.
template <typename Compress>
void PadAndFinish(uint8_t* block, uint64_t bitCount, Compress compress) {
    // A 3-byte message gets 0x80 at offset 3, zeros up to offset 55 and the length in the last 8
    // bytes. With 60 bytes waiting, used becomes 61 and the length no longer fits, so this block
    // is zero-filled and compressed and a second one carries the length; 55 waiting bytes just fit
    // in one.
    uint32_t used = uint32_t(bitCount >> 3) & 63;
    block[used++] = 0x80;
    if (used > 56) {
        memset(block + used, 0, 64 - used);
        compress(block, 1);
        used = 0;
    }
    memset(block + used, 0, 56 - used);
    StoreBe32(block + 56, uint32_t(bitCount >> 32));
    StoreBe32(block + 60, uint32_t(bitCount));
    compress(block, 1);
}

}  // namespace

void ShaInit(ShsInfo* shsInfo) {
    ASSERT(shsInfo);
    // block is not cleared: with a count of zero, none of its bytes is read before it is written.
    shsInfo->countLo = 0;
    shsInfo->countHi = 0;
    memcpy(shsInfo->digest, kSha1Init, sizeof(kSha1Init));
}

void ShaUpdate(ShsInfo* shsInfo, const void* buffer, uint32_t bytes) {
    ASSERT(shsInfo);
    ASSERT(buffer || !bytes);
    if (!bytes)
        return;
    const uint32_t used = (shsInfo->countLo >> 3) & 63;
    const uint32_t oldLo = shsInfo->countLo;
    shsInfo->countLo += bytes << 3;
    // bytes << 3 loses the top three bits of bytes, which bytes >> 29 puts into the high half; a
    // low half smaller than before means the addition wrapped. Adding 1 byte at 0xFFFFFFF8 gives a
    // low half of 0 and carries 1.
    shsInfo->countHi += (bytes >> 29) + (shsInfo->countLo < oldLo ? 1 : 0);
    FeedBlocks(shsInfo->block, used, static_cast<const uint8_t*>(buffer), bytes,
               [shsInfo](const uint8_t* b, size_t n) { Sha1Blocks(shsInfo->digest, b, n); });
}

void ShaFinal(ShsInfo* shsInfo, uint8_t* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    const uint64_t bitCount = (uint64_t{shsInfo->countHi} << 32) | shsInfo->countLo;
    PadAndFinish(shsInfo->block, bitCount, [shsInfo](const uint8_t* b, size_t n) { Sha1Blocks(shsInfo->digest, b, n); });
    // A word 0x11223344 is written as 44 33 22 11. digest must not point into the state, which is
    // wiped right after.
    for (int i = 0; i < 5; ++i)
        StoreLe32(digest + 4 * i, shsInfo->digest[i]);
    SecretWipe(shsInfo, sizeof(*shsInfo));
}

void ShaMixFiveRounds(uint32_t words[5]) {
    uint32_t v[5] = {kSha1Init[0], kSha1Init[1], kSha1Init[2], kSha1Init[3], kSha1Init[4]};
    // The words are used as numbers, without the byte swap Sha1Compress applies to a block, and
    // all five rounds read them before the loop below changes any.
    for (int t = 0; t < 5; ++t)
        Sha1Round(v, Ch(v[1], v[2], v[3]), 0x5A827999, words[t]);
    for (int i = 0; i < 5; ++i)
        words[i] += v[i];
    SecretWipe(v, sizeof(v));
}

void Sha256Init(Sha256Info* shsInfo) {
    ASSERT(shsInfo);
    shsInfo->bitCount = 0;
    memcpy(shsInfo->state, kSha256Init, sizeof(kSha256Init));
}

void Sha256Update(Sha256Info* shsInfo, const void* buffer, uint32_t bytes) {
    ASSERT(shsInfo);
    ASSERT(buffer || !bytes);
    if (!bytes)
        return;
    const uint32_t used = uint32_t(shsInfo->bitCount >> 3) & 63;
    shsInfo->bitCount += uint64_t{bytes} << 3;
    FeedBlocks(shsInfo->block, used, static_cast<const uint8_t*>(buffer), bytes,
               [shsInfo](const uint8_t* b, size_t n) { Sha256Blocks(shsInfo->state, b, n); });
}

void Sha256Final(Sha256Info* shsInfo, uint8_t* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    PadAndFinish(shsInfo->block, shsInfo->bitCount,
                 [shsInfo](const uint8_t* b, size_t n) { Sha256Blocks(shsInfo->state, b, n); });
    for (int i = 0; i < 8; ++i)
        StoreBe32(digest + 4 * i, shsInfo->state[i]);
    SecretWipe(shsInfo, sizeof(*shsInfo));
}

#undef KS_SHA_TARGET
#undef KS_SHA_NI
