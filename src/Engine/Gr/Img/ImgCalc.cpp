/*
 * Computes mip level counts and level byte sizes; the format variant looks up bit count and block
 * dims and passes them on.
 */
#include "Engine/Gr/Img/ImgCalc.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgFmt.h"

uint32_t ImgCalcLevelCount(const Coord2u& dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    uint32_t n = dims.x > dims.y ? dims.x : dims.y;
    uint32_t high = MathHighBitPos(n);
    // The power-of-two test comes first, so a side of 1 never shifts by high - 1. A side of 6 has
    // the bit below its highest set and gets 4 levels, a side of 5 gets 3.
    if (!MathIsPow2(n) && (n >> (high - 1) & 1))
        return high + 2;
    return high + 1;
}

static uint64_t RoundUpToMultiple(uint64_t value, uint32_t multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~static_cast<uint64_t>(multiple - 1);
}

size_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims, uint32_t level) {
    // Shifting a 32-bit side by 32 or more is undefined, so such levels count as 0 and become 1.
    uint64_t w = level < 32 ? dims.x >> level : 0;
    uint64_t h = level < 32 ? dims.y >> level : 0;
    w = RoundUpToMultiple(w ? w : 1, blockDims.x);
    h = RoundUpToMultiple(h ? h : 1, blockDims.y);
    uint64_t pixels, bits;
    bool overflow = __builtin_mul_overflow(w, h, &pixels) || __builtin_mul_overflow(pixels, bitCount, &bits);
    ASSERTMSG(!overflow, "level size fits size_t");
    return bits / 8;
}

size_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level) {
    Coord2u blockDims;
    ImgFmtGetBlockDims(&blockDims, format);
    return ImgCalcLevelSize(ImgFmtGetBitCount(format), blockDims, dims, level);
}
