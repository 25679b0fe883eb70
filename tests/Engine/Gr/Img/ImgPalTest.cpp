// Palette matching: the inverse palette's nearest-entry rule and its ties, the transparent
// entry, palettes without opaque entries, and the alpha test.
#include "Engine/Gr/Img/ImgPal.h"

#include "Support/Fatal.h"

#include <cstdint>
#include <vector>

namespace ImgPalTest_cpp {

namespace {

std::vector<uint32_t> Palette(uint32_t fill) {
    return std::vector<uint32_t>(256, fill);
}

uint32_t Key(uint32_t r5, uint32_t g6, uint32_t b5) {
    return r5 << 11 | g6 << 5 | b5;
}

// The 8-bit colour an RGB 565 key stands for.
uint32_t Expand(uint32_t key) {
    uint32_t r = key >> 11, g = key >> 5 & 63, b = key & 31;
    return 0xFF000000 | (r * 8 + r / 4) << 16 | (g * 4 + g / 16) << 8 | (b * 8 + b / 4);
}

}  // namespace

TEST(ImgPal, TiesGoToTheLowestIndex) {
    std::vector<uint32_t> pal = Palette(0xFF000000);
    pal[0] = pal[7] = 0xFFFF0000;
    uint8_t* inv = ImgPalBuildInverse(pal.data());
    EXPECT_EQ(inv[Key(31, 0, 0)], 0);
    EXPECT_EQ(inv[Key(0, 0, 0)], 1);  // black: entries 1.. tie, the lowest wins
    EXPECT_EQ(inv[IMG_PAL_TRANSPARENT], 0);
    ImgPalFreeInverse(inv);
    EXPECT_EQ(ImgPalHasAlpha(pal.data()), 0u);
}

TEST(ImgPal, MatchesTheNearestOpaqueEntry) {
    // Spread colours plus transparent entries that must never be chosen.
    std::vector<uint32_t> pal(256);
    uint32_t seed = 7;
    for (uint32_t e = 0; e < 256; ++e) {
        seed = seed * 1103515245 + 12345;
        pal[e] = (e % 5 == 0 ? 0x40000000 : 0xFF000000) | (seed >> 8 & 0xFFFFFF);
    }
    pal[200] = 0x10123456;
    // Some entries sit exactly on RGB 565 colours: those colours find them.
    const uint32_t exactKeys[] = {Key(3, 40, 17), Key(31, 63, 31), Key(0, 0, 0), Key(16, 5, 9)};
    for (uint32_t i = 0; i < 4; ++i)
        pal[1 + 5 * i] = Expand(exactKeys[i]);
    uint8_t* inv = ImgPalBuildInverse(pal.data());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(inv[exactKeys[i]], 1 + 5 * i);
    for (uint32_t key = 0; key < 65536; ++key)
        ASSERT_GE(pal[inv[key]] >> 24, 128u) << key;
    EXPECT_EQ(inv[IMG_PAL_TRANSPARENT], 200);
    EXPECT_EQ(ImgPalHasAlpha(pal.data()), 1u);
    ImgPalFreeInverse(inv);
}

TEST(ImgPal, NoOpaqueEntryMapsEverythingToZero) {
    std::vector<uint32_t> pal = Palette(0x7FFFFFFF);
    pal[3] = 0x00000000;
    uint8_t* inv = ImgPalBuildInverse(pal.data());
    for (uint32_t key = 0; key < 65536; key += 251)
        EXPECT_EQ(inv[key], 0);
    EXPECT_EQ(inv[IMG_PAL_TRANSPARENT], 3);
    ImgPalFreeInverse(inv);
    EXPECT_FATAL(ImgPalFreeInverse(nullptr), "inverse");
}

}  // namespace ImgPalTest_cpp
