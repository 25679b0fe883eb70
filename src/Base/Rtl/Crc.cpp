#include "Base/Rtl/Crc.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Cpu.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KS_CRC_CLMUL 1
#endif

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;
constexpr unsigned SLICES = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, SLICES>;

// Table s gives the effect of a byte followed by s zero bytes, so sixteen bytes
// fold into the register with sixteen independent lookups per pass.
constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
        tables[0][i] = c;
    }
    for (unsigned s = 1; s < SLICES; ++s) {
        for (uint32_t i = 0; i < 256; ++i)
            tables[s][i] = (tables[s - 1][i] >> 8) ^ tables[0][tables[s - 1][i] & 0xFF];
    }
    return tables;
}

constexpr CrcTables s_tables = MakeTables();
static_assert(s_tables[0][1] == 0x77073096);
static_assert(s_tables[0][255] == 0x2D02EF8D);

// The eight-byte step reads words in memory order as little-endian values.
static_assert(std::endian::native == std::endian::little);

#if KS_CRC_CLMUL

// Folding with carry-less multiplication: the message is kept as 128-bit lanes,
// and a lane moved forward by n bits is multiplied by x^n mod P, the two 64-bit
// halves by separate constants, so lanes fold into data further on without carries.
// Constants are in the bit-reflected domain: reflect(x^e mod P) << 1, 33 bits.
constexpr uint64_t XPowMod(uint32_t e) {
    uint64_t r = 1;
    for (uint32_t i = 0; i < e; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32))
            r ^= 0x104C11DB7;
    }
    return r;
}

constexpr uint64_t FoldConstant(uint32_t e) {
    uint64_t reflected = 0;
    const uint64_t r = XPowMod(e);
    for (int bit = 0; bit < 32; ++bit)
        reflected |= ((r >> bit) & 1) << (31 - bit);
    return reflected << 1;
}

// Multipliers moving a lane forward by bits bits: low half, high half.
constexpr uint64_t FOLD_LO(uint32_t bits) {
    return FoldConstant(bits + 32);
}
constexpr uint64_t FOLD_HI(uint32_t bits) {
    return FoldConstant(bits - 32);
}
static_assert(FOLD_LO(512) == 0x154442BD4 && FOLD_HI(512) == 0x1C6E41596);
static_assert(FOLD_LO(128) == 0x1751997D0 && FOLD_HI(128) == 0x0CCAA009E);
constexpr uint64_t K5 = FoldConstant(64);
static_assert(K5 == 0x163CD6124);
// Barrett reduction: the reflected polynomial and floor(x^64 / P), 33 bits each.
constexpr uint64_t POLY_REFLECTED = 0x1DB710641;
constexpr uint64_t BARRETT_MU = 0x1F7011641;

#define KS_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define KS_WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx512f,avx512vl,vpclmulqdq")))

KS_CLMUL_TARGET inline __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

KS_WIDE_TARGET inline __m512i LoadWide(const uint8_t* at) {
    return _mm512_loadu_si512(at);
}

KS_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i k, __m128i into) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                         into);
}

// Ends a fold whose four lanes x[0..3] hold the last 64 bytes consumed: the
// remaining bytes (a multiple of 16) fold in one lane, then Barrett reduction.
KS_CLMUL_TARGET uint32_t FoldFinish(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const uint8_t* p, size_t bytes) {
    __m128i k = _mm_set_epi64x(static_cast<int64_t>(FOLD_HI(128)), static_cast<int64_t>(FOLD_LO(128)));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    for (; bytes >= 16; p += 16, bytes -= 16)
        x1 = Fold(x1, k, Load(p));

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    const __m128i k5 = _mm_set_epi64x(0, static_cast<int64_t>(K5));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2b);
    const __m128i poly = _mm_set_epi64x(static_cast<int64_t>(BARRETT_MU), static_cast<int64_t>(POLY_REFLECTED));
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// c (the inverted register) over bytes (at least 64, a multiple of 16) at p.
KS_CLMUL_TARGET uint32_t CrcClmul(uint32_t c, const uint8_t* p, size_t bytes) {
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    bytes -= 64;
    const __m128i k = _mm_set_epi64x(static_cast<int64_t>(FOLD_HI(512)), static_cast<int64_t>(FOLD_LO(512)));
    for (; bytes >= 64; p += 64, bytes -= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
    }
    return FoldFinish(x1, x2, x3, x4, p, bytes);
}

KS_WIDE_TARGET inline __m512i FoldWide(__m512i lane, __m512i k, __m512i into) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lane, k, 0x00), _mm512_clmulepi64_epi128(lane, k, 0x11),
                                     into, 0x96);
}

// Broadcasts and extracts go through their zero-masked forms with every element kept:
// the plain forms start from an "undefined" register that GCC 12's headers initialise
// from itself, which its own -Wuninitialized then reports.
constexpr __mmask16 ALL_LANES = 0xFFFF;
constexpr __mmask8 ALL_QUARTERS = 0xF;

// As CrcClmul on 512-bit registers, for at least 256 bytes: four registers of four
// lanes fold 256 bytes a pass, then fold into one register whose lanes become the
// four lanes of the 128-bit code.
KS_WIDE_TARGET uint32_t CrcClmulWide(uint32_t c, const uint8_t* p, size_t bytes) {
    __m512i x1 = _mm512_xor_si512(LoadWide(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
    __m512i x2 = LoadWide(p + 64), x3 = LoadWide(p + 128), x4 = LoadWide(p + 192);
    p += 256;
    bytes -= 256;
    const __m512i k4 = _mm512_maskz_broadcast_i32x4(ALL_LANES, 
        _mm_set_epi64x(static_cast<int64_t>(FOLD_HI(2048)), static_cast<int64_t>(FOLD_LO(2048))));
    for (; bytes >= 256; p += 256, bytes -= 256) {
        x1 = FoldWide(x1, k4, LoadWide(p));
        x2 = FoldWide(x2, k4, LoadWide(p + 64));
        x3 = FoldWide(x3, k4, LoadWide(p + 128));
        x4 = FoldWide(x4, k4, LoadWide(p + 192));
    }
    const __m512i k1 = _mm512_maskz_broadcast_i32x4(ALL_LANES, 
        _mm_set_epi64x(static_cast<int64_t>(FOLD_HI(512)), static_cast<int64_t>(FOLD_LO(512))));
    x1 = FoldWide(x1, k1, x2);
    x1 = FoldWide(x1, k1, x3);
    x1 = FoldWide(x1, k1, x4);
    for (; bytes >= 64; p += 64, bytes -= 64)
        x1 = FoldWide(x1, k1, LoadWide(p));
    const __m128i q0 = _mm512_maskz_extracti32x4_epi32(ALL_QUARTERS, x1, 0);
    const __m128i q1 = _mm512_maskz_extracti32x4_epi32(ALL_QUARTERS, x1, 1);
    const __m128i q2 = _mm512_maskz_extracti32x4_epi32(ALL_QUARTERS, x1, 2);
    const __m128i q3 = _mm512_maskz_extracti32x4_epi32(ALL_QUARTERS, x1, 3);
    // The compiler leaves the upper halves in use on a tail call: until they are cleared,
    // every SSE instruction the calling thread runs afterwards merges with them, several
    // times slower.
    _mm256_zeroupper();
    return FoldFinish(q0, q1, q2, q3, p, bytes);
}

#endif  // KS_CRC_CLMUL

}  // namespace

uint32_t CrcCompute(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;

#if KS_CRC_CLMUL
    if (bytes >= 64) {
        const uint32_t features = CpuFeatures();
        const size_t whole = bytes & ~size_t{15};
        if ((features & CPU_CLMUL_WIDE) && whole >= 256) {
            c = CrcClmulWide(c, p, whole);
            p += whole;
            bytes -= whole;
        } else if (features & CPU_CLMUL) {
            c = CrcClmul(c, p, whole);
            p += whole;
            bytes -= whole;
        }
    }
#endif

    while (bytes >= SLICES) {
        // Little-endian loads: the low byte of each word is the earlier byte.
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, p, 4);
        std::memcpy(&w1, p + 4, 4);
        std::memcpy(&w2, p + 8, 4);
        std::memcpy(&w3, p + 12, 4);
        w0 ^= c;
        c = s_tables[15][w0 & 0xFF] ^ s_tables[14][(w0 >> 8) & 0xFF] ^ s_tables[13][(w0 >> 16) & 0xFF] ^
            s_tables[12][w0 >> 24] ^ s_tables[11][w1 & 0xFF] ^ s_tables[10][(w1 >> 8) & 0xFF] ^
            s_tables[9][(w1 >> 16) & 0xFF] ^ s_tables[8][w1 >> 24] ^ s_tables[7][w2 & 0xFF] ^
            s_tables[6][(w2 >> 8) & 0xFF] ^ s_tables[5][(w2 >> 16) & 0xFF] ^ s_tables[4][w2 >> 24] ^
            s_tables[3][w3 & 0xFF] ^ s_tables[2][(w3 >> 8) & 0xFF] ^ s_tables[1][(w3 >> 16) & 0xFF] ^
            s_tables[0][w3 >> 24];
        p += SLICES;
        bytes -= SLICES;
    }
    while (bytes--)
        c = (c >> 8) ^ s_tables[0][(c ^ *p++) & 0xFF];
    return ~c;
}

#undef KS_WIDE_TARGET
#undef KS_CLMUL_TARGET
#undef KS_CRC_CLMUL
