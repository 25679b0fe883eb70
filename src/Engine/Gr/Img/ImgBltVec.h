// Vector row kernels for the blit driver's most used pairs, for processors with AVX2
// (CpuFeatures): each converts the leading pixels of a row in whole vector steps and
// returns how many it converted; the blitter's own loop finishes the row. The results are
// bit for bit those of the per-pixel table paths. Call them only when CPU_AVX2 is present.
#pragma once

#include <cstdint>

// ARGB 8888 (or XRGB 8888) to RGB 565, channels narrowed as the precision tables round.
uint32_t ImgBltVecArgbTo565(uint8_t* dest, const uint8_t* source, uint32_t count);
// RGB 565 to opaque ARGB 8888, channels widened as the precision tables do.
uint32_t ImgBltVec565ToArgb(uint8_t* dest, const uint8_t* source, uint32_t count);
// ARGB 8888 to ABGR 8888 and back: red and blue bytes exchanged.
uint32_t ImgBltVecSwapRedBlue(uint8_t* dest, const uint8_t* source, uint32_t count);
// XRGB 8888 to ARGB 8888: the fourth byte set to 255.
uint32_t ImgBltVecSetAlpha(uint8_t* dest, const uint8_t* source, uint32_t count);
// ARGB 8888 source blended onto an ARGB 8888 destination with the 4-bit factor of the
// source alpha (the blend table's sums); alpha the larger of the two.
uint32_t ImgBltVecBlendArgb(uint8_t* dest, const uint8_t* source, uint32_t count);
// The same blend onto an RGB 565 destination, widened, blended and narrowed again.
uint32_t ImgBltVecBlendArgbOnto565(uint8_t* dest, const uint8_t* source, uint32_t count);
