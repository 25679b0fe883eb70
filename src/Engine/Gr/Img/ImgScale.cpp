#include "Engine/Gr/Img/ImgScale.h"

#include "Base/Os/Assert.h"

#include <cstddef>

namespace {

// Weights of the taps -1, 0, +1, +2 for the fraction t in [0, 1).
void Kernel(float t, float s, float w[4]) {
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
    float a = Clamp255(alpha);
    uint32_t out = MathRoundToUnsigned(a);
    bool partial = out != 0 && out != 255;
    out <<= 24;
    for (int ch = 0; ch < 3; ++ch) {
        float v = partial ? weighted[ch] / a : plain[ch];
        out |= MathRoundToUnsigned(Clamp255(v)) << (8 * ch);
    }
    return out;
}

inline uint32_t Wrap(int64_t v, uint32_t size) {
    int64_t m = v % size;
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

void ScaleHalf(uint32_t* dest, const Coord2u& destDims, const uint32_t* source, const Coord2u& sourceDims,
               float sharpness) {
    // The kernel's own values at t = 0.5: (4 + s) / 8 and -s / 8, to the last bit of the
    // general path's weights.
    float k[4];
    Kernel(0.5f, sharpness, k);
    const float b12 = k[2], b03 = k[3];
    const float corner = b03 * b03, edge = b03 * b12, centre = b12 * b12;
    const float w[16] = {corner, edge, edge, corner, edge, centre, centre, edge,
                         edge, centre, centre, edge, corner, edge, edge, corner};
    const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    for (uint32_t i = 0; i < destDims.y; ++i) {
        const uint32_t* rows[4];
        for (uint32_t r = 0; r < 4; ++r)
            rows[r] = source + static_cast<size_t>((2 * i + r - 1) & maskY) * sourceDims.x;
        for (uint32_t j = 0; j < destDims.x; ++j) {
            const uint32_t cols[4] = {(2 * j - 1) & maskX, 2 * j, (2 * j + 1) & maskX, (2 * j + 2) & maskX};
            *dest++ = FilterPixel(rows, cols, w);
        }
    }
}

void ScaleGeneral(uint32_t* dest, const Coord2u& destDims, const uint32_t* source, const Coord2u& sourceDims,
                  float sharpness) {
    const float rcpX = 1.0f / static_cast<float>(destDims.x), rcpY = 1.0f / static_cast<float>(destDims.y);
    const float sourceX = static_cast<float>(sourceDims.x), sourceY = static_cast<float>(sourceDims.y);
    for (uint32_t i = 0; i < destDims.y; ++i) {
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
    ASSERT(destDims.x && destDims.y && sourceDims.x && sourceDims.y);
    if (MathIsPow2(destDims.x) && MathIsPow2(destDims.y) && sourceDims.x == 2 * destDims.x &&
        sourceDims.y == 2 * destDims.y)
        ScaleHalf(dest, destDims, source, sourceDims, sharpness);
    else
        ScaleGeneral(dest, destDims, source, sourceDims, sharpness);
}
