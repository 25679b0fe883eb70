/*
 * Compresses 4 x 4 blocks of ARGB pixels into DXT words and expands them again. ImgDxtEncodeBlock
 * appends an optional alpha part and then a colour part; EncodeColorPart fits a line through the
 * opaque pixels in YCbCr, rounds its ends to RGB 565 and refines them step by step with Evaluate.
 * Matching has a plain and an AVX2 path that must pick the same indices, or output would depend on
 * the processor. The order of the two endpoints selects the block mode, so encoder and decoder
 * both depend on it. Two further functions build blocks of a single colour or alpha without a
 * search.
 */
#include "Engine/Gr/Img/ImgDxt.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Cpu.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
// Compiled for AVX2 whatever the build's baseline; called only after CpuFeatures reports it.
#define KS_AVX2 __attribute__((target("avx2")))
#endif

static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");

namespace {

// Position (0 = lowest alpha) to index of the 8-value and 6-value interpolated parts.
constexpr uint32_t REMAP8[] = {1, 7, 6, 5, 4, 3, 2, 0};
// With six values a0 is the lowest, so position 0 is index 0 and position 5 is index 1. With eight
// values a0 is the highest, which is why REMAP8 runs the other way.
constexpr uint32_t REMAP6[] = {0, 2, 3, 4, 5, 1};

// Refinement steps and field masks of blue, green and red in RGB 565.
constexpr uint32_t CHANNEL_STEP[3] = {0x0001, 0x0020, 0x0800};
constexpr uint32_t CHANNEL_MASK[3] = {0x001F, 0x07E0, 0xF800};

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t Blue(uint32_t p) {
    return p & 0xFF;
}
inline uint32_t Green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
inline uint32_t Red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
inline uint32_t Alpha(uint32_t p) {
    return p >> 24;
}
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Fixed-point YCbCr with BT.709 weights (each row's weights sum to 65793).
struct Ycc {
    uint32_t c[3];  // Y, Cb, Cr
};

// 0x7FFF80 is 255 * 32896, the largest amount the negative weights can take away, so Cb and Cr
// never end below zero. Unsigned wrapping in between cancels out. The largest result in each row
// is 255 * 65793 = 2^24 - 1, the bound that the error sums rely on.
inline Ycc ToYcc(uint32_t r, uint32_t g, uint32_t b) {
    return {{13992 * r + 47053 * g + 4748 * b, 32897 * b - 7540 * r - 25356 * g + 0x7FFF80,
             32897 * r - 3015 * b - 29881 * g + 0x7FFF80}};
}

inline uint32_t Clamp255(int64_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v);
}

// Back to 8-bit R, G, B; the sums are signed and the shifts floor.
void FromYcc(const Ycc& ycc, uint32_t* r, uint32_t* g, uint32_t* b) {
    // Y moves up 16 bits so that the shift by 32 leaves an 8-bit value. The added constants and
    // the whole numbers after the shift take the chroma bias off again: for red the bias gives
    // about 201.55, the constant adds 0.44, and 202 is subtracted. Results just outside 0..255 are
    // clamped.
    int64_t h = static_cast<int64_t>(ycc.c[0]) << 16;
    int64_t cb = ycc.c[1], cr = ycc.c[2];
    *r = Clamp255(((h + 103197 * cr + 0x71A00000) >> 32) - 202);
    *g = Clamp255(((h - 12272 * cb - 30688 * cr + 0xE8400000) >> 32) + 83);
    *b = Clamp255(((h + 121613 * cb + 0x79B00000) >> 32) - 238);
}

// The four colours of a colour part (alpha bytes 0), bit-replicated from RGB 565.
void ColorPalette(uint32_t c0, uint32_t c1, uint32_t palette[4]) {
    uint32_t e[2][3];  // blue, green, red per endpoint
    const uint32_t ends[2] = {c0, c1};
    for (int k = 0; k < 2; ++k) {
        e[k][0] = g_imgPrecTable[IMG_PREC_UP_8_5 + (ends[k] & 31)];
        e[k][1] = g_imgPrecTable[IMG_PREC_UP_8_6 + ((ends[k] >> 5) & 63)];
        e[k][2] = g_imgPrecTable[IMG_PREC_UP_8_5 + (ends[k] >> 11)];
    }
    uint32_t mid[2][3];
    for (int ch = 0; ch < 3; ++ch) {
        // The packed words are compared, not the colours. A larger c0 gives two colours at the
        // thirds: ends of 255 and 0 yield 170 and 85. Otherwise entries 2 and 3 both hold the
        // midpoint, and DecodeColorPart decides whether entry 3 is clear.
        if (c0 > c1) {
            mid[0][ch] = (2 * e[0][ch] + e[1][ch] + 1) / 3;
            mid[1][ch] = (e[0][ch] + 2 * e[1][ch] + 1) / 3;
        } else {
            mid[0][ch] = mid[1][ch] = (e[0][ch] + e[1][ch] + 1) / 2;
        }
    }
    palette[0] = Argb(0, e[0][2], e[0][1], e[0][0]);
    palette[1] = Argb(0, e[1][2], e[1][1], e[1][0]);
    palette[2] = Argb(0, mid[0][2], mid[0][1], mid[0][0]);
    palette[3] = Argb(0, mid[1][2], mid[1][1], mid[1][0]);
}

// ---- Alpha parts ----------------------------------------------------------------

void EncodeExplicitAlpha(uint32_t out[2], const uint32_t* pixels) {
    out[0] = out[1] = 0;
    for (int k = 0; k < 16; ++k) {
        // Rounds to the nearest of 16 levels: alpha 200 gives (3000 + 128) / 255 = 12, which
        // decodes to 12 * 17 = 204.
        uint32_t nibble = (Alpha(pixels[k]) * 15 + 128) / 255;
        out[k >> 3] |= nibble << ((k & 7) * 4);
    }
}

void DecodeExplicitAlpha(uint32_t* pixels, const uint8_t* part) {
    for (int k = 0; k < 16; ++k) {
        // Two pixels share a byte, the even one in the low nibble. Only the alpha byte of the
        // pixel is replaced, so the colour bits must already hold something defined.
        uint32_t nibble = (part[k >> 1] >> ((k & 1) * 4)) & 15;
        pixels[k] = (pixels[k] & 0x00FFFFFF) | (nibble * 0x11) << 24;
    }
}

void InterpAlphaValues(uint32_t a0, uint32_t a1, uint32_t values[8]) {
    values[0] = a0;
    values[1] = a1;
    // A larger a0 selects six steps between the ends: 255 and 0 give 219 for index 2. Otherwise
    // there are four steps between them, 0 and 255 giving 51 for index 2, and indices 6 and 7 are
    // exactly 0 and 255.
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k)
            values[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k)
            values[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

// ---- Colour part encoding -----------------------------------------------------------

struct ColorTrial {
    // One candidate encoding: Evaluate reads the ends, already put in order by OrderEnds, and
    // fills in the other fields. The signs of the sums tell the refinement which way to move a
    // channel.
    uint32_t ends[2];
    uint32_t indices;
    uint64_t error;
    int32_t sums[3];  // blue, green, red: pixel minus palette colour over opaque pixels
};

// What the search needs to know about the pixels. EncodeColorPart fills it once per block, and
// each trial then only reads it.
struct ColorBlock {
    const uint32_t* pixels;
    // The alignment is required by the aligned vector loads and stores on these arrays.
    alignas(32) uint32_t ycc[3][16];  // Y, Cb, Cr of each pixel
    alignas(32) int32_t opaqueLanes[16];  // -1 for each opaque pixel, for the vector matching
    bool opaque[16];
    uint32_t opaqueCount;
    // Set when at least one pixel is below the alpha threshold, which forces the three-colour
    // mode.
    bool transparent;
    bool vector;  // AVX2 matching
    int32_t pixelSums[3];  // blue, green, red over the opaque pixels
};

// What matching the pixels against a palette gives: the index word, the summed error and
// how many opaque pixels took each entry.
struct ColorMatch {
    uint32_t indices;
    uint32_t error;
    uint32_t counts[4];
};

inline uint32_t AbsDiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// Accepts the ends either way round, so callers may change one without caring about the mode.
// Equal ends pass too, although a decoder reads them as a three-colour block.
void OrderEnds(uint32_t ends[2], bool transparent) {
    // Four-colour blocks put the larger endpoint first, three-colour blocks the smaller.
    if ((ends[0] < ends[1]) != transparent)
        std::swap(ends[0], ends[1]);
    ASSERTMSG(ends[0] == ends[1] || (ends[0] > ends[1]) == !transparent,
              "(endpoint[0] > endpoint[1]) == (!transparent)");
}

// Each opaque pixel takes the first entry of least error (2 |dY| + |dCb| + |dCr|); the
// others index 3. Every coordinate lies below 2^24, so an error stays below 2^26 and the
// block's sum below 2^30.
void MatchPlain(const ColorBlock& block, const Ycc pycc[4], uint32_t entries, ColorMatch* match) {
    *match = {};
    for (int p = 0; p < 16; ++p) {
        if (!block.opaque[p]) {
            match->indices |= 3u << (2 * p);
            continue;
        }
        uint32_t best = 0;
        uint32_t bestError = 0xFFFFFFFF;
        for (uint32_t k = 0; k < entries; ++k) {
            uint32_t error = 2 * AbsDiff(block.ycc[0][p], pycc[k].c[0]) + AbsDiff(block.ycc[1][p], pycc[k].c[1]) +
                             AbsDiff(block.ycc[2][p], pycc[k].c[2]);
            // A strict comparison keeps the lowest index on a tie. With equal ends the four
            // entries are one colour, so index 0 is taken and never index 3, which would decode as
            // clear with one-bit alpha.
            if (error < bestError) {
                bestError = error;
                best = k;
            }
        }
        match->indices |= best << (2 * p);
        match->error += bestError;
        ++match->counts[best];
    }
}

#if defined(__x86_64__)
// Keeps the low 32 bits of each product, which are the same for signed and unsigned factors.
KS_AVX2 inline __m256i Times(__m256i v, int32_t factor) {
    return _mm256_mullo_epi32(v, _mm256_set1_epi32(factor));
}

// ToYcc of eight ARGB words, lane by lane (the same wrapping 32-bit sums).
KS_AVX2 inline void ToYccLanes(__m256i p, __m256i ycc[3]) {
    const __m256i byte = _mm256_set1_epi32(0xFF), bias = _mm256_set1_epi32(0x7FFF80);
    const __m256i b = _mm256_and_si256(p, byte), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
    ycc[0] = _mm256_add_epi32(_mm256_add_epi32(Times(r, 13992), Times(g, 47053)), Times(b, 4748));
    ycc[1] = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(b, 32897), Times(r, 7540)), Times(g, 25356)), bias);
    ycc[2] = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(r, 32897), Times(b, 3015)), Times(g, 29881)), bias);
}

// Signed absolute differences are exact here because the coordinates lie below 2^24.
KS_AVX2 inline __m256i MatchError(__m256i y, __m256i cb, __m256i cr, __m256i ey, __m256i ecb, __m256i ecr) {
    const __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(y, ey));
    const __m256i dcb = _mm256_abs_epi32(_mm256_sub_epi32(cb, ecb));
    const __m256i dcr = _mm256_abs_epi32(_mm256_sub_epi32(cr, ecr));
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(dy, dy), dcb), dcr);
}

// The same matching eight pixels a vector; a later entry wins only on a strictly smaller
// error, as in the plain loop.
KS_AVX2 void MatchAvx2(const ColorBlock& block, const uint32_t palette[4], uint32_t entries, ColorMatch* match) {
    __m256i entries4[3];
    // The four palette colours fill the low lanes. The upper lanes are zero, and their converted
    // values are not used.
    ToYccLanes(_mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(palette))), entries4);
    __m256i entryY[4], entryCb[4], entryCr[4];
    for (uint32_t k = 0; k < entries; ++k) {
        // Spreads lane k over all eight lanes, so that one entry is compared with eight pixels at
        // once. With three entries the fourth vector stays unset and must not be read.
        const __m256i lane = _mm256_set1_epi32(static_cast<int32_t>(k));
        entryY[k] = _mm256_permutevar8x32_epi32(entries4[0], lane);
        entryCb[k] = _mm256_permutevar8x32_epi32(entries4[1], lane);
        entryCr[k] = _mm256_permutevar8x32_epi32(entries4[2], lane);
    }
    const __m256i three = _mm256_set1_epi32(3);
    __m256i errorSum = _mm256_setzero_si256(), indexBits = _mm256_setzero_si256();
    // Bit positions of the first eight 2-bit indices; adding 16 after the first half moves on to
    // pixels 8 to 15.
    __m256i shift = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    uint32_t counts[3] = {0, 0, 0};
    for (int half = 0; half < 2; ++half) {
        const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.ycc[0] + 8 * half));
        const __m256i cb = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.ycc[1] + 8 * half));
        const __m256i cr = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.ycc[2] + 8 * half));
        const __m256i opaque = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.opaqueLanes + 8 * half));
        __m256i best = MatchError(y, cb, cr, entryY[0], entryCb[0], entryCr[0]), index = _mm256_setzero_si256();
        for (uint32_t k = 1; k < entries; ++k) {
            const __m256i error = MatchError(y, cb, cr, entryY[k], entryCb[k], entryCr[k]);
            const __m256i better = _mm256_cmpgt_epi32(best, error);
            best = _mm256_min_epi32(best, error);
            index = _mm256_blendv_epi8(index, _mm256_set1_epi32(static_cast<int32_t>(k)), better);
        }
        // Clear pixels contribute no error, and the counting below masks them out as well.
        errorSum = _mm256_add_epi32(errorSum, _mm256_and_si256(best, opaque));
        for (uint32_t k = 0; k < 3; ++k) {
            const __m256i took = _mm256_and_si256(_mm256_cmpeq_epi32(index, _mm256_set1_epi32(static_cast<int32_t>(k))), opaque);
            // The mask has one bit per lane that took entry k, so its population count is a number
            // of pixels.
            counts[k] += static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(took)))));
        }
        index = _mm256_blendv_epi8(three, index, opaque);
        indexBits = _mm256_or_si256(indexBits, _mm256_sllv_epi32(index, shift));
        shift = _mm256_add_epi32(shift, _mm256_set1_epi32(16));
    }
    // Folds eight lanes into one: the two halves are combined, then 0x4E swaps the 64-bit halves
    // and 0xB1 swaps neighbouring lanes. OR suits the indices because their bits do not overlap;
    // the errors are added the same way.
    __m128i bits = _mm_or_si128(_mm256_castsi256_si128(indexBits), _mm256_extracti128_si256(indexBits, 1));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, 0x4E));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, 0xB1));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(errorSum), _mm256_extracti128_si256(errorSum, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    match->indices = static_cast<uint32_t>(_mm_cvtsi128_si32(bits));
    match->error = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    match->counts[0] = counts[0];
    match->counts[1] = counts[1];
    match->counts[2] = counts[2];
    // Each opaque pixel took exactly one entry, so the remainder belongs to entry 3. In a
    // three-entry match it comes out as 0.
    match->counts[3] = block.opaqueCount - counts[0] - counts[1] - counts[2];
}
#endif

// The block's YCbCr, the bounds of each component over the opaque pixels and their
// channel sums.
void PreparePlain(ColorBlock* block, const uint32_t* pixels, uint32_t lo[3], uint32_t hi[3]) {
    // The bounds start inverted and get real values only from opaque pixels, so at least one is
    // needed; EncodeColorPart returns early when there is none. YCbCr is still stored for clear
    // pixels, as in the vector version.
    uint32_t lo0 = 0xFFFFFFFF, lo1 = 0xFFFFFFFF, lo2 = 0xFFFFFFFF, hi0 = 0, hi1 = 0, hi2 = 0;
    int32_t sumB = 0, sumG = 0, sumR = 0;
    for (int p = 0; p < 16; ++p) {
        const uint32_t r = Red(pixels[p]), g = Green(pixels[p]), bl = Blue(pixels[p]);
        const Ycc ycc = ToYcc(r, g, bl);
        block->ycc[0][p] = ycc.c[0];
        block->ycc[1][p] = ycc.c[1];
        block->ycc[2][p] = ycc.c[2];
        if (!block->opaque[p])
            continue;
        lo0 = std::min(lo0, ycc.c[0]), hi0 = std::max(hi0, ycc.c[0]);
        lo1 = std::min(lo1, ycc.c[1]), hi1 = std::max(hi1, ycc.c[1]);
        lo2 = std::min(lo2, ycc.c[2]), hi2 = std::max(hi2, ycc.c[2]);
        sumB += static_cast<int32_t>(bl), sumG += static_cast<int32_t>(g), sumR += static_cast<int32_t>(r);
    }
    block->pixelSums[0] = sumB, block->pixelSums[1] = sumG, block->pixelSums[2] = sumR;
    lo[0] = lo0, lo[1] = lo1, lo[2] = lo2;
    hi[0] = hi0, hi[1] = hi1, hi[2] = hi2;
}

#if defined(__x86_64__)
KS_AVX2 inline uint32_t HorizontalMin(__m256i v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1))));
}
KS_AVX2 inline uint32_t HorizontalMax(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1))));
}
KS_AVX2 inline int32_t HorizontalSum(__m256i v) {
    __m128i m = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_add_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return _mm_cvtsi128_si32(_mm_add_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}

// The block's YCbCr (ToYcc's wrapping sums, lane by lane), the bounds of each component
// over the opaque pixels and their channel sums, eight pixels a vector. The opaque lanes
// are set.
KS_AVX2 void PrepareAvx2(ColorBlock* block, const uint32_t* pixels, uint32_t lo[3], uint32_t hi[3]) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // Clear lanes are replaced by the largest signed value for the minimum and by 0 for the
    // maximum, so they cannot move either bound. Signed comparison is fine because the coordinates
    // are below 2^24.
    const __m256i none = _mm256_set1_epi32(0x7FFFFFFF);
    __m256i low[3] = {none, none, none}, high[3], sums[3];
    high[0] = high[1] = high[2] = sums[0] = sums[1] = sums[2] = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 8 * half));
        const __m256i opaque = _mm256_load_si256(reinterpret_cast<const __m256i*>(block->opaqueLanes + 8 * half));
        const __m256i b = _mm256_and_si256(p, byte), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
        __m256i ycc[3];
        ToYccLanes(p, ycc);
        for (int k = 0; k < 3; ++k) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(block->ycc[k] + 8 * half), ycc[k]);
            low[k] = _mm256_min_epi32(low[k], _mm256_blendv_epi8(none, ycc[k], opaque));
            high[k] = _mm256_max_epi32(high[k], _mm256_and_si256(ycc[k], opaque));
        }
        sums[0] = _mm256_add_epi32(sums[0], _mm256_and_si256(b, opaque));
        sums[1] = _mm256_add_epi32(sums[1], _mm256_and_si256(g, opaque));
        sums[2] = _mm256_add_epi32(sums[2], _mm256_and_si256(r, opaque));
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] = HorizontalMin(low[k]);
        hi[k] = HorizontalMax(high[k]);
        block->pixelSums[k] = HorizontalSum(sums[k]);
    }
}
#endif

// Scores one pair of ends: builds the palette a decoder would build, matches the pixels against it
// and records indices, error and the remaining colour difference per channel.
void Evaluate(const ColorBlock& block, ColorTrial* trial) {
    uint32_t palette[4];
    ColorPalette(trial->ends[0], trial->ends[1], palette);
    // Opaque pixels of a three-colour block may not use entry 3, which is kept for the clear ones.
    const uint32_t entries = block.transparent ? 3 : 4;
    ColorMatch match;
#if defined(__x86_64__)
    if (block.vector) {
        MatchAvx2(block, palette, entries, &match);
    } else
#endif
    {
        Ycc pycc[4];
        for (int k = 0; k < 4; ++k)
            pycc[k] = ToYcc(Red(palette[k]), Green(palette[k]), Blue(palette[k]));
        MatchPlain(block, pycc, entries, &match);
    }
    trial->indices = match.indices;
    trial->error = match.error;
    // Pixel minus palette colour over the opaque pixels, summed per entry taken.
    for (int ch = 0; ch < 3; ++ch) {
        // The difference follows from totals, without a second pass over the pixels. Blues of 10
        // and 14 that both took an entry with blue 8 give 24 - 2 * 8 = 8: the pixels are bluer
        // than the palette, so a blue end should go up.
        int32_t sum = block.pixelSums[ch];
        for (uint32_t k = 0; k < entries; ++k)
            sum -= static_cast<int32_t>(match.counts[k] * ((palette[k] >> (8 * ch)) & 0xFF));
        trial->sums[ch] = sum;
    }
}

// Least-squares lines of the two other components over the axis component; their values at
// both ends of the axis go to a and b. The plain sums are exact in integers (16 values below
// 2^24); the deviations are summed in pixel order, as doubles.
void FitComponents(const ColorBlock& block, int axis, uint32_t axisMin, uint32_t axisMax, Ycc* a, Ycc* b) {
    // The two components other than the axis: 1 and 2 for axis 0, 0 and 2 for axis 1, 0 and 1 for
    // axis 2.
    const int comps[2] = {axis == 0 ? 1 : 0, axis == 2 ? 1 : 2};
    const uint32_t* x = block.ycc[axis];
    const uint32_t* y0 = block.ycc[comps[0]];
    const uint32_t* y1 = block.ycc[comps[1]];
    uint64_t sumXWhole = 0, sumYWhole[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        if (block.opaque[p]) {
            sumXWhole += x[p];
            sumYWhole[0] += y0[p];
            sumYWhole[1] += y1[p];
        }
    }
    // The divisor is never zero, because blocks without opaque pixels do not get this far.
    const double n = block.opaqueCount, sumX = static_cast<double>(sumXWhole);
    const double meanX = sumX / n;
    double sxx = 0, sxy[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        if (block.opaque[p]) {
            double dx = x[p] - meanX;
            sxx += dx * dx;
            // Uses y itself rather than its deviation: the deviations of x sum to zero, so the
            // mean of y drops out.
            sxy[0] += dx * y0[p];
            sxy[1] += dx * y1[p];
        }
    }
    for (int i = 0; i < 2; ++i) {
        const double sumY = static_cast<double>(sumYWhole[i]);
        double slope = 0, intercept = sumY / n;
        // The line stays flat at the mean when the axis hardly varies, where the quotient would be
        // meaningless, and also when the slope is steeper than 100 either way.
        if (sxx >= 1) {
            double s = sxy[i] / sxx;
            if (s <= 100 && s >= -100) {
                slope = s;
                intercept = (sumY - slope * sumX) / n;
            }
        }
        a->c[comps[i]] = MathTruncSaturate<uint32_t>(slope * axisMin + intercept);
        b->c[comps[i]] = MathTruncSaturate<uint32_t>(slope * axisMax + intercept);
    }
}

inline uint32_t Pack565(uint32_t r5, uint32_t g6, uint32_t b5) {
    return r5 << 11 | g6 << 5 | b5;
}

// Writes colour0 | colour1 << 16 and the index word.
void EncodeColorPart(uint32_t out[2], const uint32_t* pixels, uint32_t threshold) {
    ColorBlock block;
    block.pixels = pixels;
    block.opaqueCount = 0;
    for (int p = 0; p < 16; ++p) {
        // A threshold of 0 makes every pixel opaque, which is how formats with their own alpha
        // part or none keep the four-colour mode.
        block.opaque[p] = Alpha(pixels[p]) >= threshold;
        block.opaqueCount += block.opaque[p];
    }
    if (!block.opaqueCount) {
        uint32_t c = Pack565(g_imgPrecTable[IMG_PREC_DN_5_8 + Red(pixels[0])],
                             g_imgPrecTable[IMG_PREC_DN_6_8 + Green(pixels[0])],
                             g_imgPrecTable[IMG_PREC_DN_5_8 + Blue(pixels[0])]);
        // The smaller word goes first to select the three-colour mode, and all indices are 3, so
        // with one-bit alpha the whole block is clear. The ends sit at the first pixel's colour; a
        // colour of 0 has nothing below it, so the pair becomes 0 and 1.
        out[0] = c ? (c - 1) | c << 16 : 1u << 16;
        out[1] = 0xFFFFFFFF;
        return;
    }
    block.transparent = block.opaqueCount < 16;

    block.vector = (CpuFeatures() & CPU_AVX2) != 0;
    // Must be filled before PrepareAvx2 runs, which masks the clear pixels with it.
    for (int p = 0; p < 16; ++p)
        block.opaqueLanes[p] = block.opaque[p] ? -1 : 0;
    uint32_t lo[3], hi[3];
#if defined(__x86_64__)
    if (block.vector)
        PrepareAvx2(&block, pixels, lo, hi);
    else
#endif
        PreparePlain(&block, pixels, lo, hi);

    // Y counts double because the matching error weighs its difference twice. The widest component
    // becomes the axis; a tie goes to Y first and then to Cb.
    uint32_t rangeY = 2 * (hi[0] - lo[0]), rangeCb = hi[1] - lo[1], rangeCr = hi[2] - lo[2];
    int axis = rangeCr > std::max(rangeY, rangeCb) ? 2 : rangeCb > rangeY ? 1 : 0;

    Ycc a, b;
    a.c[axis] = lo[axis];
    b.c[axis] = hi[axis];
    FitComponents(block, axis, lo[axis], hi[axis], &a, &b);

    uint32_t ar, ag, ab, br, bg, bb;
    FromYcc(a, &ar, &ag, &ab);
    FromYcc(b, &br, &bg, &bb);
    ColorTrial best;
    // The low end rounds down and the high end up, so that the pair brackets the pixels. A channel
    // value of 100 becomes 3100 / 255 = 12 at the low end and 3354 / 255 = 13 at the high end.
    best.ends[0] = Pack565(ar * 31 / 255, ag * 63 / 255, ab * 31 / 255);
    best.ends[1] = Pack565((br * 31 + 254) / 255, (bg * 63 + 254) / 255, (bb * 31 + 254) / 255);
    // Equal ends would leave no intermediate colours and could not select the four-colour mode, so
    // one is moved by a step of blue. At blue 31 an increment would carry into green, so the other
    // end goes down instead.
    if (best.ends[0] == best.ends[1]) {
        if ((best.ends[1] & 31) == 31)
            best.ends[0] -= 1;
        else
            best.ends[1] += 1;
    }
    OrderEnds(best.ends, block.transparent);
    Evaluate(block, &best);

    // One quantisation step at a time: stay on a channel and endpoint while it helps.
    const uint64_t goodEnough = static_cast<uint64_t>(block.opaqueCount) * 0x80000;
    uint32_t step = 0;
    while (best.error >= goodEnough) {
        // Steps 0 to 5 visit blue, green and red, with both ends for each. A step that helps is
        // repeated, one that fails moves on for good. The loop ends because the error must
        // strictly fall to stay on a step. The end is a position, so after a reordering it may
        // name the other colour.
        uint32_t channel = step / 2, end = step % 2;
        const uint32_t field = end ? best.ends[1] : best.ends[0];
        const uint32_t moved = best.sums[channel] >= 1 ? field + CHANNEL_STEP[channel] : field - CHANNEL_STEP[channel];
        // The mask confines the step to its own field. Blue 31 plus 1 wraps to 0 without touching
        // green, and such a trial survives only if its error is lower.
        const uint32_t changed = (field & ~CHANNEL_MASK[channel]) | (moved & CHANNEL_MASK[channel]);
        ColorTrial trial;
        trial.ends[0] = end ? best.ends[0] : changed;
        trial.ends[1] = end ? changed : best.ends[1];
        OrderEnds(trial.ends, block.transparent);
        Evaluate(block, &trial);
        if (trial.error < best.error) {
            best = trial;
        } else if (++step == 6) {
            break;
        }
    }
    out[0] = best.ends[0] | best.ends[1] << 16;
    out[1] = best.indices;
}

// Colours of a colour part into pixels; alpha 255 (0 for index 3 of a three-colour
// block) with oneBitAlpha, else the alpha bytes already in the pixels are kept.
void DecodeColorPart(uint32_t* pixels, const uint8_t* part, bool oneBitAlpha) {
    uint32_t ends = Load32(part), indices = Load32(part + 4);
    // The first endpoint is the low half of the word, matching what EncodeColorPart writes.
    uint32_t c0 = ends & 0xFFFF, c1 = ends >> 16;
    uint32_t palette[4];
    ColorPalette(c0, c1, palette);
    if (oneBitAlpha) {
        // The alpha goes with the entry: only a three-colour block's index 3 is clear.
        for (uint32_t& entry : palette)
            entry |= 0xFF000000;
        if (c0 <= c1)
            palette[3] &= 0x00FFFFFF;
        for (int p = 0; p < 16; ++p)
            pixels[p] = palette[(indices >> (2 * p)) & 3];
        return;
    }
    for (int p = 0; p < 16; ++p)
        pixels[p] = palette[(indices >> (2 * p)) & 3] | (pixels[p] & 0xFF000000);
}

}  // namespace

// Picks between the two interpolated modes, then quantises each pixel to a position between the
// ends and maps it to the stored index. lo and hi leave out alphas 0 and 255, which the six-value
// mode stores exactly; min and max cover everything.
void ImgDxtEncodeAlpha8(uint32_t* alphaPart, const uint32_t* pixels) {
    uint32_t lo = 255, min = 255, hi = 0, max = 0;
    for (int p = 0; p < 16; ++p) {
        uint32_t a = Alpha(pixels[p]);
        if (a)
            lo = std::min(lo, a);
        if (a < 255)
            hi = std::max(hi, a);
        min = std::min(min, a);
        max = std::max(max, a);
    }
    uint32_t a0, a1;
    uint64_t bits = 0;
    // Compares step widths: a seventh of the full range against a fifth of the inner one. Alphas
    // of 0, 100 and 120 give 7 * 20 = 140 against 5 * 120 = 600, so the six-value mode spends its
    // steps on 100 to 120. Passing the test also means that max is above min, so the division
    // below is defined.
    if (lo < hi && 7 * (hi - lo) >= 5 * (max - min)) {
        a0 = max;
        a1 = min;
        uint32_t range = max - min;
        for (int p = 0; p < 16; ++p) {
            // range / 14 is half a step and makes this round to nearest. For a range of 0 to 255,
            // alpha 128 gives (18 + 128) * 7 / 255 = 4, which decodes to 146.
            uint32_t index = (range / 14 + Alpha(pixels[p]) - min) * 7 / range;
            ASSERTMSG(index < std::size(REMAP8), "index < arrsize(remapTable)");
            bits |= static_cast<uint64_t>(REMAP8[index]) << (3 * p);
        }
    } else {
        // Keeps a0 below a1, which selects the six-value mode and makes the range at least 1.
        // Blocks holding only 0 and 255 end up with 254 and 255, and codes 6 and 7 do the work.
        a0 = std::min(lo, 254u);
        a1 = std::max(a0 + 1, hi);
        uint32_t range = a1 - a0;
        for (int p = 0; p < 16; ++p) {
            uint32_t a = Alpha(pixels[p]);
            uint32_t code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                uint32_t index = (range / 10 + a - a0) * 5 / range;
                ASSERTMSG(index <= 5, "index <= 5");
                code = REMAP6[index];
            }
            bits |= static_cast<uint64_t>(code) << (3 * p);
        }
    }
    // Bytes 0 and 1 are the ends; the 48 index bits follow, their low 16 in the first word and the
    // remaining 32 in the second.
    alphaPart[0] = a0 | a1 << 8 | static_cast<uint32_t>(bits & 0xFFFF) << 16;
    alphaPart[1] = static_cast<uint32_t>(bits >> 16);
}

void ImgDxtDecodeAlpha8(uint32_t* pixels, const void* alphaPart) {
    const uint8_t* part = static_cast<const uint8_t*>(alphaPart);
    uint32_t values[8];
    InterpAlphaValues(part[0], part[1], values);
    uint64_t bits = 0;
    // The 3-bit indices cross byte borders, so the six bytes are joined into one number before
    // they are taken apart.
    for (int k = 0; k < 6; ++k)
        bits |= static_cast<uint64_t>(part[2 + k]) << (8 * k);
    for (int p = 0; p < 16; ++p)
        pixels[p] = (pixels[p] & 0x00FFFFFF) | values[(bits >> (3 * p)) & 7] << 24;
}

// Appends at outWords + *wordCount and advances the count by 2 for each part written. The pixels
// serve as working storage: the intensity and premultiplied modes overwrite them.
void ImgDxtEncodeBlock(uint32_t* outWords, uint32_t* wordCount, uint32_t* pixels, uint32_t alphaEnc,
                       uint32_t colorMode) {
    if (colorMode == IMG_DXT_COLOR_INTENSITY) {
        for (int p = 0; p < 16; ++p) {
            // Intensity mode replaces the incoming alpha by the largest channel; the colours are
            // later divided by it and the decoder multiplies them back.
            uint32_t m = std::max({Red(pixels[p]), Green(pixels[p]), Blue(pixels[p])});
            pixels[p] = (pixels[p] & 0x00FFFFFF) | m << 24;
        }
    }
    uint32_t* alphaPart = outWords + *wordCount;
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
        EncodeExplicitAlpha(alphaPart, pixels);
        *wordCount += 2;
    } else if (alphaEnc == IMG_DXT_ALPHA_INTERP) {
        ImgDxtEncodeAlpha8(alphaPart, pixels);
        *wordCount += 2;
    }
    if (colorMode == IMG_DXT_COLOR_NONE)
        return;

    if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED || colorMode == IMG_DXT_COLOR_INTENSITY) {
        // The colour is prepared against the alphas a decoder will see.
        // Without an alpha part (alphaEnc 0) the pixels' own alphas serve.
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT || alphaEnc == IMG_DXT_ALPHA_INTERP) {
            // Decoding the part just written puts its quantised alphas into the pixels, so the
            // scaling below and the decoder's inverse use the same numbers.
            uint8_t part[8];
            std::memcpy(part, alphaPart, 8);
            if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
                DecodeExplicitAlpha(pixels, part);
            else
                ImgDxtDecodeAlpha8(pixels, part);
        }
        for (int p = 0; p < 16; ++p) {
            uint32_t a = Alpha(pixels[p]);
            uint32_t c[3] = {Blue(pixels[p]), Green(pixels[p]), Red(pixels[p])};
            for (uint32_t& v : c) {
                if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED)
                    v = (v * a + 128) / 255;
                else
                    v = a ? std::min(255u, (v * 255 + a / 2) / a) : 0;
            }
            pixels[p] = Argb(a, c[2], c[1], c[0]);
        }
    }
    // Only the one-bit mode treats pixels as clear, those with alpha below 128.
    EncodeColorPart(outWords + *wordCount, pixels, alphaEnc == IMG_DXT_ALPHA_1BIT ? 128 : 0);
    *wordCount += 2;
}

void ImgDxtDecodeBlock(uint32_t* pixels, const void* block, uint32_t alphaEnc, uint32_t colorMode) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    switch (alphaEnc) {
    case IMG_DXT_ALPHA_1BIT:
        DecodeColorPart(pixels, bytes, true);
        break;
    case IMG_DXT_ALPHA_EXPLICIT:
    case IMG_DXT_ALPHA_INTERP:
        // The alpha decoders keep the colour bits they find, so these start at zero; with no
        // colour part they stay that way.
        for (int p = 0; p < 16; ++p)
            pixels[p] = 0;
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
            DecodeExplicitAlpha(pixels, bytes);
        else
            ImgDxtDecodeAlpha8(pixels, bytes);
        if (colorMode == IMG_DXT_COLOR_NONE)
            return;
        DecodeColorPart(pixels, bytes + 8, false);
        break;
    default:
        FATAL_SWITCH(alphaEnc);
    }
    if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED || colorMode == IMG_DXT_COLOR_INTENSITY) {
        for (int p = 0; p < 16; ++p) {
            uint32_t a = Alpha(pixels[p]);
            // Undoing the premultiplication divides by alpha, so pixels with alpha 0 keep the
            // colour as decoded.
            if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED && !a)
                continue;
            uint32_t c[3] = {Blue(pixels[p]), Green(pixels[p]), Red(pixels[p])};
            for (uint32_t& v : c) {
                if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED)
                    v = std::min(255u, (v * 255 + a / 2) / a);
                else
                    v = (v * a + 128) / 255;
            }
            // In intensity mode the alpha was only a scale factor, so the result is opaque.
            pixels[p] = Argb(colorMode == IMG_DXT_COLOR_INTENSITY ? 255 : a, c[2], c[1], c[0]);
        }
    }
}

// Finds ends and one shared index whose interpolated colour comes close to rgb, without a search.
// End a holds the quantised value nearer to each channel, so the mix from a towards b is at most
// one half.
void ImgDxtSolidBlock(uint32_t* colorPart, uint32_t rgb, bool dxt1) {
    // Per channel (blue, green, red) the lower quantised value and the fraction towards
    // the next one in twelfths.
    const uint32_t bits[3] = {5, 6, 5};
    uint32_t endA[3], endB[3];
    uint32_t sum = 0, count = 0;
    for (int ch = 0; ch < 3; ++ch) {
        uint32_t v = (rgb >> (8 * ch)) & 0xFF;
        uint32_t q, eq, span;
        if (bits[ch] == 5) {
            // The largest 5-bit value whose expansion does not exceed v; eq is that expansion and
            // span the distance to the next. For v = 102 that is q = 12, eq = 99, span = 8, so f
            // is 3 * 12 / 8 = 4 twelfths.
            q = (v - v / 32) / 8;
            eq = 8 * q + q / 4;
            span = 8 + (q + 1) / 4 - q / 4;
        } else {
            q = (v - v / 64) / 4;
            eq = 4 * q + q / 16;
            span = 4 + (q + 1) / 16 - q / 16;
        }
        uint32_t f = (v - eq) * 12 / span;
        // Below 2 and from 10 up both ends take the nearer value. In between the ends differ, and
        // the nearer one goes to a.
        endA[ch] = f < 6 ? q : q + 1;
        endB[ch] = (f >= 2 && f < 6) || f >= 10 ? q + 1 : q;
        if (endA[ch] != endB[ch]) {
            sum += endA[ch] == q ? f : 12 - f;
            ++count;
        }
    }
    // One index serves all three channels, so the mix is the rounded mean over the channels whose
    // ends differ.
    uint32_t t = count ? (sum + count / 2) / count : 0;
    uint32_t a = Pack565(endA[2], endA[1], endA[0]);
    uint32_t b = Pack565(endB[2], endB[1], endB[0]);

    // A mix near one half is met best by the midpoint of the three-colour mode, chosen by putting
    // the smaller word first, with index 2 for every pixel. Equal ends land in the same mode, and
    // their midpoint is the colour itself.
    if (dxt1 && (t == 5 || t == 6 || !count)) {
        colorPart[0] = std::min(a, b) | std::max(a, b) << 16;
        colorPart[1] = 0xAAAAAAAA;
        return;
    }
    // The four-colour mode needs different ends, so the unused one is moved by 1 and t points
    // wholly at the one that holds the colour. At 0xFFFF nothing larger exists, so a goes down
    // instead.
    if (!count) {
        if (b == 0xFFFF) {
            a -= 1;
            t = 12;
        } else {
            b += 1;
            t = 0;
        }
    }
    uint32_t c0 = std::max(a, b), c1 = std::min(a, b);
    // Measures the mix from the larger word, now the first end. Index 2 lies 4 twelfths along and
    // index 3 lies 8. Grey 102 gives t = 4 with b larger, so position 8 and index 3: (107 + 2 * 99
    // + 1) / 3 = 102 for red and blue.
    uint32_t position = c0 == a ? t : 12 - t;
    uint32_t index = position <= 1 ? 0 : position <= 5 ? 2 : position <= 9 ? 3 : 1;
    colorPart[0] = c0 | c1 << 16;
    // The factor repeats the 2-bit index for all sixteen pixels.
    colorPart[1] = index * 0x55555555u;
}

void ImgDxtSolidAlphaBlock(uint32_t* alphaPart, uint32_t alpha) {
    ASSERT(alpha <= 0xff);
    // Both ends hold the alpha and index 0 returns the first end, so the value decodes exactly. A
    // value above 255 would spill into the index bits.
    alphaPart[0] = alpha * 0x0101;
    alphaPart[1] = 0;
}
