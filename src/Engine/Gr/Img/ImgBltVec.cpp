#include "Engine/Gr/Img/ImgBltVec.h"

#if defined(__x86_64__)

#include <immintrin.h>

// Compiled for AVX2 whatever the build's baseline; the blitters call these only after
// CpuFeatures reports the instructions.
#define KS_AVX2 __attribute__((target("avx2")))

namespace {

KS_AVX2 inline __m256i Load8(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KS_AVX2 inline void Store8(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Eight ARGB 8888 pixels (32-bit lanes) to RGB 565 words in the low halves of the lanes:
// each channel narrowed by (v - v / 2^k + 2^(k-1)) >> k, the rounding of the tables.
KS_AVX2 inline __m256i To565(__m256i p) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    __m256i b = _mm256_and_si256(p, byte);
    r = _mm256_srli_epi32(_mm256_add_epi32(_mm256_sub_epi32(r, _mm256_srli_epi32(r, 5)), _mm256_set1_epi32(4)), 3);
    g = _mm256_srli_epi32(_mm256_add_epi32(_mm256_sub_epi32(g, _mm256_srli_epi32(g, 6)), _mm256_set1_epi32(2)), 2);
    b = _mm256_srli_epi32(_mm256_add_epi32(_mm256_sub_epi32(b, _mm256_srli_epi32(b, 5)), _mm256_set1_epi32(4)), 3);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 11), _mm256_slli_epi32(g, 5)), b);
}

// Eight RGB 565 words (zero-extended into 32-bit lanes) to opaque ARGB 8888: 5 bits widen
// as v << 3 | v >> 2, 6 bits as v << 2 | v >> 4.
KS_AVX2 inline __m256i From565(__m256i v) {
    const __m256i five = _mm256_set1_epi32(31);
    __m256i r = _mm256_srli_epi32(v, 11);
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(63));
    __m256i b = _mm256_and_si256(v, five);
    r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(static_cast<int>(0xFF000000u)), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}

// Sixteen 32-bit lanes narrowed to sixteen words in order.
KS_AVX2 inline __m256i Pack16(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
}

// (v m + 8) / 15 per 16-bit lane, v m + 8 below 2^11: the quotient is (x * 0x8889) >> 19.
KS_AVX2 inline __m256i Fifteenths(__m256i v, __m256i m) {
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(v, m), _mm256_set1_epi16(8));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8889))), 3);
}

// The channels of one half of the pixels (16-bit lanes): with m = min(f, 15 - f), a factor
// below 8 gives d + (s m + 8) / 15 - (d m + 8) / 15, the others s - (s m + 8) / 15 + (d m + 8) / 15,
// which is what the two rows of the blend table add up to.
KS_AVX2 inline __m256i BlendHalf(__m256i s, __m256i d, __m256i m, __m256i low) {
    __m256i diff = _mm256_sub_epi16(Fifteenths(s, m), Fifteenths(d, m));
    return _mm256_blendv_epi8(_mm256_sub_epi16(s, diff), _mm256_add_epi16(d, diff), low);
}

// Eight ARGB 8888 pixels s over d: colour by the 4-bit factor of s's alpha, alpha the larger.
KS_AVX2 inline __m256i Blend8888(__m256i s, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a = _mm256_srli_epi32(s, 24);
    // (a * 15 + 128) / 255 = ((a * 15 + 128) * 0x8081) >> 23 for these values.
    __m256i f = _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(15)), _mm256_set1_epi32(128)),
                           _mm256_set1_epi32(0x8081)),
        23);
    __m256i m = _mm256_min_epi32(f, _mm256_sub_epi32(_mm256_set1_epi32(15), f));
    __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(8), f);
    m = _mm256_or_si256(m, _mm256_slli_epi32(m, 16));  // m in both 16-bit halves
    __m256i colour = _mm256_packus_epi16(
        BlendHalf(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(m, m),
                  _mm256_unpacklo_epi32(low, low)),
        BlendHalf(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(m, m),
                  _mm256_unpackhi_epi32(low, low)));
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm256_blendv_epi8(colour, _mm256_max_epu8(s, d), alphaMask);
}

}  // namespace

KS_AVX2 uint32_t ImgBltVecArgbTo565(uint8_t* d, const uint8_t* s, uint32_t count) {
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16)
        Store8(d + 2 * x, Pack16(To565(Load8(s + 4 * x)), To565(Load8(s + 4 * x + 32))));
    return x;
}

KS_AVX2 uint32_t ImgBltVec565ToArgb(uint8_t* d, const uint8_t* s, uint32_t count) {
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8)
        Store8(d + 4 * x, From565(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x)))));
    return x;
}

KS_AVX2 uint32_t ImgBltVecSwapRedBlue(uint8_t* d, const uint8_t* s, uint32_t count) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 10, 9, 8, 11, 14, 13, 12, 15);
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8)
        Store8(d + 4 * x, _mm256_shuffle_epi8(Load8(s + 4 * x), order));
    return x;
}

KS_AVX2 uint32_t ImgBltVecSetAlpha(uint8_t* d, const uint8_t* s, uint32_t count) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8)
        Store8(d + 4 * x, _mm256_or_si256(Load8(s + 4 * x), alpha));
    return x;
}

KS_AVX2 uint32_t ImgBltVecBlendArgb(uint8_t* d, const uint8_t* s, uint32_t count) {
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8)
        Store8(d + 4 * x, Blend8888(Load8(s + 4 * x), Load8(d + 4 * x)));
    return x;
}

KS_AVX2 uint32_t ImgBltVecBlendArgbOnto565(uint8_t* d, const uint8_t* s, uint32_t count) {
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m256i dw = Load8(d + 2 * x);
        __m256i d0 = From565(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(dw)));
        __m256i d1 = From565(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(dw, 1)));
        Store8(d + 2 * x, Pack16(To565(Blend8888(Load8(s + 4 * x), d0)), To565(Blend8888(Load8(s + 4 * x + 32), d1))));
    }
    return x;
}

#else

uint32_t ImgBltVecArgbTo565(uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}
uint32_t ImgBltVec565ToArgb(uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}
uint32_t ImgBltVecSwapRedBlue(uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}
uint32_t ImgBltVecSetAlpha(uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}
uint32_t ImgBltVecBlendArgb(uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}
uint32_t ImgBltVecBlendArgbOnto565(uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}

#endif
