// Level counts and sizes, colour matrices and the per-format adjusters.
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgCalc.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ImgCalcAdjTest_cpp {

// The larger dimension sets the count, as if rounded to the nearest power of two with ties going
// up. So 5 counts as 4 and gives 3 levels, while 6 counts as 8 and gives 4. 0xFFFFFFFF rounds to
// 2^32 and gives 33, so the rounding must not wrap in 32 bits.
TEST(ImgCalc, LevelCounts) {
    struct Case {
        Coord2u dims;
        uint32_t levels;
    };
    const Case cases[] = {{{1, 1}, 1},  {{256, 256}, 9}, {{256, 64}, 9},    {{3, 3}, 3},      {{5, 1}, 3},
                          {{1, 6}, 4},  {{1024, 1}, 11}, {{4096, 4096}, 13}, {{0xFFFFFFFF, 1}, 33}, {{48, 2}, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << "x" << c.dims.y;
    // A zero in either dimension is fatal even when the other is valid, and the expected text
    // tells which one was rejected.
    EXPECT_FATAL(ImgCalcLevelCount({0, 4}), "dims.x");
    EXPECT_FATAL(ImgCalcLevelCount({4, 0}), "dims.y");
}

TEST(ImgCalc, LevelSizes) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t level;
        size_t bytes;
    };
    // Each dimension halves per level, stops at 1, then rounds up to the format's block. DXT5 at
    // 5x3 covers 8x4 pixels, two 16-byte blocks or 32 bytes. A8 at 1024x2, level 3, is 128x1.
    // RGB888 rows have no padding: 5 * 3 * 3 = 45. Level 40 shows that a level beyond the 32-bit
    // width still yields one pixel.
    const Case cases[] = {
        {GR_FORMAT_DXT1, {256, 256}, 8, 8},       {GR_FORMAT_ARGB8888, {1, 1}, 0, 4},
        {GR_FORMAT_RGB888, {5, 3}, 0, 45},        {GR_FORMAT_DXT5, {5, 3}, 0, 32},
        {GR_FORMAT_DXT1, {6, 6}, 1, 8},           {GR_FORMAT_A8, {1024, 2}, 3, 128},
        {GR_FORMAT_ARGB8888, {16384, 16384}, 0, size_t{1} << 30},
        {GR_FORMAT_RGB565, {7, 9}, 40, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcFormatLevelSize(c.format, c.dims, c.level), c.bytes) << c.format << " level " << c.level;
    // Arguments are bits per pixel, block multiple, dimensions and level. The product is close to
    // 2^50, so it comes out right only if the arithmetic is done in 64 bits.
    EXPECT_EQ(ImgCalcLevelSize(32, {1, 1}, {0xFFFFFFFF, 0x10000}, 0), size_t{0xFFFFFFFF} * 0x10000 * 4);
    // Nearly 2^64 pixels of four bytes each exceed a 64-bit size_t, which must be fatal rather
    // than wrap to a small size.
    EXPECT_FATAL(ImgCalcLevelSize(32, {1, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, 0), "level size fits size_t");
    EXPECT_FATAL(ImgCalcLevelSize(8, {3, 1}, {4, 4}, 0), "MathIsPow2(multiple)");
}

namespace {

// Two levels of w x h pixels of the format, filled with a byte pattern.
struct TwoLevels {
    std::vector<uint8_t> level0, level1;
    // Holds pointers into this object's own vectors, in the level order ImgAdjust expects;
    // resizing a vector would leave its entry dangling.
    void* table[2];
    TwoLevels(uint32_t format, Coord2u dims) {
        level0.resize(ImgCalcFormatLevelSize(format, dims, 0));
        level1.resize(ImgCalcFormatLevelSize(format, dims, 1));
        // The fixed seed makes failures repeatable, and it runs on from level 0 into level 1 so
        // the two levels get different bytes.
        uint32_t seed = 7;
        for (auto* level : {&level0, &level1}) {
            for (uint8_t& b : *level) {
                seed = seed * 1103515245 + 12345;
                // The low bits of a linear congruential generator repeat quickly, so the byte is
                // taken from higher up.
                b = static_cast<uint8_t>(seed >> 16);
            }
        }
        table[0] = level0.data();
        table[1] = level1.data();
    }
};

// Copying with memcpy works at any byte offset without alignment or aliasing trouble, and gives
// the same native byte order that the tests used when writing the block.
uint32_t Load32(const std::vector<uint8_t>& v, size_t offset) {
    uint32_t x;
    std::memcpy(&x, v.data() + offset, 4);
    return x;
}

ImgAdjMatrix Identity() {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    return m;
}

}  // namespace

TEST(ImgAdjust, IdentityKeepsPixelsButClearsRgb555Bit15) {
    const uint32_t formats[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
                                GR_FORMAT_RGB888,   GR_FORMAT_RGB565,   GR_FORMAT_RGB555,   GR_FORMAT_AL88,
                                GR_FORMAT_AL44,     GR_FORMAT_AL8,      GR_FORMAT_L8};
    const ImgAdjMatrix identity = Identity();
    for (uint32_t format : formats) {
        TwoLevels img(format, {5, 3});
        // Copying duplicates the pixel vectors, so they keep the bytes from before the in-place
        // adjustment. The copied table still points at img, so compare through the vectors.
        TwoLevels before = img;
        ImgAdjust(img.table, format, {5, 3}, 2, &identity);
        if (format == GR_FORMAT_RGB555) {
            // Bit 15 sits in the second byte of each little-endian pixel, so masking the odd bytes
            // with 0x7F builds the expected result.
            for (size_t i = 0; i < before.level0.size(); i += 2)
                before.level0[i + 1] &= 0x7F;
            for (size_t i = 0; i < before.level1.size(); i += 2)
                before.level1[i + 1] &= 0x7F;
        }
        EXPECT_EQ(img.level0, before.level0) << format;
        EXPECT_EQ(img.level1, before.level1) << format;
    }
}

TEST(ImgAdjust, DxtEndpointOrderAndIndexFlips) {
    const ImgAdjMatrix identity = Identity();
    struct Case {
        uint32_t format;
        // The first endpoint is the low 16 bits and the second the high 16. Index bytes of 0xE4
        // select entries 0, 1, 2, 3 across a row; 0xB1 selects 1, 0, 3, 2 and 0xE1 selects 1, 0,
        // 2, 3.
        uint32_t ends, indices;
        uint32_t wantEnds, wantIndices;
    };
    const Case cases[] = {
        // Four-colour alpha formats store the larger endpoint first, flipping 0/1 and 2/3.
        {GR_FORMAT_DXT3, 0x4000 | 0x8000u << 16, 0xE4E4E4E4, 0x8000 | 0x4000u << 16, 0xB1B1B1B1},
        {GR_FORMAT_DXT5, 0x1234 | 0x1234u << 16, 0xE4E4E4E4, 0x1234 | 0x1234u << 16, 0},
        {GR_FORMAT_DXT2, 0x8000 | 0x4000u << 16, 0xE4E4E4E4, 0x8000 | 0x4000u << 16, 0xE4E4E4E4},
        // DXT1 keeps its mode: four-colour unchanged, equal three-colour exchanges 0 and 1.
        {GR_FORMAT_DXT1, 0x8000 | 0x4000u << 16, 0xE4E4E4E4, 0x8000 | 0x4000u << 16, 0xE4E4E4E4},
        {GR_FORMAT_DXT1, 0x4000 | 0x8000u << 16, 0xE4E4E4E4, 0x4000 | 0x8000u << 16, 0xE4E4E4E4},
        {GR_FORMAT_DXT1, 0x1234 | 0x1234u << 16, 0xE4E4E4E4, 0x1234 | 0x1234u << 16, 0xE1E1E1E1},
    };
    for (const Case& c : cases) {
        bool alpha = c.format != GR_FORMAT_DXT1;
        // Alpha formats put 8 bytes of alpha ahead of the colour half, which moves endpoints and
        // indices to offsets 8 and 12. The 0x5A fill makes a stray write to the alpha visible.
        std::vector<uint8_t> block(alpha ? 16 : 8, 0x5A);
        std::memcpy(block.data() + (alpha ? 8 : 0), &c.ends, 4);
        std::memcpy(block.data() + (alpha ? 12 : 4), &c.indices, 4);
        void* table[1] = {block.data()};
        ImgAdjust(table, c.format, {4, 4}, 1, &identity);
        EXPECT_EQ(Load32(block, alpha ? 8 : 0), c.wantEnds) << c.format;
        EXPECT_EQ(Load32(block, alpha ? 12 : 4), c.wantIndices) << c.format;
        if (alpha) {
            EXPECT_EQ(Load32(block, 0), 0x5A5A5A5Au);
        }
    }
    // A three-colour DXT1 block whose endpoints swap under the matrix exchanges 0 and 1 only.
    ImgAdjMatrix swapRedBlue = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}};
    uint8_t dxt1[8];
    uint32_t ends = 0x001F | 0xF800u << 16, indices = 0xE4E4E4E4;  // blue < red: three-colour
    std::memcpy(dxt1, &ends, 4);
    std::memcpy(dxt1 + 4, &indices, 4);
    void* table[1] = {dxt1};
    ImgAdjust(table, GR_FORMAT_DXT1, {4, 4}, 1, &swapRedBlue);
    std::memcpy(&ends, dxt1, 4);
    std::memcpy(&indices, dxt1 + 4, 4);
    // The matrix turns the endpoints into 0xF800 and 0x001F, an order that would select
    // four-colour mode. Swapping them back restores the original words, so only the indices show
    // that anything happened.
    EXPECT_EQ(ends, 0x001Fu | 0xF800u << 16);
    EXPECT_EQ(indices, 0xE1E1E1E1u);
}

TEST(ImgAdjust, BrightnessContrastAndTruncation) {
    struct Case {
        float brightness, contrast;
        uint32_t pixel, want;
    };
    // Contrast scales around 128 and brightness adds 256 times its value, then the result clamps
    // to 0..255 and alpha passes through. With contrast 2, 0x40 gives (64 - 128) * 2 + 128 = 0,
    // while 0xC0 gives 256 and clamps to 0xFF.
    const Case cases[] = {
        {0.5f, 1.0f, 0x80102030, 0x8090A0B0},
        {0.5f, 1.0f, 0x7F90C010, 0x7FFFFF90},
        {0.0f, 0.0f, 0x12345678, 0x12808080},
        {0.0f, 2.0f, 0xFF40C080, 0xFF00FF80},
    };
    for (const Case& c : cases) {
        ImgAdjMatrix m = Identity();
        ImgAdjMatrixBrightnessContrastUniform(c.brightness, c.contrast, &m);
        uint32_t pixel = c.pixel;
        void* table[1] = {&pixel};
        ImgAdjust(table, GR_FORMAT_ARGB8888, {1, 1}, 1, &m);
        EXPECT_EQ(pixel, c.want) << c.brightness << " " << c.contrast << " " << std::hex << c.pixel;
    }
    // -0.00001 truncates to 0 in fixed point: blue keeps 100 (a floor would give 99).
    ImgAdjMatrix m = Identity();
    // Row 0 produces blue and column 1 reads green, so the tiny coefficient is multiplied by
    // green's 200.
    m.m[0][1] = -0.00001f;
    uint32_t pixel = 0xFF00C864;
    void* table[1] = {&pixel};
    ImgAdjust(table, GR_FORMAT_ARGB8888, {1, 1}, 1, &m);
    EXPECT_EQ(pixel, 0xFF00C864u);
}

TEST(ImgAdjust, MatrixBuilders) {
    // Scale first, then brightness: the later builder applies last.
    ImgAdjMatrix m = Identity();
    ImgAdjMatrixScale(2.0f, 0.5f, 1.0f, &m);
    ImgAdjMatrixBrightnessContrast(0.0f, 0.0f, 0.25f, 1.0f, &m);
    EXPECT_FLOAT_EQ(m.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 0.5f);
    // Column 3 is the offset in 0..255 channel units: 0.25 * 256 = 64.
    EXPECT_FLOAT_EQ(m.m[2][3], 64.0f);
    EXPECT_FLOAT_EQ(m.m[0][3], 0.0f);

    // No saturation makes every colour grey; a third of a turn moves red to green.
    ImgAdjMatrix grey = Identity();
    // With zero saturation each channel becomes the mean of the three, here 416 / 3 = 138, so the
    // hue angle of 1 has no effect on the result.
    ImgAdjMatrixHueSatVal(1.0f, 0.0f, 1.0f, &grey);
    ImgAdjMatrix turn = Identity();
    // The hue angle is in radians; this is 2 * pi / 3.
    ImgAdjMatrixHueSatVal(2.0943951f, 1.0f, 1.0f, &turn);
    uint32_t pixels[2] = {0xFF3080F0, 0xFFFF0000};
    void* table[1] = {pixels};
    ImgAdjust(table, GR_FORMAT_XRGB8888, {1, 1}, 1, &grey);
    uint32_t g = pixels[0];
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((g >> shift) & 0xFF), (0x30 + 0x80 + 0xF0) / 3, 1);
    table[0] = &pixels[1];
    ImgAdjust(table, GR_FORMAT_ARGB8888, {1, 1}, 1, &turn);
    uint32_t r = (pixels[1] >> 16) & 0xFF, gr = (pixels[1] >> 8) & 0xFF, b = pixels[1] & 0xFF;
    EXPECT_LE(r, 2u);
    EXPECT_LE(std::max(gr, b), 255u);
    // Using max and min accepts a full channel in either green or blue, as long as the other one
    // and red are nearly empty.
    EXPECT_GE(std::max(gr, b), 253u);
    EXPECT_LE(std::min(gr, b), 2u);
}

TEST(ImgAdjust, LuminanceAndDxtlFormats) {
    ImgAdjMatrix m = Identity();
    // Zero contrast discards the input and leaves 128 everywhere, so the expected values below
    // don't depend on the source pixels.
    ImgAdjMatrixBrightnessContrastUniform(0.0f, 0.0f, &m);
    uint8_t al8[4] = {0, 50, 200, 255};
    // Alpha is the high nibble and luminance the low one, so 0x3F must keep its 3 and 0xA0 its A.
    uint8_t al44[2] = {0x3F, 0xA0};
    void* table[1] = {al8};
    ImgAdjust(table, GR_FORMAT_AL8, {2, 2}, 1, &m);
    for (uint8_t v : al8)
        EXPECT_EQ(v, 128);
    table[0] = al44;
    ImgAdjust(table, GR_FORMAT_AL44, {2, 1}, 1, &m);
    EXPECT_EQ(al44[0], 0x38);  // 128 narrowed to 4 bits is 8; the alpha nibble stays
    EXPECT_EQ(al44[1], 0xA8);

    // DXTL: decoded, adjusted and encoded again.
    uint32_t pixels[16];
    // Red climbs from 0 to 240 while green and blue stay fixed, giving the encoder a block with
    // real variation for the matrix to flatten.
    for (int p = 0; p < 16; ++p)
        pixels[p] = 0xFF000000 | (p * 16) << 16 | 0x2040;
    uint32_t block[4], count = 0;
    ImgDxtEncodeBlock(block, &count, pixels, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY);
    table[0] = block;
    ImgAdjust(table, GR_FORMAT_DXTL, {4, 4}, 1, &m);
    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, block, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY);
    // Block compression is lossy, so the decoded channels may stray from 128 by up to 3.
    for (uint32_t p : decoded) {
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), 128, 3);
    }
}

TEST(ImgAdjust, Preconditions) {
    const ImgAdjMatrix identity = Identity();
    uint32_t pixel = 0;
    void* table[1] = {&pixel};
    // These formats carry neither colour nor luminance, so they stop at the classification check,
    // before any adjuster is looked for.
    for (uint32_t format : {GR_FORMAT_A8, GR_FORMAT_VU88, GR_FORMAT_DXTA, GR_FORMAT_DXTN, GR_FORMAT_UV88})
        EXPECT_FATAL(ImgAdjust(table, format, {1, 1}, 1, &identity),
                     "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)");
    // The expected text differs from the group above: a paletted format must be turned down for
    // its palette, so the order of the two checks matters.
    EXPECT_FATAL(ImgAdjust(table, GR_FORMAT_P8, {1, 1}, 1, &identity), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    EXPECT_FATAL(ImgAdjust(table, GR_FORMAT_ARGB8888, {1, 1}, 0, &identity), "levels");
    EXPECT_FATAL(ImgAdjust(table, GR_FORMAT_ARGB8888, {1, 1}, 1, nullptr), "matrix");
    // These get through both classification checks and fail only because no adjuster exists for
    // them. A format that gains one has to leave this list.
    for (uint32_t format : {GR_FORMAT_R32F, GR_FORMAT_INTZ, GR_FORMAT_ABGR8888, GR_FORMAT_BGR888})
        EXPECT_FATAL(ImgAdjust(table, format, {1, 1}, 1, &identity), "adj");
}

}  // namespace ImgCalcAdjTest_cpp
