// DXT block coding: one 4 x 4 block of ARGB 8888 pixels (16 words, row order) to a block
// of the DXT family and back, and the uniform blocks other code builds without pixels.
// A block is made of parts of 8 bytes (two little-endian words each), the alpha part
// first: a colour part (two RGB 565 endpoints, sixteen 2-bit indices), an explicit alpha
// part (sixteen 4-bit alphas) or an interpolated alpha part (two 8-bit endpoints, sixteen
// 3-bit indices). The colour encoder fits its endpoints by least squares along the widest
// axis of a fixed-point YCbCr space and refines them one quantisation step at a time.
// Everything works on the stack; nothing allocates.
#pragma once

#include <cstdint>

// How alpha is coded (alphaEnc).
inline constexpr uint32_t IMG_DXT_ALPHA_NONE = 0;      // colour part only, opaque (encoding only)
inline constexpr uint32_t IMG_DXT_ALPHA_1BIT = 1;      // index 3 of a three-colour block (DXT1)
inline constexpr uint32_t IMG_DXT_ALPHA_EXPLICIT = 2;  // explicit 4-bit part (DXT2, DXT3)
inline constexpr uint32_t IMG_DXT_ALPHA_INTERP = 3;    // interpolated part (DXT4, DXT5, DXTA, DXTL, DXTN)

// How colour relates to alpha (colour mode).
inline constexpr uint32_t IMG_DXT_COLOR_STRAIGHT = 0;
inline constexpr uint32_t IMG_DXT_COLOR_PREMULTIPLIED = 1;  // DXT2, DXT4
inline constexpr uint32_t IMG_DXT_COLOR_INTENSITY = 2;      // DXTL: alpha carries the brightness
inline constexpr uint32_t IMG_DXT_COLOR_NONE = 3;           // DXTA: no colour part

// Appends the block's parts (alpha part first, 2 words each) at outWords[*wordCount] and
// advances *wordCount. The 16 pixels are scratch: the encoder overwrites them.
void ImgDxtEncodeBlock(uint32_t* outWords, uint32_t* wordCount, uint32_t* pixels, uint32_t alphaEnc,
                       uint32_t colorMode);
// Writes the 16 ARGB 8888 pixels of a block; alphaEnc must be 1, 2 or 3.
void ImgDxtDecodeBlock(uint32_t* pixels, const void* block, uint32_t alphaEnc, uint32_t colorMode);
// The colour part that shows one colour (0xRRGGBB) on all 16 pixels as closely as RGB 565
// allows; with dxt1 the three-colour form may be used.
void ImgDxtSolidBlock(uint32_t* colorPart, uint32_t rgb, bool dxt1);
// An interpolated alpha part of one alpha value (at most 255).
void ImgDxtSolidAlphaBlock(uint32_t* alphaPart, uint32_t alpha);
// The interpolated alpha part of the alpha bytes of 16 pixels.
void ImgDxtEncodeAlpha8(uint32_t* alphaPart, const uint32_t* pixels);
// Replaces the alpha bytes of 16 pixels with those of an interpolated alpha part.
void ImgDxtDecodeAlpha8(uint32_t* pixels, const void* alphaPart);
