// The terrain's block codec helpers: light blocks to DXT5, DXT3 layers blended into DXT1, and
// DXT1 downsampling, checked on hand-made blocks and against the image library's decoder.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Map/Terrain/TrnDxt.h"

namespace TrnDxtTest_cpp {

namespace {

using Block = std::array<uint8_t, 16>;

// A DXT3 block of one 4-bit alpha (0..15) everywhere, colours and index word.
Block Layer(uint32_t alpha, uint16_t c0, uint16_t c1, uint32_t indices) {
    Block b{};
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(alpha * 17);
    ImgPut16(b.data() + 8, c0);
    ImgPut16(b.data() + 10, c1);
    ImgPut32(b.data() + 12, indices);
    return b;
}

uint32_t Decoded(const uint8_t* block, uint32_t alphaEnc, uint32_t texel) {
    uint32_t pixels[16];
    ImgDxtDecodeBlock(pixels, block, alphaEnc, IMG_DXT_COLOR_STRAIGHT);
    return pixels[texel];
}

// Channel c (0 blue, 1 green, 2 red) of an ARGB pixel.
int Channel(uint32_t argb, int c) {
    return int((argb >> (8 * c)) & 0xFF);
}

TEST(TrnDxt, LightBlocksGiveInverseAlphaLevels) {
    struct Case {
        const char* what;
        uint8_t intensity[16];
        uint8_t alpha0, alpha1;
        uint8_t index[16];
    };
    const Case cases[] = {
        {"flat 200", {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 55, 55, {}},
        {"min 0, max 7",
         {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0},
         255,
         248,
         {0, 2, 3, 4, 5, 6, 7, 1, 1, 7, 6, 5, 4, 3, 2, 0}},
        // Range 70: 44 and 46 lie at levels 3.4 and 3.6.
        {"min 10, max 80",
         {10, 44, 46, 80, 10, 44, 46, 80, 80, 46, 44, 10, 80, 46, 44, 10},
         245,
         175,
         {0, 4, 5, 1, 0, 4, 5, 1, 1, 5, 4, 0, 1, 5, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows 8 bytes apart; the mip texels land in the same layout.
        uint8_t source[32] = {}, mip[16] = {};
        for (int t = 0; t < 16; ++t)
            source[(t / 4) * 8 + t % 4] = c.intensity[t];
        Block out{};
        TrnDxt5LightBlock(source, 8, 0x1234ABCD, out.data(), mip);
        EXPECT_EQ(out[0], c.alpha0);
        EXPECT_EQ(out[1], c.alpha1);
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(out[2 + i]) << (8 * i);
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ((bits >> (3 * t)) & 7, c.index[t]) << t;
        EXPECT_EQ(ImgGet32(out.data() + 8), 0x1234ABCDu);
        EXPECT_EQ(ImgGet32(out.data() + 12), 0u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                int t = 8 * y + 2 * x;
                int sum = c.intensity[t] + c.intensity[t + 1] + c.intensity[t + 4] + c.intensity[t + 5];
                EXPECT_EQ(mip[8 * y + x], sum >> 2);
            }
        // The library's decoder sees alpha = 255 − intensity, to the nearest of the 8 levels.
        for (int t = 0; t < 16; ++t) {
            int alpha = int(Decoded(out.data(), IMG_DXT_ALPHA_INTERP, uint32_t(t)) >> 24);
            EXPECT_LE(std::abs(alpha - (255 - c.intensity[t])), 1 + (c.alpha0 - c.alpha1) / 14) << t;
        }
    }
}

TEST(TrnDxt, RandomLightBlocksDecodeToTheirIntensities) {
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        uint8_t source[16], mip[8];
        int lo = int(rng() % 256), span = int(rng() % (256 - lo));
        for (uint8_t& b : source)
            b = uint8_t(lo + (span ? rng() % (span + 1) : 0));
        Block out{};
        TrnDxt5LightBlock(source, 4, 0, out.data(), mip);
        int range = out[0] - out[1];
        for (int t = 0; t < 16; ++t) {
            int alpha = int(Decoded(out.data(), IMG_DXT_ALPHA_INTERP, uint32_t(t)) >> 24);
            ASSERT_LE(std::abs(alpha - (255 - source[t])), 1 + range / 14) << n << " " << t;
        }
    }
}

TEST(TrnDxt, LayerBlendsAndDownsampling) {
    const uint16_t green = 0x07E0, red = 0xF800, grey = 0x8410;
    const Block solidGrey = Layer(15, grey, grey, 0);
    struct Case {
        const char* what;
        Block layers[3];
        uint32_t colorWord, indexWord;
    };
    const Case cases[] = {
        {"layer 2 opaque hides the rest",
         {solidGrey, Layer(7, red, 0, 0), Layer(15, green, red, 0x1B1B1B1B)},
         uint32_t(green) | uint32_t(red) << 16,
         0x1B1B1B1B},
        {"layer 1 opaque under a clear layer 2",
         {solidGrey, Layer(15, red, green, 0x12345678), Layer(0, green, 0, 0)},
         uint32_t(red) | uint32_t(green) << 16,
         0x12345678},
        {"transparent upper layers keep layer 0",
         {Layer(3, 0x1234, 0x5678, 0xE4E4E4E4), Layer(0, red, 0, 0), Layer(0, green, 0, 0)},
         0x1234u | 0x5678u << 16,
         0xE4E4E4E4},
        {"equal colours give index word 0",
         {solidGrey, Layer(9, grey, grey, 0x5555AAAA), Layer(4, grey, 0, 0)},
         uint32_t(grey) | uint32_t(grey) << 16,
         0},
        // White left half, black right half given as colours 1 and 0, under a partly
        // transparent copy of itself: re-encoded, white (the larger word) becomes colour0 and
        // the dark texels take index 1.
        {"two colours",
         {Layer(15, 0, 0xFFFF, 0x05050505), Layer(9, 0, 0xFFFF, 0x05050505), Layer(0, 0, 0, 0)},
         0xFFFFu,
         0x50505050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[8];
        TrnDxtBlendLayers(c.layers[0].data(), c.layers[1].data(), c.layers[2].data(), out);
        EXPECT_EQ(ImgGet32(out), c.colorWord);
        EXPECT_EQ(ImgGet32(out + 4), c.indexWord);
    }
    uint8_t out[8];
    // Four equal one-colour blocks downsample to that colour; then four quadrants of different
    // colours give the colours in their quadrants of the output.
    uint8_t blocks[32];
    for (int i = 0; i < 4; ++i) {
        ImgPut32(blocks + 8 * i, 0x4A69u | 0x4A69u << 16);
        ImgPut32(blocks + 8 * i + 4, 0xA5A5A5A5);
    }
    TrnDxt1Downsample(blocks, 16, out);
    EXPECT_EQ(ImgGet32(out), 0x4A69u | 0x4A69u << 16);
    EXPECT_EQ(ImgGet32(out + 4), 0u);
    const uint16_t quadrant[4] = {0x0000, 0xFFFF, 0xFFFF, 0x0000};
    for (int i = 0; i < 4; ++i) {
        ImgPut32(blocks + 8 * i, quadrant[i] | uint32_t(quadrant[i]) << 16);
        ImgPut32(blocks + 8 * i + 4, 0);
    }
    TrnDxt1Downsample(blocks, 16, out);
    for (int t = 0; t < 16; ++t) {
        bool white = (t % 4 < 2) != (t / 4 < 2);
        EXPECT_EQ(Decoded(out, IMG_DXT_ALPHA_1BIT, uint32_t(t)) & 0xFFFFFF, white ? 0xFFFFFFu : 0u) << t;
    }
}

// A float blend of the decoded layers stays within one 5:6:5 quantisation of the block the
// helper encodes, for layers of random colours and alphas.
TEST(TrnDxt, BlendsMatchTheDecodedLayersComposited) {
    std::mt19937 rng(11);
    for (int n = 0; n < 300; ++n) {
        Block layers[3];
        for (int l = 0; l < 3; ++l) {
            uint32_t alpha = rng() % 16;
            // Mostly one colour per layer, so the blend stays a two-colour ramp DXT1 can hold.
            uint16_t c = uint16_t(rng());
            layers[l] = Layer(l == 0 ? 15 : alpha, c, c, uint32_t(rng()));
        }
        uint8_t out[8];
        TrnDxtBlendLayers(layers[0].data(), layers[1].data(), layers[2].data(), out);
        uint32_t got = Decoded(out, IMG_DXT_ALPHA_1BIT, 0);
        double want[3];
        uint32_t base = Decoded(layers[0].data(), IMG_DXT_ALPHA_EXPLICIT, 0);
        for (int ch = 0; ch < 3; ++ch)
            want[ch] = Channel(base, ch);
        for (int l = 1; l < 3; ++l) {
            uint32_t p = Decoded(layers[l].data(), IMG_DXT_ALPHA_EXPLICIT, 0);
            double a = double(p >> 24) / 255.0;
            for (int ch = 0; ch < 3; ++ch)
                want[ch] = Channel(p, ch) * a + want[ch] * (1 - a);
        }
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(Channel(got, ch), want[ch], ch == 1 ? 10.0 : 18.0) << n << " channel " << ch;
    }
}

}  // namespace

}  // namespace TrnDxtTest_cpp
