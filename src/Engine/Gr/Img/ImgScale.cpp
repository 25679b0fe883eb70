/*
 * Resizes 32-bit images with a 4 by 4 tap cubic filter whose taps wrap around the image edges.
 * ImgScaleBicubic sends exact power-of-two halvings to ScaleHalf, where one set of weights serves
 * all pixels, and other sizes to ScaleGeneral, which computes weights per row and column. Both use
 * FilterPixel; ScaleHalf also has an eight-pixel AVX2 version that must repeat its arithmetic step
 * for step, so that the result does not depend on the processor.
 */
#include "Engine/Gr/Img/ImgScale.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Cpu.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
// Compiled for AVX2 whatever the build's baseline; called only after CpuFeatures reports it.
#define KS_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Weights of the taps -1, 0, +1, +2 for the fraction t in [0, 1).
void Kernel(float t, float s, float w[4]) {
    // The four weights sum to 1 for any s, so flat areas keep their value. At t = 0 they are 0, 1,
    // 0, 0. With s = 0.5 and t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625; the negative outer
    // taps are why results need clamping.
    float t2 = t * t, t3 = t2 * t;
    w[0] = -s * t3 + 2.0f * s * t2 - s * t;
    w[1] = (2.0f - s) * t3 + (s - 3.0f) * t2 + 1.0f;
    w[2] = (s - 2.0f) * t3 + (3.0f - 2.0f * s) * t2 + s * t;
    w[3] = s * t3 - s * t2;
}

inline float Clamp255(float v) {
    return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
}

// One destination pixel from the 16 taps rows[r][cols[c]] with weights w[r * 4 + c].
inline uint32_t FilterPixel(const uint32_t* const rows[4], const uint32_t cols[4], const float w[16]) {
    float alpha = 0.0f;
    float weighted[3] = {0.0f, 0.0f, 0.0f};  // by weight and alpha: blue, green, red
    float plain[3] = {0.0f, 0.0f, 0.0f};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            uint32_t p = rows[r][cols[c]];
            float weight = w[r * 4 + c];
            float wa = weight * static_cast<float>(p >> 24);
            alpha += wa;
            for (int ch = 0; ch < 3; ++ch) {
                float v = static_cast<float>((p >> (8 * ch)) & 0xFF);
                weighted[ch] += wa * v;
                plain[ch] += weight * v;
            }
        }
    }
    // Colour is averaged by alpha so that transparent texels do not bleed in. If half the weight
    // falls on red 200 at alpha 255 and half on black at alpha 0, alpha is 127.5 and red is 200 *
    // 127.5 / 127.5 = 200, where the plain sum gives 100.
    float a = Clamp255(alpha);
    uint32_t out = MathRoundToUnsigned(a);
    // At a rounded alpha of 0 the plain sum avoids dividing by zero and keeps the colour of fully
    // transparent areas. Otherwise the divisor is at least 0.5.
    bool partial = out != 0 && out != 255;
    out <<= 24;
    for (int ch = 0; ch < 3; ++ch) {
        float v = partial ? weighted[ch] / a : plain[ch];
        out |= MathRoundToUnsigned(Clamp255(v)) << (8 * ch);
    }
    return out;
}

inline uint32_t Wrap(int64_t v, uint32_t size) {
    // The 64-bit operand keeps the remainder signed: -1 with size 4 gives -1, then 3.
    int64_t m = v % size;
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

#if defined(__x86_64__)
// Sixteen pixels from p: the even ones and the odd ones, eight each in order.
KS_AVX2 inline void Deinterleave(const uint32_t* p, __m256i* even, __m256i* odd) {
    // The shuffles work within 128-bit halves and leave the even pixels as 0, 2, 8, 10, 4, 6, 12,
    // 14; the permute then swaps the middle pairs to restore order.
    const __m256 lo = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const __m256 hi = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)));
    *even = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, 0x88)), 0xD8);
    *odd = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, 0xDD)), 0xD8);
}

// Clamped to [0, 255] and rounded half away from zero, as MathRoundToUnsigned rounds: the
// fraction above the truncated value is exact.
KS_AVX2 inline __m256i RoundByte(__m256 v) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i whole = _mm256_cvttps_epi32(v);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    // A true comparison lane is -1 as an integer, so subtracting it adds one.
    return _mm256_sub_epi32(whole, _mm256_castps_si256(up));
}

// Destination pixels j .. j + 7 of a halving row, each lane summing its 16 taps in the
// order FilterPixel does, with the same single-precision operations. The taps are source
// columns 2j - 1 to 2j + 16, all inside the row.
KS_AVX2 void HalfPixels8(uint32_t* dest, const uint32_t* const rows[4], uint32_t j, const float w[16]) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256 alpha = _mm256_setzero_ps();
    __m256 weighted[3] = {alpha, alpha, alpha}, plain[3] = {alpha, alpha, alpha};
    for (int r = 0; r < 4; ++r) {
        // Neighbouring outputs are two source pixels apart, so the even pixels from 2j - 1 are tap
        // -1 for all eight lanes and the odd ones tap 0. Starting two pixels later gives taps +1
        // and +2.
        __m256i taps[4];
        Deinterleave(rows[r] + 2 * j - 1, &taps[0], &taps[1]);
        Deinterleave(rows[r] + 2 * j + 1, &taps[2], &taps[3]);
        for (int c = 0; c < 4; ++c) {
            const __m256 weight = _mm256_set1_ps(w[r * 4 + c]);
            // Multiplication and addition stay separate, as in FilterPixel; a fused operation
            // rounds once and could change the last bit.
            const __m256 wa = _mm256_mul_ps(weight, _mm256_cvtepi32_ps(_mm256_srli_epi32(taps[c], 24)));
            alpha = _mm256_add_ps(alpha, wa);
            for (int ch = 0; ch < 3; ++ch) {
                const __m256 v = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(taps[c], 8 * ch), byte));
                weighted[ch] = _mm256_add_ps(weighted[ch], _mm256_mul_ps(wa, v));
                plain[ch] = _mm256_add_ps(plain[ch], _mm256_mul_ps(weight, v));
            }
        }
    }
    const __m256 a = _mm256_min_ps(_mm256_max_ps(alpha, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i outAlpha = RoundByte(a);
    // Partly transparent: alpha rounds to neither 0 nor 255.
    const __m256i partial = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi32(outAlpha, _mm256_setzero_si256()), _mm256_cmpeq_epi32(outAlpha, byte)),
        _mm256_set1_epi32(-1));
    __m256i out = _mm256_slli_epi32(outAlpha, 24);
    for (int ch = 0; ch < 3; ++ch) {
        // The division runs in every lane, even where a is 0; the blend discards those quotients
        // and takes the plain sum.
        const __m256 v = _mm256_blendv_ps(plain[ch], _mm256_div_ps(weighted[ch], a), _mm256_castsi256_ps(partial));
        out = _mm256_or_si256(out, _mm256_slli_epi32(RoundByte(v), 8 * ch));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), out);
}
#endif

void ScaleHalf(uint32_t* dest, const Coord2u& destDims, const uint32_t* source, const Coord2u& sourceDims,
               float sharpness) {
    // The kernel's own values at t = 0.5: (4 + s) / 8 and -s / 8, to the last bit of the
    // general path's weights.
    float k[4];
    // A halved pixel j is centred at source position 2j + 0.5, so the fraction is 0.5 on both axes
    // for every pixel.
    Kernel(0.5f, sharpness, k);
    const float b12 = k[2], b03 = k[3];
    const float corner = b03 * b03, edge = b03 * b12, centre = b12 * b12;
    const float w[16] = {corner, edge, edge, corner, edge, centre, centre, edge,
                         edge, centre, centre, edge, corner, edge, edge, corner};
    // Masking replaces Wrap and needs power-of-two source sizes, which the caller has checked. For
    // i = 0 and r = 0 the unsigned -1 masks to the last row.
    const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    [[maybe_unused]] const bool vector = (CpuFeatures() & CPU_AVX2) != 0;
    for (uint32_t i = 0; i < destDims.y; ++i) {
        const uint32_t* rows[4];
        for (uint32_t r = 0; r < 4; ++r)
            rows[r] = source + static_cast<size_t>((2 * i + r - 1) & maskY) * sourceDims.x;
        uint32_t j = 0;
        // Shares j and dest with the vector loop, so either can continue where the other stopped.
        const auto plainTo = [&](uint32_t end) {
            for (; j < end; ++j) {
                const uint32_t cols[4] = {(2 * j - 1) & maskX, 2 * j, (2 * j + 1) & maskX, (2 * j + 2) & maskX};
                *dest++ = FilterPixel(rows, cols, w);
            }
        };
#if defined(__x86_64__)
        // Eight at a time where no tap wraps: from pixel 1 while 2j + 16 stays in the row.
        if (vector && sourceDims.x >= 18) {
            // Pixel 0 needs the wrapped column -1. For a source width of 32, pixel 0 is done
            // singly, 1 to 8 as a vector and 9 to 15 singly, since 2 * 9 + 16 is past the row.
            plainTo(1);
            for (; 2 * j + 16 < sourceDims.x; j += 8, dest += 8)
                HalfPixels8(dest, rows, j, w);
        }
#endif
        plainTo(destDims.x);
    }
}

void ScaleGeneral(uint32_t* dest, const Coord2u& destDims, const uint32_t* source, const Coord2u& sourceDims,
                  float sharpness) {
    const float rcpX = 1.0f / static_cast<float>(destDims.x), rcpY = 1.0f / static_cast<float>(destDims.y);
    const float sourceX = static_cast<float>(sourceDims.x), sourceY = static_cast<float>(sourceDims.y);
    for (uint32_t i = 0; i < destDims.y; ++i) {
        // Aligns pixel centres rather than corners. Going from 2 rows to 4, row 0 maps to -0.25:
        // the base is -1, the fraction 0.75, and the wrapped rows are 0, 1, 0, 1.
        float y = (static_cast<float>(i) + 0.5f) * sourceY * rcpY - 0.5f;
        int32_t baseY = MathFloorToInt(y);
        float wy[4];
        Kernel(y - static_cast<float>(baseY), sharpness, wy);
        const uint32_t* rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = source + static_cast<size_t>(Wrap(static_cast<int64_t>(baseY) + r - 1, sourceDims.y)) * sourceDims.x;
        for (uint32_t j = 0; j < destDims.x; ++j) {
            float x = (static_cast<float>(j) + 0.5f) * sourceX * rcpX - 0.5f;
            int32_t baseX = MathFloorToInt(x);
            float wx[4];
            Kernel(x - static_cast<float>(baseX), sharpness, wx);
            uint32_t cols[4];
            float w[16];
            // The footprint stays four taps wide at any ratio: shrinking 8 columns to 1 maps to
            // 3.5 and reads columns 2 to 5 only.
            for (int c = 0; c < 4; ++c)
                cols[c] = Wrap(static_cast<int64_t>(baseX) + c - 1, sourceDims.x);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    w[r * 4 + c] = wy[r] * wx[c];
            *dest++ = FilterPixel(rows, cols, w);
        }
    }
}

}  // namespace

void ImgScaleBicubic(uint32_t* dest, const Coord2u& destDims, const uint32_t* source, const Coord2u& sourceDims,
                     float sharpness) {
    // Zero sizes would divide by zero in the scale factors or in Wrap. The buffers must not
    // overlap, since source rows are read again after output has been written.
    ASSERT(destDims.x && destDims.y && sourceDims.x && sourceDims.y);
    if (MathIsPow2(destDims.x) && MathIsPow2(destDims.y) && sourceDims.x == 2 * destDims.x &&
        sourceDims.y == 2 * destDims.y)
        ScaleHalf(dest, destDims, source, sourceDims, sharpness);
    else
        ScaleGeneral(dest, destDims, source, sourceDims, sharpness);
}
