#include "Engine/Sound/Mp3/Mp3Decode.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Cpu.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t POW43_ENTRIES = 8208;  // 15 + the largest 13-bit escape, and some room
constexpr uint32_t TREE_NODES = 512;
constexpr int16_t INNER = -1;

// First-level Huffman lookup on the next 8 bits: a code of at most 8 bits gives its
// length and values; a longer one gives the tree node reached after 8 bits.
struct HuffLookup {
    uint8_t length;  // 0: continue in the tree at node
    uint8_t x;
    uint8_t y;
    uint8_t pad;
    uint16_t node;
};

struct HuffTable {
    int16_t* tree;  // TREE_NODES x {child 0, child 1, x, y}, one 4096-byte block
    HuffLookup lookup[256];
};

using ImdctLongFn = void (*)(const float* in, float* out, const float* window);
using ImdctShortFn = void (*)(const float* in, float* out);
// The synthesis matrix of count (1 to the kernel's lanes) consecutive time slots from slot first of a
// granule's 32 x 18 subband samples: out[m][j] is output m of slot first + j.
using MatrixFn = void (*)(const float* xr, uint32_t first, uint32_t count, float (*out)[8]);
using WindowFn = void (*)(const float* bank, uint32_t slot, int16_t* out);

struct Tables {
    float* pow43;                   // i^(4/3), POW43_ENTRIES floats in one block
    float halfGain[256];            // 2^(-i/2)
    float quarterGain[256];         // 2^(-2i)
    float globalGain[256];          // 2^((i-210)/4)
    float imdctWindow[4][36];       // block types 0, 1, 3 (index 2 unused)
    alignas(32) float imdctLong[18][24];  // cos(pi/72 (2i+1+18)(2k+1)) for i = 0-8, 18-26; by k; 0-padded
    float imdctShort[6][6];         // cos(pi/24 (2i+1+6)(2k+1)) for i = 0-2, 6-8; by k
    float shortWindow[12];
    float matrix[31];               // 1 / (2 cos((2k+1) pi / 2n)) for n = 32, 16, 8, 4, 2
    float synthWindow[2][16][17];   // [0] outputs 0..16, [1] outputs 32-j; times 32768
    float aliasCs[8];
    float aliasCa[8];
    float isRatio1[7][2];           // MPEG-1 intensity positions 0..6: left, right
    float isRatio2[2][32];          // MPEG-2: io^k by intensity scale
    HuffTable huff[MP3_HUFF_CODE_TABLES];
    ImdctLongFn imdctLongFn;
    ImdctShortFn imdctShortFn;
    MatrixFn matrixFn;
    uint32_t matrixLanes;           // time slots matrixFn takes at once
    WindowFn windowFn;
};

Tables s_tables;

constexpr uint8_t PRETAB[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
constexpr uint8_t SLEN1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr uint8_t SLEN2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
// MPEG-2 scale factors per partition: [table][long, short, mixed][partition].
constexpr uint8_t LSF_BANDS[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
constexpr double PI = 3.14159265358979323846;

// Reads bits most significant first; bits at or past the end read as 0.
struct BitReader {
    const uint8_t* m_buf;
    uint32_t m_pos;  // bits
    uint32_t m_end;  // bits

    uint32_t Peek(uint32_t n) const {
        uint32_t word = 0;
        const uint32_t endByte = (m_end + 7) >> 3;
        uint32_t byte = m_pos >> 3;
        if (byte + 4 <= endByte) [[likely]] {
            std::memcpy(&word, m_buf + byte, 4);
            word = __builtin_bswap32(word);
        } else {
            for (uint32_t i = 0; i < 4; ++i, ++byte)
                word = (word << 8) | (byte < endByte ? m_buf[byte] : 0u);
        }
        word <<= (m_pos & 7);
        if (m_pos + n > m_end) {
            const uint32_t valid = m_pos >= m_end ? 0 : m_end - m_pos;
            word &= valid ? ~0u << (32 - valid) : 0u;
        }
        return n ? word >> (32 - n) : 0;
    }
    // The next 57 bits or more at the top, when at least 64 remain before the end (so no
    // read reaches past it).
    uint64_t Peek64() const {
        uint64_t word;
        std::memcpy(&word, m_buf + (m_pos >> 3), 8);
        return __builtin_bswap64(word) << (m_pos & 7);
    }
    uint32_t Get(uint32_t n) {
        const uint32_t v = Peek(n);
        m_pos += n;
        return v;
    }
    uint32_t Get1() { return Get(1); }
};

// Side information reads a fixed number of bits; longer fields are read in pieces.
uint32_t GetBits(BitReader& br, uint32_t n) {
    uint32_t v = 0;
    while (n > 16) {
        v = (v << 16) | br.Get(16);
        n -= 16;
    }
    return (v << n) | br.Get(n);
}

void BuildHuff(HuffTable* table, const Mp3HuffCodes& codes, uint32_t entries) {
    int16_t* tree = new int16_t[TREE_NODES * 4];
    for (uint32_t i = 0; i < TREE_NODES * 4; ++i)
        tree[i] = INNER;
    table->tree = tree;
    uint32_t used = 1;
    for (uint32_t v = 0; v < entries; ++v) {
        const uint32_t len = codes.lengths[v];
        const uint32_t code = codes.codes[v];
        uint32_t node = 0;
        for (uint32_t b = 0; b < len; ++b) {
            const uint32_t bit = (code >> (len - 1 - b)) & 1;
            int16_t& child = tree[node * 4 + bit];
            if (child == INNER) {
                ASSERT(used < TREE_NODES);
                child = static_cast<int16_t>(used++);
            }
            node = static_cast<uint32_t>(child);
        }
        const uint32_t x = codes.size ? v / codes.size : v;
        const uint32_t y = codes.size ? v % codes.size : 0;
        tree[node * 4 + 2] = static_cast<int16_t>(x);
        tree[node * 4 + 3] = static_cast<int16_t>(y);
    }
    for (uint32_t v = 0; v < 256; ++v) {
        HuffLookup& e = table->lookup[v];
        e = {};
        uint32_t node = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            const int16_t child = tree[node * 4 + ((v >> (7 - b)) & 1)];
            if (child == INNER)
                break;  // not reached by complete codes
            node = static_cast<uint32_t>(child);
            if (tree[node * 4 + 2] != INNER) {
                e.length = static_cast<uint8_t>(b + 1);
                e.x = static_cast<uint8_t>(tree[node * 4 + 2]);
                e.y = static_cast<uint8_t>(tree[node * 4 + 3]);
                break;
            }
        }
        e.node = static_cast<uint16_t>(node);
    }
}

// Decodes one code of a table: its two values (count1 table A: the quadruple in x).
void DecodeCode(BitReader& br, const HuffTable& table, uint32_t* x, uint32_t* y) {
    const HuffLookup& e = table.lookup[br.Peek(8)];
    if (e.length) {
        br.m_pos += e.length;
        *x = e.x;
        *y = e.y;
        return;
    }
    br.m_pos += 8;
    uint32_t node = e.node;
    // The walk takes its bits from one read of 16 at a time.
    uint32_t bits = br.Peek(16);
    uint32_t used = 0;
    // A tree is at most 19 levels deep; the bound only guards a corrupt walk.
    for (uint32_t depth = 0; depth < 24; ++depth) {
        if (used == 16) {
            br.m_pos += 16;
            bits = br.Peek(16);
            used = 0;
        }
        const int16_t child = table.tree[node * 4 + ((bits >> (15 - used++)) & 1)];
        if (child == INNER)
            break;
        node = static_cast<uint32_t>(child);
        if (table.tree[node * 4 + 2] != INNER) {
            br.m_pos += used;
            *x = static_cast<uint32_t>(table.tree[node * 4 + 2]);
            *y = static_cast<uint32_t>(table.tree[node * 4 + 3]);
            return;
        }
    }
    br.m_pos += used;
    *x = 0;
    *y = 0;
}

// The synthesis window coefficient D[i], i = 0..511, times 65536.
int32_t WindowCoefficient(uint32_t i) {
    const int32_t* half = Mp3WindowHalf();
    if (i <= 256)
        return half[i];
    const uint32_t k = i - 256;
    return k % 64 ? -half[256 - k] : half[256 - k];
}

// ---- Kernels: plain forms ----

// The 36 outputs hold 18 distinct values: out[17 - i] = -out[i] for i < 9 and
// out[53 - i] = out[i] for 18 <= i < 27, so only outputs 0-8 and 18-26 are summed.
void ImdctLongPlain(const float* in, float* out, const float* window) {
    float half[18] = {};
    for (uint32_t k = 0; k < 18; ++k) {
        const float x = in[k];
        if (x == 0.0f)
            continue;
        const float* c = s_tables.imdctLong[k];
        for (uint32_t i = 0; i < 18; ++i)
            half[i] += x * c[i];
    }
    for (uint32_t i = 0; i < 9; ++i) {
        out[i] = half[i] * window[i];
        out[17 - i] = -half[i] * window[17 - i];
        out[18 + i] = half[9 + i] * window[18 + i];
        out[35 - i] = half[9 + i] * window[35 - i];
    }
}

// Three 12-point transforms, windowed and placed at 6, 12 and 18 of the 36 outputs;
// each has 6 distinct values, as the long transform has 18.
void ImdctShortPlain(const float* in, float* out) {
    for (uint32_t i = 0; i < 36; ++i)
        out[i] = 0.0f;
    const float* win = s_tables.shortWindow;
    for (uint32_t w = 0; w < 3; ++w) {
        float half[6] = {};
        for (uint32_t k = 0; k < 6; ++k) {
            const float x = in[w * 6 + k];
            const float* c = s_tables.imdctShort[k];
            for (uint32_t i = 0; i < 6; ++i)
                half[i] += x * c[i];
        }
        float* y = out + 6 + 6 * w;
        for (uint32_t i = 0; i < 3; ++i) {
            y[i] += half[i] * win[i];
            y[5 - i] += -half[i] * win[5 - i];
            y[6 + i] += half[3 + i] * win[6 + i];
            y[11 - i] += half[3 + i] * win[11 - i];
        }
    }
}

// out[m] = sum of in[k] cos(m (2k+1) pi / 2n) for n a power of two up to 32: the even
// outputs are the half-size transform of the folded sums, the odd ones neighbour sums of
// the half-size transform of the folded differences divided by 2 cos((2k+1) pi / 2n).
// V is a float or a vector of floats whose lanes are transformed alike, each with the
// same operations in the same order, so every lane's result is the float form's.
template <uint32_t N, class V>
[[gnu::always_inline]] inline void Dct(const V* in, V* out, const float* scale) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr uint32_t H = N / 2;
        V sums[H], diffs[H], even[H], odd[H];
        for (uint32_t k = 0; k < H; ++k) {
            sums[k] = in[k] + in[N - 1 - k];
            diffs[k] = (in[k] - in[N - 1 - k]) * V(scale[k]);
        }
        Dct<H>(sums, even, scale + H);
        Dct<H>(diffs, odd, scale + H);
        for (uint32_t m = 0; m < H; ++m) {
            out[2 * m] = even[m];
            out[2 * m + 1] = m + 1 < H ? odd[m] + odd[m + 1] : odd[m];
        }
    }
}

void MatrixPlain(const float* xr, uint32_t first, uint32_t count, float (*out)[8]) {
    for (uint32_t j = 0; j < count; ++j) {
        float in[32], a[32];
        for (uint32_t k = 0; k < 32; ++k)
            in[k] = xr[k * 18 + first + j];
        Dct<32>(in, a, s_tables.matrix);
        for (uint32_t m = 0; m < 32; ++m)
            out[m][j] = a[m];
    }
}

int16_t ToPcm(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return static_cast<int16_t>(std::lrintf(v));
}

// bank: the 16 slots x 17 values read at this slot; the slot of age a sits at
// (slot - a) & 15.
void WindowPlain(const float* bank, uint32_t slot, int16_t* out) {
    float lo[17] = {};
    float hi[17] = {};
    for (uint32_t a = 0; a < 16; ++a) {
        const float* row = bank + ((slot - a) & 15) * 17;
        const float* wl = s_tables.synthWindow[0][a];
        const float* wh = s_tables.synthWindow[1][a];
        for (uint32_t j = 0; j < 17; ++j) {
            lo[j] += row[j] * wl[j];
            hi[j] += row[j] * wh[j];
        }
    }
    for (uint32_t j = 0; j < 17; ++j)
        out[j] = ToPcm(lo[j]);
    for (uint32_t j = 1; j < 16; ++j)
        out[32 - j] = ToPcm(hi[j]);
}

#if defined(__SSE2__)
// The vector windows' outputs, already clamped and rounded, in the plain form's order; the
// middle output comes from its own scalar sum.
void StoreWindow(const int32_t lo[16], float lo16, const int32_t hi[16], int16_t* out) {
    for (uint32_t j = 0; j < 16; ++j)
        out[j] = static_cast<int16_t>(lo[j]);
    out[16] = ToPcm(lo16);
    for (uint32_t j = 1; j < 16; ++j)
        out[32 - j] = static_cast<int16_t>(hi[j]);
}

// The same sums four outputs at a time, in the same order, so results equal the plain form's.
void WindowSse(const float* bank, uint32_t slot, int16_t* out) {
    __m128 lo[4], hi[4];
    for (uint32_t v = 0; v < 4; ++v) {
        lo[v] = _mm_setzero_ps();
        hi[v] = _mm_setzero_ps();
    }
    float lo16 = 0.0f;
    for (uint32_t a = 0; a < 16; ++a) {
        const float* row = bank + ((slot - a) & 15) * 17;
        const float* wl = s_tables.synthWindow[0][a];
        const float* wh = s_tables.synthWindow[1][a];
        for (uint32_t v = 0; v < 4; ++v) {
            const __m128 r = _mm_loadu_ps(row + 4 * v);
            lo[v] = _mm_add_ps(lo[v], _mm_mul_ps(r, _mm_loadu_ps(wl + 4 * v)));
            hi[v] = _mm_add_ps(hi[v], _mm_mul_ps(r, _mm_loadu_ps(wh + 4 * v)));
        }
        lo16 += row[16] * wl[16];
    }
    // Clamped, then rounded to nearest as the conversion instruction does.
    const __m128 top = _mm_set1_ps(32767.0f);
    const __m128 bottom = _mm_set1_ps(-32768.0f);
    alignas(16) int32_t loOut[16];
    alignas(16) int32_t hiOut[16];
    for (uint32_t v = 0; v < 4; ++v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(loOut + 4 * v),
                        _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(lo[v], bottom), top)));
        _mm_store_si128(reinterpret_cast<__m128i*>(hiOut + 4 * v),
                        _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(hi[v], bottom), top)));
    }
    StoreWindow(loOut, lo16, hiOut, out);
}

// Four floats in the lanes of one register, for the templated kernels.
struct Sse4 {
    __m128 v;
    Sse4() = default;
    explicit Sse4(float f) : v(_mm_set1_ps(f)) {}
    Sse4(__m128 x) : v(x) {}
    friend Sse4 operator+(Sse4 a, Sse4 b) { return _mm_add_ps(a.v, b.v); }
    friend Sse4 operator-(Sse4 a, Sse4 b) { return _mm_sub_ps(a.v, b.v); }
    friend Sse4 operator*(Sse4 a, Sse4 b) { return _mm_mul_ps(a.v, b.v); }
};

// Four time slots at once, one per lane: each lane's sums are the plain form's.
void MatrixSse(const float* xr, uint32_t first, uint32_t count, float (*out)[8]) {
    Sse4 in[32], a[32];
    for (uint32_t k = 0; k < 32; ++k) {
        const float* x = xr + k * 18 + first;
        if (count == 4) {
            in[k] = _mm_loadu_ps(x);
        } else {
            alignas(16) float lanes[4] = {};
            for (uint32_t j = 0; j < count; ++j)
                lanes[j] = x[j];
            in[k] = _mm_load_ps(lanes);
        }
    }
    Dct<32>(in, a, s_tables.matrix);
    for (uint32_t m = 0; m < 32; ++m)
        _mm_store_ps(out[m], a[m].v);
}

// The long transform's sums four outputs at a time; each output adds the same products
// in the same order as the plain form.
void ImdctLongSse(const float* in, float* out, const float* window) {
    __m128 acc[5];
    for (__m128& v : acc)
        v = _mm_setzero_ps();
    // Zero inputs are not skipped: adding their zero products leaves every sum as it is.
    for (uint32_t k = 0; k < 18; ++k) {
        const __m128 xv = _mm_set1_ps(in[k]);
        const float* c = s_tables.imdctLong[k];
        for (uint32_t v = 0; v < 5; ++v)
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(xv, _mm_load_ps(c + 4 * v)));
    }
    alignas(16) float half[20];
    for (uint32_t v = 0; v < 5; ++v)
        _mm_store_ps(half + 4 * v, acc[v]);
    for (uint32_t i = 0; i < 9; ++i) {
        out[i] = half[i] * window[i];
        out[17 - i] = -half[i] * window[17 - i];
        out[18 + i] = half[9 + i] * window[18 + i];
        out[35 - i] = half[9 + i] * window[35 - i];
    }
}
#endif

#if defined(__x86_64__)
// The same kernels on eight lanes, compiled for AVX whatever the build's baseline and
// chosen only when the processor has it; every lane's operations are the plain form's.
#define KS_AVX __attribute__((target("avx2")))

struct Avx8 {
    __m256 v;
    Avx8() = default;
    KS_AVX explicit Avx8(float f) : v(_mm256_set1_ps(f)) {}
    KS_AVX Avx8(__m256 x) : v(x) {}
    KS_AVX friend Avx8 operator+(Avx8 a, Avx8 b) { return _mm256_add_ps(a.v, b.v); }
    KS_AVX friend Avx8 operator-(Avx8 a, Avx8 b) { return _mm256_sub_ps(a.v, b.v); }
    KS_AVX friend Avx8 operator*(Avx8 a, Avx8 b) { return _mm256_mul_ps(a.v, b.v); }
};

KS_AVX void MatrixAvx(const float* xr, uint32_t first, uint32_t count, float (*out)[8]) {
    Avx8 in[32], a[32];
    for (uint32_t k = 0; k < 32; ++k) {
        const float* x = xr + k * 18 + first;
        if (count == 8) {
            in[k] = _mm256_loadu_ps(x);
        } else {
            alignas(32) float lanes[8] = {};
            for (uint32_t j = 0; j < count; ++j)
                lanes[j] = x[j];
            in[k] = _mm256_load_ps(lanes);
        }
    }
    Dct<32>(in, a, s_tables.matrix);
    for (uint32_t m = 0; m < 32; ++m)
        _mm256_store_ps(out[m], a[m].v);
}

KS_AVX void ImdctLongAvx(const float* in, float* out, const float* window) {
    __m256 acc[3];
    for (__m256& v : acc)
        v = _mm256_setzero_ps();
    // Zero inputs are not skipped: adding their zero products leaves every sum as it is.
    for (uint32_t k = 0; k < 18; ++k) {
        const __m256 xv = _mm256_set1_ps(in[k]);
        const float* c = s_tables.imdctLong[k];
        for (uint32_t v = 0; v < 3; ++v)
            acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(xv, _mm256_load_ps(c + 8 * v)));
    }
    alignas(32) float half[24];
    for (uint32_t v = 0; v < 3; ++v)
        _mm256_store_ps(half + 8 * v, acc[v]);
    for (uint32_t i = 0; i < 9; ++i) {
        out[i] = half[i] * window[i];
        out[17 - i] = -half[i] * window[17 - i];
        out[18 + i] = half[9 + i] * window[18 + i];
        out[35 - i] = half[9 + i] * window[35 - i];
    }
}

KS_AVX void WindowAvx(const float* bank, uint32_t slot, int16_t* out) {
    __m256 lo[2], hi[2];
    for (uint32_t v = 0; v < 2; ++v) {
        lo[v] = _mm256_setzero_ps();
        hi[v] = _mm256_setzero_ps();
    }
    float lo16 = 0.0f;
    for (uint32_t a = 0; a < 16; ++a) {
        const float* row = bank + ((slot - a) & 15) * 17;
        const float* wl = s_tables.synthWindow[0][a];
        const float* wh = s_tables.synthWindow[1][a];
        for (uint32_t v = 0; v < 2; ++v) {
            const __m256 r = _mm256_loadu_ps(row + 8 * v);
            lo[v] = _mm256_add_ps(lo[v], _mm256_mul_ps(r, _mm256_loadu_ps(wl + 8 * v)));
            hi[v] = _mm256_add_ps(hi[v], _mm256_mul_ps(r, _mm256_loadu_ps(wh + 8 * v)));
        }
        lo16 += row[16] * wl[16];
    }
    // Clamped, then rounded to nearest as the conversion instruction does.
    const __m256 top = _mm256_set1_ps(32767.0f);
    const __m256 bottom = _mm256_set1_ps(-32768.0f);
    alignas(32) int32_t loOut[16];
    alignas(32) int32_t hiOut[16];
    for (uint32_t v = 0; v < 2; ++v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(loOut + 8 * v),
                           _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(lo[v], bottom), top)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(hiOut + 8 * v),
                           _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(hi[v], bottom), top)));
    }
    StoreWindow(loOut, lo16, hiOut, out);
}
#endif

// ---- Granule decoding ----

struct Granule {
    Mp3Decoder* d;
    const Mp3BandTable* bands;
    uint32_t ch;
    const Mp3GranuleInfo* gi;
};

// The line where the short-block part starts (0 unless mixed).
uint32_t ShortStart(const Mp3BandTable* bands, const Mp3GranuleInfo& gi) {
    return gi.mixed ? bands->shortStart[3] * 3u : 0u;
}

// Reads the scale factors of MPEG-1.
void ReadScalefacs1(Mp3Decoder* d, BitReader& br, uint32_t gr, uint32_t ch, const Mp3GranuleInfo& gi) {
    const uint32_t slen1 = SLEN1[gi.scalefacCompress & 15];
    const uint32_t slen2 = SLEN2[gi.scalefacCompress & 15];
    uint8_t* sl = d->m_scalefacL[ch];
    uint8_t(*ss)[3] = d->m_scalefacS[ch];
    if (gi.windowSwitching && gi.blockType == 2) {
        uint32_t sfb = 0;
        if (gi.mixed) {
            for (uint32_t i = 0; i < 8; ++i)
                sl[i] = static_cast<uint8_t>(br.Get(slen1));
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (uint32_t w = 0; w < 3; ++w)
                ss[sfb][w] = static_cast<uint8_t>(br.Get(sfb < 6 ? slen1 : slen2));
        ss[12][0] = ss[12][1] = ss[12][2] = 0;
        return;
    }
    static constexpr uint32_t GROUP_START[5] = {0, 6, 11, 16, 21};
    for (uint32_t g = 0; g < 4; ++g) {
        if (gr == 1 && d->m_side.scfsi[ch][g])
            continue;
        for (uint32_t sfb = GROUP_START[g]; sfb < GROUP_START[g + 1]; ++sfb)
            sl[sfb] = static_cast<uint8_t>(br.Get(g < 2 ? slen1 : slen2));
    }
    sl[21] = 0;
}

// Reads the scale factors of MPEG-2 (and 2.5); sets the preflag of its scheme.
void ReadScalefacs2(Mp3Decoder* d, BitReader& br, uint32_t ch, Mp3GranuleInfo& gi) {
    uint32_t slen[4] = {};
    uint32_t table;
    const bool isRight = ch == 1 && (d->m_header.modeExt & 1);
    uint32_t sfc = gi.scalefacCompress;
    gi.preflag = 0;
    if (!isRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            gi.preflag = 1;
            table = 2;
        }
    } else {
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36;
            slen[1] = (sfc % 36) / 6;
            slen[2] = (sfc % 36) % 6;
            table = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4;
            slen[1] = (sfc & 15) >> 2;
            slen[2] = sfc & 3;
            table = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            table = 5;
        }
    }
    const uint32_t kind = gi.blockType == 2 && gi.windowSwitching ? (gi.mixed ? 2 : 1) : 0;
    uint8_t values[40] = {};
    uint32_t n = 0;
    for (uint32_t p = 0; p < 4; ++p) {
        const uint32_t count = LSF_BANDS[table][kind][p];
        for (uint32_t i = 0; i < count && n < 39; ++i, ++n)
            values[n] = static_cast<uint8_t>(br.Get(slen[p]));
    }
    uint8_t* sl = d->m_scalefacL[ch];
    uint8_t(*ss)[3] = d->m_scalefacS[ch];
    MemZero(sl, 22);
    MemZero(ss, 13 * 3);
    uint32_t i = 0;
    const uint32_t longCount = kind == 0 ? 21 : kind == 2 ? 6 : 0;
    for (; i < longCount; ++i)
        sl[i] = values[i];
    if (kind == 0)
        return;
    for (uint32_t sfb = kind == 2 ? 3 : 0; sfb < 12; ++sfb)
        for (uint32_t w = 0; w < 3; ++w, ++i)
            ss[sfb][w] = values[i];
}

// Whether a value is zero (or escaped) follows the music, which no branch predicts: the fast
// paths take a value's escape, its sign and the last line that is not zero with arithmetic.
// v with the sign bit at used (taken, and used advanced, only when v is not zero).
inline int32_t Signed(int32_t v, uint64_t word, uint32_t* used) {
    const uint32_t nonZero = v != 0;
    const uint32_t negative = static_cast<uint32_t>((word << *used) >> 63) & nonZero;
    *used += nonZero;
    return (v ^ -static_cast<int32_t>(negative)) + static_cast<int32_t>(negative);
}

// v plus its escape of linbits bits at used when v is 15 (the escape taken, and used
// advanced, only then). Whether a table has escapes stays a branch: it holds for a region.
inline int32_t Escaped(int32_t v, uint32_t linbits, uint64_t word, uint32_t* used) {
    if (!linbits)
        return v;
    const uint32_t escaped = 0u - static_cast<uint32_t>(v == 15);  // all ones when escaped
    const uint32_t bits = static_cast<uint32_t>((word << *used) >> (64 - linbits));
    *used += linbits & escaped;
    return v + static_cast<int32_t>(bits & escaped);
}

// end when v is not zero, else last.
inline uint32_t LastNonZero(uint32_t last, int32_t v, uint32_t end) {
    const uint32_t keep = static_cast<uint32_t>(v != 0) - 1u;  // all ones when v is zero
    return (last & keep) | (end & ~keep);
}

// Huffman-decodes one granule of one channel into is; returns false to silence it.
bool DecodeHuffman(BitReader& br, const Mp3GranuleInfo& gi, const Mp3BandTable* bands, int32_t* is,
                   uint32_t* nonZero) {
    const Mp3BigValueTable* tables = Mp3BigValueTables();
    const uint32_t bigEnd = std::min(gi.bigValues * 2, 576u);
    uint32_t region1, region2;
    if (gi.windowSwitching) {
        region1 = gi.blockType == 2 ? bands->shortStart[3] * 3u : bands->longStart[8];
        region2 = 576;
    } else {
        region1 = bands->longStart[std::min(gi.region0Count + 1, 22u)];
        region2 = bands->longStart[std::min(gi.region0Count + gi.region1Count + 2, 22u)];
    }
    region1 = std::min(region1, bigEnd);
    region2 = std::max(std::min(region2, bigEnd), region1);
    const uint32_t bounds[3] = {region1, region2, bigEnd};
    uint32_t i = 0;
    uint32_t last = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        const Mp3BigValueTable& t = tables[gi.tableSelect[r] & 31];
        if (i >= bounds[r])
            continue;
        if (!t.hasCodes)
            return false;
        if (t.codeTable < 0) {
            for (; i < bounds[r]; ++i)
                is[i] = 0;
            continue;
        }
        const HuffTable& table = s_tables.huff[t.codeTable];
        // A pair's escapes and signs, from wherever get takes its bits, stored at i.
        auto place = [&](uint32_t x, uint32_t y, auto&& get) {
            int32_t vx = static_cast<int32_t>(x);
            int32_t vy = static_cast<int32_t>(y);
            if (t.linbits && x == 15)
                vx += static_cast<int32_t>(get(t.linbits));
            if (vx && get(1))
                vx = -vx;
            if (t.linbits && y == 15)
                vy += static_cast<int32_t>(get(t.linbits));
            if (vy && get(1))
                vy = -vy;
            is[i] = vx;
            is[i + 1] = vy;
            if (vx)
                last = i + 1;
            if (vy)
                last = i + 2;
        };
        for (; i < bounds[r]; i += 2) {
            if (br.m_pos > br.m_end) {
                is[i] = is[i + 1] = 0;
                continue;
            }
            uint32_t x, y;
            if (br.m_pos + 64 <= br.m_end) [[likely]] {
                // Far from the end a pair comes from one read: a code of up to 19 bits, then
                // two escapes of up to 13 bits and two signs.
                uint64_t word = br.Peek64();
                const HuffLookup& e = table.lookup[word >> 56];
                uint32_t used = e.length;
                if (used) {
                    x = e.x;
                    y = e.y;
                } else {
                    DecodeCode(br, table, &x, &y);
                    word = br.Peek64();
                }
                const int32_t vx = Signed(Escaped(static_cast<int32_t>(x), t.linbits, word, &used), word, &used);
                const int32_t vy = Signed(Escaped(static_cast<int32_t>(y), t.linbits, word, &used), word, &used);
                is[i] = vx;
                is[i + 1] = vy;
                last = LastNonZero(last, vx, i + 1);
                last = LastNonZero(last, vy, i + 2);
                br.m_pos += used;
                continue;
            }
            DecodeCode(br, table, &x, &y);
            place(x, y, [&](uint32_t n) { return br.Get(n); });
        }
    }
    // Count1 region: quadruples until the granule's bits are used up; a quadruple that
    // ends past them is not part of the data.
    const HuffTable& tableA = s_tables.huff[MP3_HUFF_COUNT1_A];
    while (i + 4 <= 576 && br.m_pos < br.m_end) {
        uint32_t q, unused;
        if (br.m_pos + 64 <= br.m_end) [[likely]] {
            // Far from the end a quadruple and its signs come from one read, as pairs do.
            uint64_t word = br.Peek64();
            uint32_t used = 4;
            if (gi.count1Table) {
                q = 15 - static_cast<uint32_t>(word >> 60);
            } else if (const HuffLookup& e = tableA.lookup[word >> 56]; e.length) {
                q = e.x;
                used = e.length;
            } else {
                DecodeCode(br, tableA, &q, &unused);
                word = br.Peek64();
                used = 0;
            }
            for (uint32_t k = 0; k < 4; ++k) {
                const int32_t v = Signed(static_cast<int32_t>((q >> (3 - k)) & 1), word, &used);
                is[i + k] = v;
                last = LastNonZero(last, v, i + k + 1);
            }
            br.m_pos += used;
            i += 4;
            continue;
        }
        if (gi.count1Table)
            q = 15 - br.Get(4);
        else
            DecodeCode(br, tableA, &q, &unused);
        int32_t v[4];
        for (uint32_t k = 0; k < 4; ++k) {
            v[k] = (q >> (3 - k)) & 1;
            if (v[k] && br.Get1())
                v[k] = -1;
        }
        if (br.m_pos > br.m_end)
            break;
        for (uint32_t k = 0; k < 4; ++k) {
            is[i + k] = v[k];
            if (v[k])
                last = i + k + 1;
        }
        i += 4;
    }
    for (; i < 576; ++i)
        is[i] = 0;
    *nonZero = last;
    return true;
}

void Requantize(const Granule& g, const int32_t* is, uint32_t nonZero, float* xr) {
    const Mp3GranuleInfo& gi = *g.gi;
    const Mp3Decoder* d = g.d;
    const float global = s_tables.globalGain[gi.globalGain & 255];
    const uint32_t shift = gi.scalefacScale ? 2 : 1;
    const uint8_t* sl = d->m_scalefacL[g.ch];
    const float* pow43 = s_tables.pow43;
    auto quantize = [&](uint32_t from, uint32_t to, float factor) {
        to = std::min(to, nonZero);
        // Without branches: a negated product is the product of the negated value, and
        // pow43[0] gives the zero of a zero line.
        for (uint32_t i = from; i < to; ++i) {
            const int32_t v = is[i];
            const uint32_t sign = static_cast<uint32_t>(v) & 0x80000000u;
            const uint32_t magnitude = sign ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            xr[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(pow43[magnitude] * factor) ^ sign);
        }
    };
    for (uint32_t i = nonZero; i < 576; ++i)
        xr[i] = 0.0f;
    const bool shortBlocks = gi.windowSwitching && gi.blockType == 2;
    const uint32_t longEnd = shortBlocks ? ShortStart(g.bands, gi) : 576;
    for (uint32_t sfb = 0; sfb < 22 && g.bands->longStart[sfb] < longEnd; ++sfb) {
        const uint32_t sf = sl[sfb] + (gi.preflag ? PRETAB[sfb] : 0u);
        quantize(g.bands->longStart[sfb], std::min<uint32_t>(g.bands->longStart[sfb + 1], longEnd),
                 global * s_tables.halfGain[std::min(sf * shift, 255u)]);
    }
    if (!shortBlocks)
        return;
    for (uint32_t sfb = gi.mixed ? 3 : 0; sfb < 13; ++sfb) {
        const uint32_t start = g.bands->shortStart[sfb];
        const uint32_t width = g.bands->shortStart[sfb + 1] - start;
        for (uint32_t w = 0; w < 3; ++w) {
            const uint32_t from = start * 3 + w * width;
            const float factor = global * s_tables.quarterGain[gi.subblockGain[w] & 7] *
                                 s_tables.halfGain[d->m_scalefacS[g.ch][sfb][w] * shift];
            quantize(from, from + width, factor);
        }
    }
}

// ---- Stereo ----

void MidSide(float* l, float* r, uint32_t from, uint32_t to) {
    constexpr float INV_SQRT2 = 0.70710678118654752f;
    for (uint32_t i = from; i < to; ++i) {
        const float m = l[i];
        const float s = r[i];
        l[i] = (m + s) * INV_SQRT2;
        r[i] = (m - s) * INV_SQRT2;
    }
}

// Applies intensity position pos to lines from..to, or mid/side (when on) for the
// illegal position 7 (and, in MPEG-1, the undefined ones above it).
void IntensityBand(const Mp3Decoder* d, float* l, float* r, uint32_t from, uint32_t to, uint32_t pos, bool ms) {
    if (pos == 7 || (pos > 7 && !d->m_header.lsf)) {
        if (ms)
            MidSide(l, r, from, to);
        return;
    }
    float left, right;
    if (!d->m_header.lsf) {
        left = s_tables.isRatio1[pos][0];
        right = s_tables.isRatio1[pos][1];
    } else {
        const float* io = s_tables.isRatio2[d->m_side.granule[0][1].scalefacCompress & 1];
        if (pos & 1) {
            left = io[(pos + 1) >> 1];
            right = 1.0f;
        } else {
            left = 1.0f;
            right = io[pos >> 1];
        }
    }
    // With mid/side on, the band's mid value is taken whole: left plus right, which is
    // the left value wherever the right channel is zero as intensity coding leaves it.
    for (uint32_t i = from; i < to; ++i) {
        const float v = ms ? l[i] + r[i] : l[i];
        l[i] = v * left;
        r[i] = v * right;
    }
}

void Stereo(Mp3Decoder* d, const Mp3BandTable* bands, uint32_t gr) {
    float* l = d->m_spectrum[0];
    float* r = d->m_spectrum[1];
    const bool ms = d->m_header.modeExt & 2;
    const bool intensity = d->m_header.modeExt & 1;
    const uint32_t nz = std::max(d->m_nonZero[0], d->m_nonZero[1]);
    if (!intensity) {
        if (ms)
            MidSide(l, r, 0, nz);
        d->m_nonZero[0] = d->m_nonZero[1] = nz;
        return;
    }
    const Mp3GranuleInfo& gi = d->m_side.granule[gr][1];
    const uint32_t nzRight = d->m_nonZero[1];
    const uint8_t* sl = d->m_scalefacL[1];
    const bool shortBlocks = gi.windowSwitching && gi.blockType == 2;
    const uint32_t shortStart = shortBlocks ? ShortStart(bands, gi) : 576;
    // The long-block part: intensity from the band after the right channel's last
    // non-zero line; in mixed blocks only when the short part holds none.
    bool rightInShort = false;
    if (shortBlocks)
        for (uint32_t i = shortStart; i < 576 && !rightInShort; ++i)
            rightInShort = r[i] != 0.0f;
    uint32_t longBands = 0;
    while (longBands < 22 && bands->longStart[longBands] < shortStart)
        ++longBands;
    uint32_t isSfb = longBands;
    if (!rightInShort) {
        isSfb = 0;
        // The first band starting past the last non-zero line.
        while (isSfb < longBands && bands->longStart[isSfb] < nzRight)
            ++isSfb;
    }
    for (uint32_t sfb = 0; sfb < longBands; ++sfb) {
        const uint32_t from = bands->longStart[sfb];
        const uint32_t to = std::min<uint32_t>(bands->longStart[sfb + 1], shortStart);
        if (sfb < isSfb) {
            if (ms)
                MidSide(l, r, from, to);
            continue;
        }
        const uint32_t src = sfb == 21 ? 20 : sfb;
        IntensityBand(d, l, r, from, to, sl[src], ms);
    }
    if (shortBlocks) {
        const uint32_t firstSfb = gi.mixed ? 3 : 0;
        for (uint32_t w = 0; w < 3; ++w) {
            // The first short band above the right channel's last non-zero band of this
            // window. The last band has no scale factor of its own: it follows band 11's
            // position and is always intensity-coded.
            uint32_t isShort = firstSfb;
            for (uint32_t sfb = 12; sfb-- > firstSfb;) {
                const uint32_t start = bands->shortStart[sfb];
                const uint32_t width = bands->shortStart[sfb + 1] - start;
                const uint32_t from = start * 3 + w * width;
                bool any = false;
                for (uint32_t i = from; i < from + width && !any; ++i)
                    any = r[i] != 0.0f;
                if (any) {
                    isShort = sfb + 1;
                    break;
                }
            }
            for (uint32_t sfb = firstSfb; sfb < 13; ++sfb) {
                const uint32_t start = bands->shortStart[sfb];
                const uint32_t width = bands->shortStart[sfb + 1] - start;
                const uint32_t from = start * 3 + w * width;
                if (sfb < isShort) {
                    if (ms)
                        MidSide(l, r, from, from + width);
                    continue;
                }
                const uint32_t src = sfb == 12 ? 11 : sfb;
                IntensityBand(d, l, r, from, from + width, d->m_scalefacS[1][src][w], ms);
            }
        }
    }
    d->m_nonZero[0] = d->m_nonZero[1] = std::max(nz, d->m_nonZero[0]);
}

// ---- Transforms ----

// Puts the short-block lines (band by band, window by window) into subband order:
// each subband's 18 values are window 0's six lines, then window 1's, then window 2's.
void ReorderShort(const Mp3BandTable* bands, const Mp3GranuleInfo& gi, float* xr, float* work) {
    const uint32_t start = ShortStart(bands, gi);
    for (uint32_t sfb = gi.mixed ? 3 : 0; sfb < 13; ++sfb) {
        const uint32_t first = bands->shortStart[sfb];
        const uint32_t width = bands->shortStart[sfb + 1] - first;
        for (uint32_t w = 0; w < 3; ++w)
            for (uint32_t k = 0; k < width; ++k) {
                const uint32_t f = first + k;
                work[(f / 6) * 18 + w * 6 + f % 6] = xr[first * 3 + w * width + k];
            }
    }
    MemCopy(xr + start, work + start, (576 - start) * sizeof(float));
}

void AliasReduce(float* xr, uint32_t boundaries) {
    for (uint32_t sb = 1; sb <= boundaries; ++sb) {
        float* up = xr + sb * 18 - 1;
        float* down = xr + sb * 18;
        for (uint32_t i = 0; i < 8; ++i) {
            const float bu = up[-static_cast<int32_t>(i)];
            const float bd = down[i];
            up[-static_cast<int32_t>(i)] = bu * s_tables.aliasCs[i] - bd * s_tables.aliasCa[i];
            down[i] = bd * s_tables.aliasCs[i] + bu * s_tables.aliasCa[i];
        }
    }
}

// IMDCT and overlap-add of every subband below limit; above it the output is the
// stored overlap. Writes the 18 time samples of each subband over its lines.
void Hybrid(Mp3Decoder* d, uint32_t ch, const Mp3GranuleInfo& gi, uint32_t limit) {
    float* xr = d->m_spectrum[ch];
    float(*overlap)[18] = d->m_overlap[ch];
    const bool shortBlocks = gi.windowSwitching && gi.blockType == 2;
    const uint32_t type = gi.windowSwitching ? gi.blockType : 0;
    float raw[36];
    for (uint32_t sb = 0; sb < limit; ++sb) {
        float* x = xr + sb * 18;
        if (shortBlocks && !(gi.mixed && sb < 2))
            s_tables.imdctShortFn(x, raw);
        else
            s_tables.imdctLongFn(x, raw, s_tables.imdctWindow[shortBlocks ? 0 : type]);
        for (uint32_t i = 0; i < 18; ++i) {
            x[i] = raw[i] + overlap[sb][i];
            overlap[sb][i] = raw[18 + i];
        }
    }
    for (uint32_t sb = limit; sb < 32; ++sb) {
        MemCopy(xr + sb * 18, overlap[sb], 18 * sizeof(float));
        MemZero(overlap[sb], 18 * sizeof(float));
    }
    // Frequency inversion of the odd subbands.
    for (uint32_t sb = 1; sb < 32; sb += 2)
        for (uint32_t i = 1; i < 18; i += 2)
            xr[sb * 18 + i] = -xr[sb * 18 + i];
}

// Writes the channel's 18 x 32 samples of the granule one after another at pcm.
void Synthesis(Mp3Decoder* d, uint32_t ch, int16_t* pcm) {
    const float* xr = d->m_spectrum[ch];
    float* synth = d->m_synth[ch];
    alignas(32) float a[32][8];
    for (uint32_t s = 0; s < 18; ++s) {
        // The matrix of several slots at once; their windows go one by one, since each
        // reads the bank the ones before it filled.
        const uint32_t lanes = s_tables.matrixLanes;
        if (s % lanes == 0)
            s_tables.matrixFn(xr, s, std::min(lanes, 18 - s), a);
        const uint32_t j = s % lanes;
        const uint32_t slot = (d->m_synthSlot + s) & 15;
        // The slot's upper values (A[16..32], A[32] = 0) go to the bank read at its own
        // parity, its lower ones (A[16..0]) to the other bank.
        float* upper = synth + (slot & 1) * 272 + slot * 17;
        float* lower = synth + ((slot & 1) ^ 1) * 272 + slot * 17;
        for (uint32_t m = 0; m < 16; ++m)
            upper[m] = a[16 + m][j];
        upper[16] = 0.0f;
        for (uint32_t m = 0; m < 17; ++m)
            lower[m] = a[16 - m][j];
        s_tables.windowFn(synth + (slot & 1) * 272, slot, pcm + s * 32);
    }
}

// Interleaves count samples of the left and right channels into pcm (count a multiple of 8).
void Interleave(const int16_t* left, const int16_t* right, uint32_t count, int16_t* pcm) {
#if defined(__SSE2__)
    for (uint32_t i = 0; i < count; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
#else
    for (uint32_t i = 0; i < count; ++i) {
        pcm[2 * i] = left[i];
        pcm[2 * i + 1] = right[i];
    }
#endif
}

void DecodeGranule(Mp3Decoder* d, BitReader& br, uint32_t gr, uint32_t mainStart, int16_t* pcm) {
    const Mp3Header& h = d->m_header;
    const Mp3BandTable* bands = Mp3Bands(h.bandIndex);
    const uint32_t channels = h.channels;
    uint32_t limit = 0;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        Mp3GranuleInfo& gi = d->m_side.granule[gr][ch];
        const uint32_t start = mainStart;
        const uint32_t end = start + gi.part23Length;
        mainStart = end;
        BitReader gbr = br;
        gbr.m_pos = start;
        gbr.m_end = std::min(end, br.m_end);
        int32_t is[576];
        bool ok = !(gi.windowSwitching && gi.blockType == 0);
        if (ok) {
            if (h.lsf)
                ReadScalefacs2(d, gbr, ch, gi);
            else
                ReadScalefacs1(d, gbr, gr, ch, gi);
            ok = DecodeHuffman(gbr, gi, bands, is, &d->m_nonZero[ch]);
        }
        if (!ok) {
            MemZero(is, sizeof(is));
            d->m_nonZero[ch] = 0;
        }
        Granule g{d, bands, ch, &gi};
        Requantize(g, is, d->m_nonZero[ch], d->m_spectrum[ch]);
    }
    if (channels == 2 && (h.mode == 1))
        Stereo(d, bands, gr);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const Mp3GranuleInfo& gi = d->m_side.granule[gr][ch];
        const bool shortBlocks = gi.windowSwitching && gi.blockType == 2;
        const uint32_t lines = d->m_nonZero[ch];
        uint32_t sbLimit = (lines + 17) / 18;
        if (shortBlocks) {
            ReorderShort(bands, gi, d->m_spectrum[ch], d->m_work);
            if (gi.mixed)
                AliasReduce(d->m_spectrum[ch], 1);
            sbLimit = 32;
        } else {
            const uint32_t boundaries = std::min(sbLimit, 31u);
            AliasReduce(d->m_spectrum[ch], boundaries);
            sbLimit = std::min(sbLimit + 1, 32u);
        }
        limit = std::max(limit, sbLimit);
    }
    // A mono granule's samples go straight out; a stereo one's are made a channel at a time
    // and interleaved eight at a time, not stored one by one at every other place.
    alignas(16) int16_t planar[2][576];
    for (uint32_t ch = 0; ch < channels; ++ch) {
        Hybrid(d, ch, d->m_side.granule[gr][ch], limit);
        Synthesis(d, ch, channels == 1 ? pcm : planar[ch]);
    }
    if (channels == 2)
        Interleave(planar[0], planar[1], 576, pcm);
    d->m_synthSlot = (d->m_synthSlot + 18) & 15;
}

}  // namespace

void Mp3DecodeStart() {
    Tables& t = s_tables;
    t.pow43 = new float[POW43_ENTRIES];
    for (uint32_t i = 0; i < POW43_ENTRIES; ++i)
        t.pow43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
    for (uint32_t i = 0; i < 256; ++i) {
        t.halfGain[i] = static_cast<float>(std::exp2(-0.5 * i));
        t.quarterGain[i] = static_cast<float>(std::exp2(-2.0 * i));
        t.globalGain[i] = static_cast<float>(std::exp2((static_cast<double>(i) - 210.0) / 4.0));
    }
    for (uint32_t i = 0; i < 36; ++i) {
        const double longWin = std::sin(PI / 36 * (i + 0.5));
        t.imdctWindow[0][i] = static_cast<float>(longWin);
        // Start block: long rise, flat, short fall, zero.
        double start = i < 18 ? longWin : i < 24 ? 1.0 : i < 30 ? std::sin(PI / 12 * (i - 18 + 0.5)) : 0.0;
        // Stop block: zero, short rise, flat, long fall.
        double stop = i < 6 ? 0.0 : i < 12 ? std::sin(PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWin;
        t.imdctWindow[1][i] = static_cast<float>(start);
        t.imdctWindow[3][i] = static_cast<float>(stop);
        t.imdctWindow[2][i] = static_cast<float>(longWin);
    }
    for (uint32_t k = 0; k < 18; ++k)
        for (uint32_t j = 0; j < 24; ++j) {
            const uint32_t i = j < 9 ? j : j + 9;
            t.imdctLong[k][j] = j < 18 ? static_cast<float>(std::cos(PI / 72 * (2 * i + 1 + 18) * (2 * k + 1))) : 0.0f;
        }
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t j = 0; j < 6; ++j) {
            const uint32_t i = j < 3 ? j : j + 3;
            t.imdctShort[k][j] = static_cast<float>(std::cos(PI / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
        }
    for (uint32_t i = 0; i < 12; ++i)
        t.shortWindow[i] = static_cast<float>(std::sin(PI / 12 * (i + 0.5)));
    uint32_t at = 0;
    for (uint32_t n = 32; n >= 2; n /= 2)
        for (uint32_t k = 0; k < n / 2; ++k)
            t.matrix[at++] = static_cast<float>(0.5 / std::cos((2 * k + 1) * PI / (2 * n)));
    for (uint32_t a = 0; a < 16; ++a)
        for (uint32_t j = 0; j < 17; ++j) {
            // 2^-16 units times 32768 for 16-bit output: half a unit each.
            const double lo = WindowCoefficient(32 * a + j) * 0.5 * (a & 1 ? -1.0 : 1.0);
            const double hi = j == 0 || j == 16 ? 0.0 : -WindowCoefficient(32 * a + 32 - j) * 0.5;
            t.synthWindow[0][a][j] = static_cast<float>(lo);
            t.synthWindow[1][a][j] = static_cast<float>(hi);
        }
    static constexpr double ALIAS_C[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (uint32_t i = 0; i < 8; ++i) {
        const double root = std::sqrt(1.0 + ALIAS_C[i] * ALIAS_C[i]);
        t.aliasCs[i] = static_cast<float>(1.0 / root);
        t.aliasCa[i] = static_cast<float>(ALIAS_C[i] / root);
    }
    for (uint32_t p = 0; p < 7; ++p) {
        const double s = std::sin(p * PI / 12);
        const double c = std::cos(p * PI / 12);
        t.isRatio1[p][0] = static_cast<float>(s / (s + c));
        t.isRatio1[p][1] = static_cast<float>(c / (s + c));
    }
    for (uint32_t k = 0; k < 32; ++k) {
        t.isRatio2[0][k] = static_cast<float>(std::pow(2.0, -0.25 * k));
        t.isRatio2[1][k] = static_cast<float>(std::pow(2.0, -0.5 * k));
    }
    const Mp3HuffCodes* codes = Mp3HuffTables();
    for (uint32_t i = 0; i < MP3_HUFF_CODE_TABLES; ++i)
        BuildHuff(&t.huff[i], codes[i], codes[i].size ? codes[i].size * codes[i].size : 16);
    t.imdctLongFn = ImdctLongPlain;
    t.imdctShortFn = ImdctShortPlain;
    t.matrixFn = MatrixPlain;
    t.matrixLanes = 4;
    t.windowFn = WindowPlain;
#if defined(__SSE2__)
    if (CpuFeatures() & CPU_SSE) {
        t.windowFn = WindowSse;
        t.matrixFn = MatrixSse;
        t.imdctLongFn = ImdctLongSse;
    }
#endif
#if defined(__x86_64__)
    if ((CpuFeatures() & (CPU_SSE | CPU_AVX2)) == (CPU_SSE | CPU_AVX2)) {
        t.windowFn = WindowAvx;
        t.matrixFn = MatrixAvx;
        t.matrixLanes = 8;
        t.imdctLongFn = ImdctLongAvx;
    }
#endif
}

void Mp3DecodeStop() {
    delete[] s_tables.pow43;
    s_tables.pow43 = nullptr;
    for (HuffTable& h : s_tables.huff) {
        delete[] h.tree;
        h.tree = nullptr;
    }
}

void Mp3DecodeSideInfo(Mp3Decoder* d, const uint8_t* bytes) {
    const Mp3Header& h = d->m_header;
    Mp3SideInfo& si = d->m_side;
    BitReader br{bytes, 0, h.sideBytes * 8};
    const uint32_t channels = h.channels;
    if (!h.lsf) {
        si.mainDataBegin = br.Get(9);
        br.Get(channels == 1 ? 5 : 3);
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (uint32_t g = 0; g < 4; ++g)
                si.scfsi[ch][g] = br.Get1();
    } else {
        si.mainDataBegin = br.Get(8);
        br.Get(channels == 1 ? 1 : 2);
    }
    const uint32_t granules = h.lsf ? 1 : 2;
    for (uint32_t gr = 0; gr < granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo& gi = si.granule[gr][ch];
            gi.part23Length = br.Get(12);
            gi.bigValues = std::min(br.Get(9), 288u);
            gi.globalGain = br.Get(8);
            gi.scalefacCompress = GetBits(br, h.lsf ? 9 : 4);
            gi.windowSwitching = br.Get1();
            if (gi.windowSwitching) {
                gi.blockType = br.Get(2);
                gi.mixed = br.Get1();
                gi.tableSelect[0] = br.Get(5);
                gi.tableSelect[1] = br.Get(5);
                gi.tableSelect[2] = 0;
                for (uint32_t w = 0; w < 3; ++w)
                    gi.subblockGain[w] = br.Get(3);
                gi.region0Count = gi.blockType == 2 && !gi.mixed ? 8 : 7;
                gi.region1Count = 36;
            } else {
                gi.blockType = 0;
                gi.mixed = 0;
                for (uint32_t r = 0; r < 3; ++r)
                    gi.tableSelect[r] = br.Get(5);
                gi.subblockGain[0] = gi.subblockGain[1] = gi.subblockGain[2] = 0;
                gi.region0Count = br.Get(4);
                gi.region1Count = br.Get(3);
            }
            gi.preflag = h.lsf ? 0 : br.Get1();
            gi.scalefacScale = br.Get1();
            gi.count1Table = br.Get1();
        }
}

uint32_t Mp3DecodeFrame(Mp3Decoder* d, uint32_t appendedBytes) {
    const Mp3Header& h = d->m_header;
    const uint32_t newStart = d->m_resFill - appendedBytes;
    if (d->m_side.mainDataBegin > newStart)
        return 0;
    const uint32_t mainStart = newStart - d->m_side.mainDataBegin;
    BitReader br{d->m_reservoir, 0, d->m_resFill * 8};
    const uint32_t granules = h.lsf ? 1 : 2;
    int16_t* pcm = reinterpret_cast<int16_t*>(d->m_pcm);
    uint32_t bit = mainStart * 8;
    for (uint32_t gr = 0; gr < granules; ++gr) {
        DecodeGranule(d, br, gr, bit, pcm + gr * 576 * h.channels);
        for (uint32_t ch = 0; ch < h.channels; ++ch)
            bit += d->m_side.granule[gr][ch].part23Length;
    }
    return granules * 576 * h.channels * 2;
}

#undef KS_AVX
