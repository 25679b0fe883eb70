// The 27 pixel formats every image, texture level and blit names its layout by, and the
// small questions about them: classification, bits per pixel, alpha bits, block dims,
// display name, channel masks, lookup by masks, and the conversion of one packed pixel.
// Multi-byte pixels are little-endian; a block-compressed format stores rows of 4 x 4
// blocks. A format of GR_FORMATS or more is a programming error (fatal) everywhere but in
// ImgFmtFindByMasks, whose answer GR_FORMAT_NONE the file readers refuse.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

enum GrFormat : uint32_t {
    GR_FORMAT_ARGB8888 = 0,   // B, G, R, A bytes
    GR_FORMAT_XRGB8888 = 1,   // as ARGB 8888, the top byte carries no colour
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,     // B, G, R bytes
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,     // bit 15 unused
    GR_FORMAT_R32F = 7,       // one float; grey level = value * 255
    GR_FORMAT_AL88 = 8,       // luminance 0-7, alpha 8-15
    GR_FORMAT_AL44 = 9,       // luminance 0-3, alpha 4-7
    GR_FORMAT_AL8 = 10,       // one byte that is luminance and alpha
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,        // index into a 256-entry ARGB 8888 palette
    GR_FORMAT_VU88 = 14,      // signed U 0-7, V 8-15
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,      // explicit alpha, premultiplied colour
    GR_FORMAT_DXT3 = 17,      // explicit alpha
    GR_FORMAT_DXT4 = 18,      // interpolated alpha, premultiplied colour
    GR_FORMAT_DXT5 = 19,      // interpolated alpha
    GR_FORMAT_DXTA = 20,      // interpolated alpha block only
    GR_FORMAT_DXTL = 21,      // interpolated luminance scale, then colour; opaque
    GR_FORMAT_DXTN = 22,      // normal map: X in the alpha block, Y and Z in the colour block
    GR_FORMAT_INTZ = 23,      // readable depth-stencil, 24 + 8 bits
    GR_FORMAT_ABGR8888 = 24,  // R, G, B, A bytes
    GR_FORMAT_BGR888 = 25,    // R, G, B bytes
    GR_FORMAT_UV88 = 26,      // signed V 0-7, U 8-15
    GR_FORMATS = 27,
    GR_FORMAT_NONE = GR_FORMATS,
};

// Classification flags (ImgFmtClassify).
inline constexpr uint32_t IMG_FMT_COMPRESSED = 0x001;        // 4 x 4 blocks
inline constexpr uint32_t IMG_FMT_PACKED_COLOR = 0x002;      // packed colour channels
inline constexpr uint32_t IMG_FMT_PACKED_LUMINANCE = 0x004;  // packed luminance (in the red width) and alpha
inline constexpr uint32_t IMG_FMT_PALETTED = 0x008;
inline constexpr uint32_t IMG_FMT_COLOR = 0x010;
inline constexpr uint32_t IMG_FMT_ALPHA = 0x020;
inline constexpr uint32_t IMG_FMT_BINARY_ALPHA = 0x040;
inline constexpr uint32_t IMG_FMT_GRADED_ALPHA = 0x080;
inline constexpr uint32_t IMG_FMT_LUMINANCE = 0x100;         // one channel (also R 32F and INTZ)
inline constexpr uint32_t IMG_FMT_NORMAL_MAP = 0x200;
inline constexpr uint32_t IMG_FMT_SIGNED = 0x400;
inline constexpr uint32_t IMG_FMT_BGR = 0x800;               // red in the lowest bits

struct ImgChannelMasks {
    uint32_t blueMask;
    uint32_t greenMask;
    uint32_t redMask;
    uint32_t alphaMask;
};

// The classification flags.
uint32_t ImgFmtClassify(uint32_t format);
// Bits per pixel: 32, 24, 16, 8 or 4.
uint32_t ImgFmtGetBitCount(uint32_t format);
// Alpha bits an image writer records (XRGB 8888 reports 8, DXT4 and DXT5 report 4).
uint32_t ImgFmtGetAlphaBits(uint32_t format);
// {4, 4} for block-compressed formats, else {1, 1}.
void ImgFmtGetBlockDims(Coord2u* dims, uint32_t format);
// Display name, such as u"ARGB 8888".
const char16_t* ImgFmtGetName(uint32_t format);
// Masks from the channel widths, blue at bit 0 upward; AL 8 and VU 88 have fixed masks.
void ImgFmtGetChannelMasks(ImgChannelMasks* masks, uint32_t format);
// Where the channels really sit in a pixel, as a file stores them: the channel masks, with
// red and blue exchanged for the BGR formats.
void ImgFmtGetStoredMasks(ImgChannelMasks* masks, uint32_t format);
// The first format in value order of the packed kind asked for (luminance or colour)
// whose masks all match; GR_FORMAT_NONE when none does. A file reader passes its pixel
// bit count: then only formats of that size match, by their stored masks, so 8-8-8 masks
// of 24-bit pixels find RGB 888 (not XRGB 8888) and red-low masks find BGR 888.
uint32_t ImgFmtFindByMasks(const ImgChannelMasks& masks, bool luminance, uint32_t bitCount = 0);
// One packed pixel from sourceFormat to destFormat through 8-bit channels; both formats
// must be packed (colour or luminance). A missing source channel reads as 255.
uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value);
