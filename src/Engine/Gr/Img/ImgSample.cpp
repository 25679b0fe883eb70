/*
 * Finds the 16-byte block holding the texel, extracts its three-bit alpha code and evaluates that
 * code against the block's two endpoint alphas. Coordinates scale by size minus one, so 1 lands on
 * the last texel.
 */
#include "Engine/Gr/Img/ImgSample.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgFmt.h"

uint32_t ImgSampleDxt5Alpha(const void* bits, uint32_t format, const Coord2u* dims, const float* uv) {
    ASSERT(bits);
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERTMSG(dims->x && dims->y, "dims.x && dims.y");
    ASSERTMSG(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1,
              "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    float fx = static_cast<float>(dims->x - 1) * uv[0];
    float fy = static_cast<float>(dims->y - 1) * uv[1];
    uint32_t x = MathFloorToUnsigned(fx);
    uint32_t y = MathFloorToUnsigned(fy);
    uint32_t blocksPerRow = (dims->x + 3) / 4;
    const uint8_t* block = static_cast<const uint8_t*>(bits) + ((y / 4) * blocksPerRow + x / 4) * 16;
    uint32_t i = (y % 4) * 4 + x % 4;
    // The 48 code bits are split into two 24-bit halves of eight texels; texel 10 uses the second
    // half, shifted by 6.
    const uint8_t* half = i < 8 ? block + 2 : block + 5;
    uint32_t packed = half[0] | half[1] << 8 | half[2] << 16;
    uint32_t code = (packed >> (3 * (i % 8))) & 7;
    uint32_t alpha0 = block[0], alpha1 = block[1];
    if (code == 0)
        return alpha0;
    if (code == 1)
        return alpha1;
    // Endpoint order selects the mode. With 255 and 0, code 2 gives (6 * 255 + 3) / 7 = 219.
    if (alpha0 > alpha1)
        return ((8 - code) * alpha0 + (code - 1) * alpha1 + 3) / 7;
    if (code == 6)
        return 0;
    if (code == 7)
        return 255;
    return ((6 - code) * alpha0 + (code - 1) * alpha1 + 3) / 5;
}
