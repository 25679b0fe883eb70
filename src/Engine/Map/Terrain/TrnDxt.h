// Block codec helpers of the terrain's own textures, which are built directly in compressed
// form: a 4 × 4 block of light intensities to a DXT5 block (with its 2 × 2 mip texels), three
// DXT3 layer blocks blended into one DXT1 block, and four DXT1 blocks reduced to one for the
// next level. Colours stay in 5:6:5 units throughout; the DXT1 encoder picks its endpoints by
// a luminance key (B + 5·G + 3·R) and quantises with reciprocal tables, never dividing, so
// every result is exact and the same on every machine. The working buffers are shared: only
// one thread (the map thread) may use these at a time.
#pragma once

#include <cstdint>

// A DXT5 block of 16 bytes from four rows of four intensity bytes (rows stride apart): alpha
// is the inverse intensity, every texel shows colour0 of colorWord. mip receives the 2 × 2
// averages as two rows of two bytes, stride apart, written after the block is read (mip may
// be source).
void TrnDxt5LightBlock(const uint8_t* source, uint32_t stride, uint32_t colorWord, uint8_t* output, uint8_t* mip);
// Blends three DXT3 blocks (layer 0 at the bottom, each later one over it by its alpha) into
// one 8-byte DXT1 block.
void TrnDxtBlendLayers(const uint8_t* layer0, const uint8_t* layer1, const uint8_t* layer2, uint8_t* output);
// One DXT1 block from the 2 × 2 blocks at source and source + stride (two 8-byte blocks each).
void TrnDxt1Downsample(const uint8_t* source, uint32_t stride, uint8_t* output);
