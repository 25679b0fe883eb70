// Mip-map generation: the per-format pixel rules, the three shrink directions, pitches,
// the DXT quadrant traversal and the preconditions.
#include "Engine/Gr/Img/ImgMip.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <vector>

namespace ImgMipTest_cpp {

namespace {

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// One level shrunk to the next; source and destination are arrays of T.
template <class T>
std::vector<T> Shrink(uint32_t format, Coord2u dims, const std::vector<T>& source, size_t destCount) {
    std::vector<T> dest(destCount, T(0x5A5A5A5A));
    void* levels[2] = {const_cast<T*>(source.data()), dest.data()};
    ImgMipGenerate(levels, format, dims, nullptr, 1, 2);
    return dest;
}

}  // namespace

TEST(ImgMip, AlphaWeightedRule) {
    EXPECT_EQ(ImgMipAverage2(Argb(128, 255, 0, 0), Argb(64, 0, 0, 0)), Argb(96, 170, 0, 0));
    EXPECT_EQ(ImgMipAverage4(Argb(255, 1, 2, 3), Argb(255, 2, 2, 3), Argb(255, 2, 3, 3), Argb(255, 2, 3, 4)),
              Argb(255, 2, 3, 3));
    EXPECT_EQ(ImgMipAverage4(Argb(0, 10, 20, 30), Argb(0, 11, 20, 30), Argb(0, 11, 21, 30), Argb(0, 10, 20, 31)),
              Argb(0, 11, 20, 30));
    // Unequal alphas: colours weighted by alpha and floored, alpha = floor(S / n).
    EXPECT_EQ(ImgMipAverage4(Argb(255, 255, 0, 0), Argb(1, 0, 255, 0), Argb(2, 0, 0, 255), Argb(3, 0, 0, 0)),
              Argb(65, 249, 0, 1));  // S = 261

    // The same through the ARGB 8888, ABGR 8888 and XRGB 8888 filters (a pair along x).
    for (uint32_t format : {GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888, GR_FORMAT_XRGB8888}) {
        auto out = Shrink<uint32_t>(format, {2, 1}, {Argb(128, 255, 0, 0), Argb(64, 0, 0, 0)}, 1);
        EXPECT_EQ(out[0], Argb(96, 170, 0, 0)) << format;
    }
    // ARGB 4444 square with alphas 15, 15, 15, 0: S = 45, alpha 11, colours weighted.
    auto out = Shrink<uint16_t>(GR_FORMAT_ARGB4444, {2, 2}, {0xF123, 0xF456, 0xF789, 0x0FFF}, 1);
    uint32_t b = (3 + 6 + 9) * 15 / 45, g = (2 + 5 + 8) * 15 / 45, r = (1 + 4 + 7) * 15 / 45;
    EXPECT_EQ(out[0], 11u << 12 | r << 8 | g << 4 | b);
    // AL 88 and AL 44: luminance weighted by alpha.
    auto al88 = Shrink<uint16_t>(GR_FORMAT_AL88, {2, 1}, {0xC864, 0x4000}, 1);
    EXPECT_EQ(al88[0], (0xC8u + 0x40u) / 2 << 8 | 0x64u * 0xC8 / (0xC8 + 0x40));
    auto al44 = Shrink<uint8_t>(GR_FORMAT_AL44, {1, 2}, {0xF9, 0x31}, 1);
    EXPECT_EQ(al44[0], (0xFu + 0x3u) / 2 << 4 | (9u * 15 + 1 * 3) / 18);
}

TEST(ImgMip, OpaqueOnlyRule) {
    const uint16_t opaque1 = 0x8000 | 10 << 10 | 20 << 5 | 30, opaque2 = 0x8000 | 13 << 10 | 1 << 5 | 0;
    const uint16_t clear = 0x7FFF;
    auto one = Shrink<uint16_t>(GR_FORMAT_ARGB1555, {2, 2}, {clear, opaque1, clear, clear}, 1);
    EXPECT_EQ(one[0], opaque1 & 0x7FFF);  // transparent, with the opaque pixel's colour
    auto two = Shrink<uint16_t>(GR_FORMAT_ARGB1555, {2, 2}, {opaque1, clear, opaque2, clear}, 1);
    EXPECT_EQ(two[0], 0x8000 | (10 + 13) / 2 << 10 | (20 + 1) / 2 << 5 | (30 + 0) / 2);
    auto pair = Shrink<uint16_t>(GR_FORMAT_ARGB1555, {1, 2}, {clear, opaque2}, 1);
    EXPECT_EQ(pair[0], opaque2);
    auto same = Shrink<uint16_t>(GR_FORMAT_ARGB1555, {2, 1}, {opaque1, opaque2}, 1);
    EXPECT_EQ(same[0], 0x8000 | (10 + 13 + 1) / 2 << 10 | (20 + 1 + 1) / 2 << 5 | (30 + 0 + 1) / 2);
}

TEST(ImgMip, PlainRules) {
    // RGB 555 results never carry bit 15; RGB 565 fields round on their own.
    auto rgb555 = Shrink<uint16_t>(GR_FORMAT_RGB555, {2, 2}, {0xFFFF, 0xFFFF, 0x8000, 0x8001}, 1);
    EXPECT_EQ(rgb555[0], (31u * 2 + 0 + 0 + 2) / 4 << 10 | (31u * 2 + 2) / 4 << 5 | (31u * 2 + 1 + 2) / 4);
    auto rgb565 = Shrink<uint16_t>(GR_FORMAT_RGB565, {2, 1}, {0xF800, 0x07E1}, 1);
    EXPECT_EQ(rgb565[0], 16u << 11 | 32u << 5 | 1u);
    auto rgb888 = Shrink<uint8_t>(GR_FORMAT_BGR888, {2, 1}, {1, 2, 3, 4, 5, 255}, 3);
    EXPECT_EQ(rgb888, (std::vector<uint8_t>{3, 4, 129}));
    for (uint32_t format : {GR_FORMAT_AL8, GR_FORMAT_L8, GR_FORMAT_A8}) {
        auto out = Shrink<uint8_t>(format, {2, 2}, {0, 1, 1, 0}, 1);
        EXPECT_EQ(out[0], 1) << format;  // (0 + 1 + 1 + 0 + 2) >> 2
    }
}

TEST(ImgMip, ChainsShrinkOneAxisWhenTheOtherIsDone) {
    std::vector<uint8_t> row = {0, 10, 20, 30, 40, 50, 60, 70};
    std::vector<uint8_t> l1(4), l2(2), l3(1, 0x5A), l4(1, 0x5A);
    void* levels[5] = {row.data(), l1.data(), l2.data(), l3.data(), l4.data()};
    ImgMipGenerate(levels, GR_FORMAT_L8, {8, 1}, nullptr, 1, 4);
    EXPECT_EQ(l1, (std::vector<uint8_t>{5, 25, 45, 65}));
    EXPECT_EQ(l2, (std::vector<uint8_t>{15, 55}));
    EXPECT_EQ(l3[0], 35);
    ImgMipGenerate(levels, GR_FORMAT_L8, {1, 8}, nullptr, 1, 4);  // the same column, y only
    EXPECT_EQ(l1, (std::vector<uint8_t>{5, 25, 45, 65}));
    EXPECT_EQ(l3[0], 35);

    // Provided = requested writes nothing.
    l3[0] = 0x5A;
    ImgMipGenerate(levels, GR_FORMAT_L8, {8, 1}, nullptr, 3, 3);
    ImgMipGenerate(levels, GR_FORMAT_L8, {8, 1}, nullptr, 4, 4);
    EXPECT_EQ(l3[0], 0x5A);
    EXPECT_EQ(l4[0], 0x5A);
}

TEST(ImgMip, PitchesSpaceTheRows) {
    // 4 x 4 ARGB 8888 with rows 6 pixels apart into 2 x 2 with rows 3 pixels apart.
    std::vector<uint32_t> source(24, 0xDEADBEEF), dest(6, 0x5A5A5A5A);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            source[y * 6 + x] = Argb(255, x * 40, y * 40, x + y);
    void* levels[2] = {source.data(), dest.data()};
    const uint32_t pitches[2] = {24, 12};
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {4, 4}, pitches, 1, 2);
    EXPECT_EQ(dest[0], Argb(255, 20, 20, 1));
    EXPECT_EQ(dest[1], Argb(255, 100, 20, 3));
    EXPECT_EQ(dest[2], 0x5A5A5A5Au);
    EXPECT_EQ(dest[3], Argb(255, 20, 100, 3));
    EXPECT_EQ(dest[4], Argb(255, 100, 100, 5));
}

namespace {

std::vector<uint32_t> DecodeBlocks(const std::vector<uint32_t>& words, uint32_t blockWords, uint32_t alphaEnc,
                                   uint32_t colorMode) {
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i < words.size(); i += blockWords) {
        uint32_t px[16];
        ImgDxtDecodeBlock(px, words.data() + i, alphaEnc, colorMode);
        pixels.insert(pixels.end(), px, px + 16);
    }
    return pixels;
}

}  // namespace

TEST(ImgMip, Dxt1SmallLevelRepeatsItsQuadrant) {
    // A 4 x 4 source whose 2 x 2 squares are four flat colours, one of them cut by
    // transparency: three pixels of index 3 (alpha 0) and one opaque.
    uint32_t pixels[16];
    const uint32_t colours[4] = {Argb(255, 255, 0, 0), Argb(255, 0, 255, 0), Argb(255, 0, 0, 255), Argb(255, 0, 0, 0)};
    for (int p = 0; p < 16; ++p)
        pixels[p] = colours[(p / 8) * 2 + (p % 4) / 2];
    pixels[10] = pixels[11] = pixels[14] = 0;  // the square at (2, 2): only pixel 15 opaque
    std::vector<uint32_t> source(2), dest(2, 0x5A5A5A5A);
    uint32_t count = 0;
    ImgDxtEncodeBlock(source.data(), &count, pixels, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    auto decodedSource = DecodeBlocks(source, 2, IMG_DXT_ALPHA_1BIT, 0);

    void* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, GR_FORMAT_DXT1, {4, 4}, nullptr, 1, 2);
    auto out = DecodeBlocks(dest, 2, IMG_DXT_ALPHA_1BIT, 0);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(out[p], out[(p / 4 % 2) * 4 + p % 2]) << p;  // every quadrant repeats the top-left one
    // One opaque pixel of four leaves the square transparent (its colour goes to the encoder,
    // which codes every transparent pixel as index 3).
    EXPECT_EQ(out[5] >> 24, 0u);
    EXPECT_EQ(out[0] >> 24, 255u);
    for (int p : {0, 1, 4}) {
        uint32_t want = decodedSource[(p / 4) * 8 + (p % 4) * 2];
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((out[p] >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 8) << p;
    }
}

TEST(ImgMip, Dxt5ReadsOneSourceBlockPerRowOfBlocks) {
    // 4 x 16: four rows of one block, each a flat colour and alpha.
    std::vector<uint32_t> source;
    const uint32_t alphas[4] = {40, 80, 160, 240}, rgb[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int row = 0; row < 4; ++row) {
        uint32_t block[4];
        ImgDxtSolidAlphaBlock(block, alphas[row]);
        ImgDxtSolidBlock(block + 2, rgb[row], false);
        source.insert(source.end(), block, block + 4);
    }
    std::vector<uint32_t> dest(8, 0x5A5A5A5A);
    void* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, GR_FORMAT_DXT5, {4, 16}, nullptr, 1, 2);
    auto out = DecodeBlocks(dest, 4, IMG_DXT_ALPHA_INTERP, 0);
    // Destination block row b: its top half from source row 2b, its bottom half from 2b + 1.
    for (int b = 0; b < 2; ++b) {
        for (int p = 0; p < 16; ++p) {
            int src = 2 * b + (p >= 8);
            uint32_t px = out[b * 16 + p];
            EXPECT_NEAR(static_cast<int>(px >> 24), static_cast<int>(alphas[src]), 1) << b << " " << p;
            EXPECT_NEAR(static_cast<int>(px & 0xFF), static_cast<int>(rgb[src] & 0xFF), 4) << b << " " << p;
            EXPECT_NEAR(static_cast<int>((px >> 16) & 0xFF), static_cast<int>(rgb[src] >> 16), 4) << b << " " << p;
        }
    }
}

TEST(ImgMip, Dxt2UnpremultipliesBeforeAveraging) {
    EXPECT_EQ(ImgUnpremultiply(0x00123456), 0x00123456u);
    EXPECT_EQ(ImgUnpremultiply(Argb(128, 64, 128, 200)), Argb(128, 127, 255, 255));
    // Explicit alphas 8 (0x88) everywhere, a stored (premultiplied) colour of grey 0x42.
    uint32_t block[4] = {0x88888888, 0x88888888, 0, 0};
    ImgDxtSolidBlock(block + 2, 0x424242, false);
    std::vector<uint32_t> source(block, block + 4), dest(4);
    void* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, GR_FORMAT_DXT2, {4, 4}, nullptr, 1, 2);
    EXPECT_EQ(dest[0], 0x88888888u);
    auto out = DecodeBlocks(dest, 4, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED);
    auto in = DecodeBlocks(source, 4, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED);
    EXPECT_NEAR(static_cast<int>(out[0] & 0xFF), static_cast<int>(in[0] & 0xFF), 3);

    // A transparent block averages its stored colours; premultiplied again they are black.
    uint32_t clear[4] = {0, 0, 0, 0};
    ImgDxtSolidBlock(clear + 2, 0x808080, false);
    source.assign(clear, clear + 4);
    levels[0] = source.data();
    ImgMipGenerate(levels, GR_FORMAT_DXT2, {4, 4}, nullptr, 1, 2);
    out = DecodeBlocks(dest, 4, IMG_DXT_ALPHA_EXPLICIT, 0);
    EXPECT_EQ(out[0], 0u);
}

TEST(ImgMip, DxtaWritesOnlyAlphaBlocks) {
    std::vector<uint32_t> source(8), dest(4, 0x5A5A5A5A);  // 8 x 4: two blocks into one 4 x 2
    ImgDxtSolidAlphaBlock(source.data(), 100);
    ImgDxtSolidAlphaBlock(source.data() + 2, 200);
    void* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, GR_FORMAT_DXTA, {8, 4}, nullptr, 1, 2);
    EXPECT_EQ(dest[2], 0x5A5A5A5Au);
    EXPECT_EQ(dest[3], 0x5A5A5A5Au);
    uint32_t px[16] = {};
    ImgDxtDecodeAlpha8(px, dest.data());
    EXPECT_EQ(px[0] >> 24, 100u);
    EXPECT_EQ(px[2] >> 24, 200u);
}

TEST(ImgMip, Preconditions) {
    std::vector<uint32_t> a(36), b(9), c(4);
    void* levels[3] = {a.data(), b.data(), c.data()};
    EXPECT_FATAL(ImgMipGenerate(levels, GR_FORMAT_P8, {6, 6}, nullptr, 1, 2), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    EXPECT_FATAL(ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {6, 6}, nullptr, 0, 2), "levelsProvided");
    EXPECT_FATAL(ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {6, 6}, nullptr, 3, 2), "levelsProvided <= levelsRequested");
    EXPECT_FATAL(ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {6, 6}, nullptr, 1, 3), "(prevDims.x == 1) || !(prevDims.x & 1)");
    EXPECT_FATAL(ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {1, 6}, nullptr, 1, 3), "(prevDims.y == 1) || !(prevDims.y & 1)");
    EXPECT_FATAL(ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {2, 2}, nullptr, 1, 3), "prevDims.y > nextDims.y");
}

TEST(ImgMip, FormatWithoutFilterLeavesTheLevelsAndLogsOnce) {
    CLogCapture log;
    std::vector<float> level0(4, 0.5f), level1(1, -1.0f);
    void* levels[2] = {level0.data(), level1.data()};
    for (uint32_t format : {GR_FORMAT_R32F, GR_FORMAT_R32F}) {
        ImgMipGenerate(levels, format, {2, 2}, nullptr, 1, 2);
        EXPECT_EQ(level1[0], -1.0f);
    }
    auto lines = log.Take(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "No mip filter for format R 32F: levels 1 to 1 left as they are");
}

}  // namespace ImgMipTest_cpp
