// Pixel-format classification, names, mask lookups and single-pixel conversion.
#include "Engine/Gr/Img/ImgFmt.h"

#include "Engine/Gr/Img/ImgPrec.h"
#include "Support/Fatal.h"

#include <string>

namespace ImgFmtTest_cpp {

// Walks the format values below GR_FORMATS and relies on their order: the block formats must stay
// one unbroken run from DXT1 to DXTN, or the range check below gives the wrong expectation.
TEST(ImgFmt, BlockDimsBitCountsAndNames) {
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        Coord2u dims;
        ImgFmtGetBlockDims(&dims, f);
        bool block = f >= GR_FORMAT_DXT1 && f <= GR_FORMAT_DXTN;
        EXPECT_EQ(dims.x, block ? 4u : 1u) << f;
        EXPECT_EQ(dims.y, block ? 4u : 1u) << f;
        // Classification returns a bit set, so it is reduced to a bool with != 0 before it is
        // compared with block.
        EXPECT_EQ((ImgFmtClassify(f) & IMG_FMT_COMPRESSED) != 0, block) << f;
    }
    // Building std::u16string makes the comparison go by characters rather than by address.
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_VU88)), u"VU 88");
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_UV88)), u"UV 88");
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_ARGB8888)), u"ARGB 8888");
    // Bits per pixel, averaged over a 4 x 4 block: a 64-bit DXT1 block gives 64 / 16 = 4, a
    // 128-bit DXT5 block 128 / 16 = 8.
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXT1), 4u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXTA), 4u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXT5), 8u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_BGR888), 24u);
    // The unused byte of XRGB 8888 counts as 8 alpha bits here, although a lookup by masks treats
    // the format as having no alpha. A non-zero count therefore does not prove that a format
    // carries alpha.
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_XRGB8888), 8u);
    // This is storage per pixel, not precision: the 64-bit alpha half of a DXT5 block spread over
    // 16 pixels is 4 bits.
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_DXT5), 4u);
    // Compared as a whole, so giving P 8 one more flag fails here too.
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_P8), IMG_FMT_PALETTED | IMG_FMT_COLOR | IMG_FMT_ALPHA | IMG_FMT_BINARY_ALPHA);
}

// GR_FORMATS is the first value refused. GR_FORMAT_NONE fails the same condition, so callers must
// test for it before they ask about a format.
TEST(ImgFmt, OutOfRangeFormatIsFatal) {
    EXPECT_FATAL(ImgFmtClassify(GR_FORMATS), "format < GR_FORMATS");
    EXPECT_FATAL(ImgFmtGetName(100), "format < GR_FORMATS");
    Coord2u dims;
    EXPECT_FATAL(ImgFmtGetBlockDims(&dims, GR_FORMAT_NONE), "format < GR_FORMATS");
}

TEST(ImgFmt, ChannelMasks) {
    struct Case {
        uint32_t format;
        ImgChannelMasks masks;
    };
    // Rows run blue, green, red, alpha, and 0 means the channel is absent. ABGR 8888 and BGR 888
    // give the same masks as their red-high partners, so these masks do not tell the byte order.
    // Luminance sits in the red mask, and in AL 8 the same byte serves as both luminance and
    // alpha.
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {0xff, 0xff00, 0xff0000, 0xff000000}},
        {GR_FORMAT_ABGR8888, {0xff, 0xff00, 0xff0000, 0xff000000}},
        {GR_FORMAT_BGR888, {0xff, 0xff00, 0xff0000, 0}},
        {GR_FORMAT_RGB565, {0x1f, 0x7e0, 0xf800, 0}},
        {GR_FORMAT_ARGB1555, {0x1f, 0x3e0, 0x7c00, 0x8000}},
        {GR_FORMAT_ARGB4444, {0xf, 0xf0, 0xf00, 0xf000}},
        {GR_FORMAT_AL88, {0, 0, 0xff, 0xff00}},
        {GR_FORMAT_AL8, {0, 0, 0xff, 0xff}},
        {GR_FORMAT_VU88, {0, 0xff00, 0xff, 0}},
        {GR_FORMAT_A8, {0, 0, 0, 0xff}},
    };
    for (const Case& c : cases) {
        ImgChannelMasks m;
        ImgFmtGetChannelMasks(&m, c.format);
        EXPECT_EQ(m.blueMask, c.masks.blueMask) << c.format;
        EXPECT_EQ(m.greenMask, c.masks.greenMask) << c.format;
        EXPECT_EQ(m.redMask, c.masks.redMask) << c.format;
        EXPECT_EQ(m.alphaMask, c.masks.alphaMask) << c.format;
    }
}

TEST(ImgFmt, FindByMasks) {
    struct Case {
        ImgChannelMasks masks;
        // Needed because masks alone are ambiguous: red 0xff with alpha 0xff00 is AL 88 when this
        // is true and matches nothing when it is false.
        bool luminance;
        uint32_t format;
    };
    const Case cases[] = {
        {{0xff, 0xff00, 0xff0000, 0xff000000}, false, GR_FORMAT_ARGB8888},
        // XRGB 8888 comes first in value order and has the same masks as RGB 888 (never BGR 888).
        {{0xff, 0xff00, 0xff0000, 0}, false, GR_FORMAT_XRGB8888},
        {{0x1f, 0x7e0, 0xf800, 0}, false, GR_FORMAT_RGB565},
        {{0, 0, 0xff, 0xff}, true, GR_FORMAT_AL8},
        {{0, 0, 0xff, 0}, true, GR_FORMAT_L8},
        {{0, 0, 0, 0xff}, false, GR_FORMAT_A8},
        {{0, 0, 0, 0xff}, true, GR_FORMAT_NONE},
        {{0, 0, 0xff, 0xff00}, true, GR_FORMAT_AL88},
        {{0, 0, 0xff, 0xff00}, false, GR_FORMAT_NONE},
        {{0xff0000, 0xff00, 0xff, 0xff000000}, false, GR_FORMAT_NONE},  // A8B8G8R8
        {{0, 0xff00, 0xff, 0}, false, GR_FORMAT_NONE},                  // VU 88 is not packed
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtFindByMasks(c.masks, c.luminance), c.format) << c.masks.redMask << " " << c.luminance;
}

TEST(ImgFmt, FindByMasksOfAPixelSize) {
    // Masks in the order blue, green, red, alpha.
    struct Case {
        ImgChannelMasks masks;
        // The pixel size separates formats with equal masks: blue 0xff, green 0xff00, red 0xff0000
        // is RGB 888 at 24 bits and XRGB 8888 at 32. With a size given, red-low masks can also
        // find BGR 888 and ABGR 8888, which the two-argument lookup does not return for them.
        uint32_t bitCount;
        uint32_t format;
    };
    const Case cases[] = {
        {{0xff, 0xff00, 0xff0000, 0}, 24, GR_FORMAT_RGB888},
        {{0xff, 0xff00, 0xff0000, 0}, 32, GR_FORMAT_XRGB8888},
        {{0xff0000, 0xff00, 0xff, 0}, 24, GR_FORMAT_BGR888},
        {{0xff, 0xff00, 0xff0000, 0xff000000}, 32, GR_FORMAT_ARGB8888},
        {{0xff0000, 0xff00, 0xff, 0xff000000}, 32, GR_FORMAT_ABGR8888},
        {{0x1f, 0x7e0, 0xf800, 0}, 16, GR_FORMAT_RGB565},
        {{0x1f, 0x7e0, 0xf800, 0}, 32, GR_FORMAT_NONE},
        {{0xff0000, 0xff00, 0xff, 0}, 32, GR_FORMAT_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtFindByMasks(c.masks, false, c.bitCount), c.format) << c.masks.redMask << " " << c.bitCount;
    // Stored masks differ from the channel masks only for the red-low formats.
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        ImgChannelMasks channel, stored;
        ImgFmtGetChannelMasks(&channel, format);
        ImgFmtGetStoredMasks(&stored, format);
        const bool bgr = ImgFmtClassify(format) & IMG_FMT_BGR;
        // Red and blue trade places for a red-low format: ABGR 8888 has channel red 0xff0000 and
        // blue 0xff, so its stored red is 0xff and its stored blue 0xff0000.
        EXPECT_EQ(stored.redMask, bgr ? channel.blueMask : channel.redMask) << format;
        EXPECT_EQ(stored.blueMask, bgr ? channel.redMask : channel.blueMask) << format;
        EXPECT_EQ(stored.greenMask, channel.greenMask) << format;
        EXPECT_EQ(stored.alphaMask, channel.alphaMask) << format;
    }
}

TEST(ImgFmt, ConvertPixel) {
    // Alpha 0x80, red 0xFF, green 0x80, blue 0x40: four fields that mostly differ, so a swapped
    // channel shows up in the result.
    const uint32_t argb = 0x80FF8040;
    struct Case {
        // Destination comes before source, the same order as the arguments of ImgFmtConvertPixel.
        uint32_t dest, source, value, expected;
    };
    // Each IMG_PREC_DN offset starts a run of the table indexed by the 8-bit value. Reading the
    // expected fields from there ties the RGB 565 case to the table's own rounding.
    const uint32_t r5 = g_imgPrecTable[IMG_PREC_DN_5_8 + 0xFF], g6 = g_imgPrecTable[IMG_PREC_DN_6_8 + 0x80],
                   b5 = g_imgPrecTable[IMG_PREC_DN_5_8 + 0x40];
    // Luminance equals the plain mean: (255 + 128 + 64) / 3 = 149 = 0x95. Short fields widen to
    // the full range, so 4444 value 0x8F30 becomes 0x88FF3300. A source without alpha reads as
    // opaque, and bit 15 of RGB 555 is ignored on input and clear on output. One-bit alpha
    // switches between 0x7F and 0x80.
    const Case cases[] = {
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, argb, 0x95},
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, argb, 0x80},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, argb, r5 << 11 | g6 << 5 | b5},
        {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x40, 0xFF404040},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x40, 0x40404040},
        {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0x7FFF},
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, argb, 0x00FF8040},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0xFFFF, 0xFFFFFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0x00123456, 0xFF123456},
        {GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0x7F, 0x7FFFFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0x8F30, 0x88FF3300},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7FFFFFFF, 0x7FFF},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80000000, 0x8000},
        {GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, 0x11223344, 0x11443322},
        {GR_FORMAT_RGB888, GR_FORMAT_BGR888, 0x223344, 0x443322},
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x7F030609, 0x7F06},
        {GR_FORMAT_AL44, GR_FORMAT_AL88, 0x8040, g_imgPrecTable[IMG_PREC_DN_4_8 + 0x80] << 4 | g_imgPrecTable[IMG_PREC_DN_4_8 + 0x40]},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtConvertPixel(c.dest, c.source, c.value), c.expected) << c.dest << " from " << c.source;
}

// Conversion handles one packed pixel value at a time, so a block format, a palette index and UV
// 88 are refused, whichever side they stand on.
TEST(ImgFmt, ConvertPixelRefusesUnpackedFormats) {
    EXPECT_FATAL(ImgFmtConvertPixel(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0),
                 "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    EXPECT_FATAL(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_P8, 0),
                 "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    // The range condition has to fire before the flag condition, which would otherwise index
    // s_flags with a value past the last format.
    EXPECT_FATAL(ImgFmtConvertPixel(GR_FORMATS, GR_FORMAT_ARGB8888, 0), "destFormat < GR_FORMATS");
    EXPECT_FATAL(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_UV88, 0),
                 "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
}

}  // namespace ImgFmtTest_cpp
