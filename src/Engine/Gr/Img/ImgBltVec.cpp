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

// Sixteen ARGB 8888 pixels to sixteen RGB 565 words in order: the (G, B) and (A, R) halves
// packed apart into 16-bit lanes, each channel narrowed by (v - v / 2^k + 2^(k-1)) >> k, the
// rounding of the tables.
KS_AVX2 inline __m256i To565x16(__m256i p0, __m256i p1) {
    const __m256i word = _mm256_set1_epi32(0xFFFF), byte = _mm256_set1_epi16(0xFF);
    // Both packs interleave the halves alike; one permute at the end puts the words in order.
    __m256i gb = _mm256_packus_epi32(_mm256_and_si256(p0, word), _mm256_and_si256(p1, word));
    __m256i ar = _mm256_packus_epi32(_mm256_srli_epi32(p0, 16), _mm256_srli_epi32(p1, 16));
    __m256i r = _mm256_and_si256(ar, byte), g = _mm256_srli_epi16(gb, 8), b = _mm256_and_si256(gb, byte);
    r = _mm256_add_epi16(_mm256_sub_epi16(r, _mm256_srli_epi16(r, 5)), _mm256_set1_epi16(4));
    g = _mm256_add_epi16(_mm256_sub_epi16(g, _mm256_srli_epi16(g, 6)), _mm256_set1_epi16(2));
    b = _mm256_add_epi16(_mm256_sub_epi16(b, _mm256_srli_epi16(b, 5)), _mm256_set1_epi16(4));
    // (r >> 3) << 11 is (r << 8) with the low bits cleared, (g >> 2) << 5 likewise (g << 3).
    r = _mm256_and_si256(_mm256_slli_epi16(r, 8), _mm256_set1_epi16(static_cast<short>(0xF800)));
    g = _mm256_and_si256(_mm256_slli_epi16(g, 3), _mm256_set1_epi16(0x07E0));
    return _mm256_permute4x64_epi64(_mm256_or_si256(_mm256_or_si256(r, g), _mm256_srli_epi16(b, 3)), 0xD8);
}

// Eight RGB 565 words (zero-extended into 32-bit lanes) to opaque ARGB 8888: 5 bits widen
// as v << 3 | v >> 2, 6 bits as v << 2 | v >> 4.
KS_AVX2 inline __m256i From565(__m256i v) {
    __m256i r = _mm256_srli_epi32(v, 11);
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(63));
    __m256i b = _mm256_and_si256(v, _mm256_set1_epi32(31));
    r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(static_cast<int>(0xFF000000u)), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}

// (v m + 8) / 15 per 16-bit lane from bytes (v, 1) and (m, 9): maddubs gives x = v m + 9,
// and for x below 2^12 (x * 4369) >> 16 is (x - 1) / 15.
KS_AVX2 inline __m256i Fifteenths(__m256i vOne, __m256i mNine) {
    return _mm256_mulhi_epu16(_mm256_maddubs_epi16(vOne, mNine), _mm256_set1_epi16(4369));
}

// Eight ARGB 8888 pixels s over d. Per channel, with f the 4-bit factor of s's alpha and
// m = min(f, 15 - f), the blend table's rows add up to v + (u m + 8) / 15 - (v m + 8) / 15 where
// (u, v) = (s, d) for f below 8 and (d, s) otherwise. Alpha is the larger of the two.
KS_AVX2 inline __m256i Blend8888(__m256i s, __m256i d) {
    const __m256i ones = _mm256_set1_epi8(1);
    // The factor f = (a * 15 + 128) / 255 is below 8 exactly when a is below 128, and
    // m = min(f, 15 - f) is (a' + 8) / 17 = ((a' + 8) * 241) >> 12, a' = a below 128 and
    // 255 - a from there on.
    __m256i high = _mm256_srai_epi32(s, 31);
    __m256i folded = _mm256_srli_epi32(_mm256_xor_si256(s, high), 24);
    __m256i m = _mm256_srli_epi32(
        _mm256_mullo_epi16(_mm256_add_epi32(folded, _mm256_set1_epi32(8)), _mm256_set1_epi32(241)), 12);
    __m256i u = _mm256_blendv_epi8(s, d, high), v = _mm256_blendv_epi8(d, s, high);
    // Bytes (m, 9) for each channel of the pixels of each half.
    __m256i mNine = _mm256_or_si256(m, _mm256_set1_epi32(0x0900));
    __m256i mLo = _mm256_shuffle_epi8(mNine, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0,
                                                              1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
    __m256i mHi = _mm256_shuffle_epi8(mNine, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8,
                                                              9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
    __m256i uLo = _mm256_unpacklo_epi8(u, ones), uHi = _mm256_unpackhi_epi8(u, ones);
    __m256i vLo = _mm256_unpacklo_epi8(v, ones), vHi = _mm256_unpackhi_epi8(v, ones);
    // v + 256 + G(u) - G(v); the bias leaves with the high byte.
    const __m256i low8 = _mm256_set1_epi16(0xFF);
    __m256i lo = _mm256_sub_epi16(_mm256_add_epi16(vLo, Fifteenths(uLo, mLo)), Fifteenths(vLo, mLo));
    __m256i hi = _mm256_sub_epi16(_mm256_add_epi16(vHi, Fifteenths(uHi, mHi)), Fifteenths(vHi, mHi));
    lo = _mm256_and_si256(lo, low8);
    hi = _mm256_and_si256(hi, low8);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), _mm256_max_epu8(s, d), alphaMask);
}

}  // namespace

KS_AVX2 uint32_t ImgBltVecArgbTo565(uint8_t* d, const uint8_t* s, uint32_t count) {
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16)
        Store8(d + 2 * x, To565x16(Load8(s + 4 * x), Load8(s + 4 * x + 32)));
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
        Store8(d + 2 * x, To565x16(Blend8888(Load8(s + 4 * x), d0), Blend8888(Load8(s + 4 * x + 32), d1)));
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

#undef KS_AVX2
