// DXT block coding: the encoder's rule cases, literal blocks for the decoder, uniform
// blocks, and encode -> decode quality on generated images for every DXT coding.
#include "Engine/Gr/Img/ImgDxt.h"

#include "Base/Rtl/Cpu.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ImgDxtTest_cpp {

namespace {

// Channels are not masked, so a value above 255 would spill into its neighbour; callers keep to
// 0..255.
uint32_t ImgDxtArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

uint32_t Channel(uint32_t p, int shift) {
    return (p >> shift) & 0xFF;
}

// The encoder sets count: 2 words for a colour part alone, 4 when an alpha part comes first. Words
// past count stay uninitialised and must not be compared.
struct Block {
    uint32_t words[4];
    uint32_t count = 0;
};

// The pixels come by value, so the encoder, which gets a plain pointer, works on a copy and the
// caller's pixels stay usable for checks.
Block Encode(std::vector<uint32_t> pixels, uint32_t alphaEnc, uint32_t colorMode) {
    Block b;
    ImgDxtEncodeBlock(b.words, &b.count, pixels.data(), alphaEnc, colorMode);
    return b;
}

std::vector<uint32_t> Fill(uint32_t pixel) {
    return std::vector<uint32_t>(16, pixel);
}

// The low 16 bits of part[0] hold the two endpoints; the 48 bits after them hold sixteen 3-bit
// indices. They are joined in 64 bits because pixel 5 (bits 15 to 17) straddles the two words.
uint32_t AlphaIndex(const uint32_t* part, int p) {
    uint64_t bits = (part[0] >> 16) | static_cast<uint64_t>(part[1]) << 16;
    return (bits >> (3 * p)) & 7;
}

}  // namespace

TEST(ImgDxtEncode, Dxt1WithoutOpaquePixelsIsAllTransparent) {
    // c = 565 of pixel 0; endpoints (c - 1, c), every index 3.
    auto pixels = Fill(ImgDxtArgb(127, 0xFF, 0x80, 0x40));
    // A differing colour at pixel 5 shows that the endpoints follow pixel 0 alone. Alphas 127 and
    // 0 both lie under the threshold of 128.
    pixels[5] = ImgDxtArgb(0, 1, 2, 3);
    Block b = Encode(pixels, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    uint32_t c = g_imgPrecTable[IMG_PREC_DN_5_8 + 0xFF] << 11 | g_imgPrecTable[IMG_PREC_DN_6_8 + 0x80] << 5 |
                 g_imgPrecTable[IMG_PREC_DN_5_8 + 0x40];
    ASSERT_EQ(b.count, 2u);
    // The smaller endpoint sits in the low half, which selects three-colour mode, where index 3 is
    // transparent.
    EXPECT_EQ(b.words[0], (c - 1) | c << 16);
    EXPECT_EQ(b.words[1], 0xFFFFFFFFu);

    b = Encode(Fill(ImgDxtArgb(100, 0, 0, 0)), IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    // For black c is 0 and c - 1 would wrap, so the pair becomes (0, 1) and keeps the ascending
    // order.
    EXPECT_EQ(b.words[0], 0x00010000u);
    EXPECT_EQ(b.words[1], 0xFFFFFFFFu);

    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, b.words, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    for (uint32_t p : decoded)
        EXPECT_EQ(p >> 24, 0u);
}

TEST(ImgDxtEncode, Dxt1MixedTransparencyUsesThreeColours) {
    std::vector<uint32_t> pixels(16);
    // Column 1 gets alpha 127 and the others 128 and up, so both sides of the threshold meet in
    // one block.
    for (int p = 0; p < 16; ++p)
        pixels[p] = p % 4 == 1 ? ImgDxtArgb(127, 255, 255, 255) : ImgDxtArgb(128 + p, p * 16, 100, 255 - p * 16);
    Block b = Encode(pixels, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    // colour0 <= colour1 is what tells a decoder that index 3 means transparent; the other order
    // would make it a fourth colour.
    EXPECT_LE(b.words[0] & 0xFFFF, b.words[0] >> 16);
    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, b.words, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    for (int p = 0; p < 16; ++p) {
        uint32_t index = (b.words[1] >> (2 * p)) & 3;
        if (p % 4 == 1)
            EXPECT_EQ(index, 3u) << p;
        else
            EXPECT_LT(index, 3u) << p;
        EXPECT_EQ(decoded[p] >> 24, p % 4 == 1 ? 0u : 255u) << p;
    }
}

TEST(ImgDxtEncode, OneOpaqueColourGivesTwoEndpointsAndOneIndex) {
    const uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0xFF123456, 0xFF808080, 0xFFFF0000, 0xFF00FF7F};
    for (uint32_t colour : colours) {
        for (uint32_t alphaEnc : {IMG_DXT_ALPHA_1BIT, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_ALPHA_INTERP}) {
            Block b = Encode(Fill(colour), alphaEnc, IMG_DXT_COLOR_STRAIGHT);
            // The colour part is the last two words whether or not an alpha part precedes it.
            const uint32_t* part = b.words + b.count - 2;
            uint32_t c0 = part[0] & 0xFFFF, c1 = part[0] >> 16;
            // Strictly greater even for black and white, where one endpoint must be moved off the
            // colour. Equal endpoints would mean three-colour mode in DXT1.
            EXPECT_GT(c0, c1) << std::hex << colour;
            uint32_t index = part[1] & 3;
            // Multiplying by 0x55555555 repeats a 2-bit index sixteen times, for example 2 gives
            // 0xAAAAAAAA.
            EXPECT_EQ(part[1], index * 0x55555555u) << std::hex << colour;
        }
    }
}

TEST(ImgDxtEncode, InterpolatedAlphaRuleCases) {
    uint32_t part[2];
    // A uniform alpha v is stored as the pair (v, v + 1) with index 0 throughout; 77 gives 77 and
    // 78. The values stop at 254 because v + 1 has to fit in a byte.
    for (uint32_t v : {1u, 77u, 128u, 254u}) {
        auto pixels = Fill(ImgDxtArgb(v, 10, 20, 30));
        ImgDxtEncodeAlpha8(part, pixels.data());
        EXPECT_EQ(part[0] & 0xFFFF, v | (v + 1) << 8) << v;
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(AlphaIndex(part, p), 0u) << v;
    }
    std::vector<uint32_t> pixels(16);
    for (int p = 0; p < 16; ++p)
        pixels[p] = ImgDxtArgb(p % 3 ? 255 : 0, 1, 2, 3);
    ImgDxtEncodeAlpha8(part, pixels.data());
    // With nothing but 0 and 255 present, the ascending pair (254, 255) selects the six-value
    // mode, whose indices 6 and 7 stand for exactly 0 and 255.
    EXPECT_EQ(part[0] & 0xFFFF, 254u | 255u << 8);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(AlphaIndex(part, p), p % 3 ? 7u : 6u) << p;

    // A spread of alphas takes the 8-value part: alpha0 the largest, alpha1 the smallest.
    for (int p = 0; p < 16; ++p)
        pixels[p] = ImgDxtArgb(20 + p * 10, 0, 0, 0);
    ImgDxtEncodeAlpha8(part, pixels.data());
    EXPECT_EQ(part[0] & 0xFFFF, 170u | 20u << 8);
    EXPECT_EQ(AlphaIndex(part, 0), 1u);
    EXPECT_EQ(AlphaIndex(part, 15), 0u);
    uint32_t decoded[16] = {};
    ImgDxtDecodeAlpha8(decoded, part);
    // The range 20..170 is cut into seven steps of about 21.4, so the nearest entry is at most
    // about 10.7 away, hence 11.
    for (int p = 0; p < 16; ++p)
        EXPECT_LE(std::abs(static_cast<int>(decoded[p] >> 24) - (20 + p * 10)), 11) << p;
}

TEST(ImgDxtEncode, ExplicitAlphaNibbles) {
    std::vector<uint32_t> pixels(16);
    // p * 17 is the 8-bit form of the 4-bit value p, so each nibble must equal its pixel number,
    // with pixel 0 in the lowest bits.
    for (int p = 0; p < 16; ++p)
        pixels[p] = ImgDxtArgb(p * 17, 0, 0, 0);
    Block b = Encode(pixels, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
    ASSERT_EQ(b.count, 4u);
    EXPECT_EQ(b.words[0], 0x76543210u);
    EXPECT_EQ(b.words[1], 0xFEDCBA98u);
}

TEST(ImgDxtSolid, WhiteAndGreys) {
    uint32_t part[2];
    ImgDxtSolidBlock(part, 0xFFFFFF, false);
    // Outside DXT1 the endpoints stay in descending order and index 0 picks the exact white.
    EXPECT_EQ(part[0], 0xFFFFu | 0xFFFEu << 16);
    EXPECT_EQ(part[1], 0u);
    ImgDxtSolidBlock(part, 0xFFFFFF, true);
    // With dxt1 set both endpoints are white and each index is 2, the midpoint of two equal
    // colours, so the result is white again.
    EXPECT_EQ(part[0], 0xFFFFFFFFu);
    EXPECT_EQ(part[1], 0xAAAAAAAAu);

    // Every grey and every pure channel value decodes within a few units.
    for (uint32_t v = 0; v < 256; ++v) {
        for (bool dxt1 : {false, true}) {
            for (uint32_t rgb : {v * 0x010101u, v << 16, v << 8, v}) {
                ImgDxtSolidBlock(part, rgb, dxt1);
                uint32_t decoded[16];
                // Blocks made with either dxt1 value go through the 1-bit alpha decoder, so a
                // block that used the transparent index would fail the check for alpha 255.
                ImgDxtDecodeBlock(decoded, part, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
                for (uint32_t p : decoded) {
                    ASSERT_EQ(p, decoded[0]);
                    ASSERT_EQ(p >> 24, 255u) << v;
                    for (int shift : {0, 8, 16})
                        ASSERT_LE(std::abs(static_cast<int>(Channel(p, shift)) - static_cast<int>(Channel(rgb, shift))),
                                  3)
                            << std::hex << rgb << " " << dxt1;
                }
            }
        }
    }
}

TEST(ImgDxtSolid, AlphaBlock) {
    uint32_t part[2];
    ImgDxtSolidAlphaBlock(part, 0x9C);
    // Both endpoints are the alpha itself and index 0 selects the first, so no interpolation takes
    // place.
    EXPECT_EQ(part[0], 0x9C9Cu);
    EXPECT_EQ(part[1], 0u);
    // Zeroed because the check below compares whole pixels, colour bits included.
    uint32_t decoded[16] = {};
    ImgDxtDecodeAlpha8(decoded, part);
    for (uint32_t p : decoded)
        EXPECT_EQ(p, 0x9C000000u);
    EXPECT_FATAL(ImgDxtSolidAlphaBlock(part, 256), "alpha <= 0xff");
}

TEST(ImgDxtDecode, LiteralBlocks) {
    // DXT1 four-colour: red (0xF800) and blue (0x001F), indices 0, 1, 2, 3 repeated.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint32_t px[16];
    // 0xE4 is 11 10 01 00 in binary and the lowest bits belong to the first pixel, so each row
    // reads 0, 1, 2, 3.
    ImgDxtDecodeBlock(px, four, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[2], 0xFFAA0055u);  // (2 * 255 + 0 + 1) / 3 = 170, (255 + 1) / 3 = 85
    EXPECT_EQ(px[3], 0xFF5500AAu);
    EXPECT_EQ(px[7], px[3]);

    // DXT1 three-colour: colour0 <= colour1; index 2 is the midpoint, index 3 transparent black-ish.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
    ImgDxtDecodeBlock(px, three, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0xFF800080u);
    // Index 3 keeps the midpoint's colour, (255 + 0 + 1) / 2 = 128 in red and blue, and just its
    // alpha is 0.
    EXPECT_EQ(px[3], 0x00800080u);
    EXPECT_EQ(px[4], 0xFF0000FFu);

    // DXT3: explicit alphas 0x0, 0xF, 0x8, ... then a white/black colour part.
    const uint8_t dxt3[16] = {0xF0, 0x08, 0, 0, 0, 0, 0, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0, 0, 0};
    // Low nibbles come first: 0xF0 gives pixel 0 alpha 0 and pixel 1 alpha 0xFF. The last alpha
    // byte, 0x10, gives pixel 15 the nibble 1, which widens to 0x11. Index byte 0x04 makes pixel 1
    // alone black.
    ImgDxtDecodeBlock(px, dxt3, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
    EXPECT_EQ(px[0], 0x00FFFFFFu);
    EXPECT_EQ(px[1], 0xFF000000u);
    EXPECT_EQ(px[2], 0x88FFFFFFu);
    EXPECT_EQ(px[3], 0x00FFFFFFu);
    EXPECT_EQ(px[15], 0x11FFFFFFu);
    uint32_t idx1[16];
    const uint8_t dxt3b[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x01, 0, 0, 0};
    ImgDxtDecodeBlock(idx1, dxt3b, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
    EXPECT_EQ(idx1[0], 0xFF000000u);  // index 1 is black, alpha from the alpha part

    // DXT5 eight-value alphas (200 > 60) and six-value alphas (60 <= 200) with 0 and 255.
    const uint8_t dxt5[16] = {200, 60, 0b10001000, 0b11000110, 0b11111010, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The three index bytes form 0xFAC688, which read from the low end in groups of three bits
    // gives 0 to 7. Pixels 8 to 15 have index 0.
    ImgDxtDecodeBlock(px, dxt5, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_STRAIGHT);
    // indices: p0 = 0, p1 = 1, p2 = 2, p3 = 3, p4 = 4, p5 = 5, p6 = 6, p7 = 7
    const uint32_t eight[8] = {200, 60, (6 * 200 + 1 * 60 + 3) / 7, (5 * 200 + 2 * 60 + 3) / 7,
                               (4 * 200 + 3 * 60 + 3) / 7, (3 * 200 + 4 * 60 + 3) / 7,
                               (2 * 200 + 5 * 60 + 3) / 7, (1 * 200 + 6 * 60 + 3) / 7};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(px[p] >> 24, eight[p]) << p;
    const uint8_t dxt5b[16] = {60, 200, 0b10001000, 0b11000110, 0b11111010, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ImgDxtDecodeBlock(px, dxt5b, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_STRAIGHT);
    // The ascending pair leaves four interpolated values, with + 2 to round the division by 5:
    // index 2 is (240 + 200 + 2) / 5 = 88.
    const uint32_t six[8] = {60, 200, (4 * 60 + 1 * 200 + 2) / 5, (3 * 60 + 2 * 200 + 2) / 5,
                             (2 * 60 + 3 * 200 + 2) / 5, (1 * 60 + 4 * 200 + 2) / 5, 0, 255};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(px[p] >> 24, six[p]) << p;

    // DXTA: only the alpha part; colours are 0.
    ImgDxtDecodeBlock(px, dxt5, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_NONE);
    EXPECT_EQ(px[0], 200u << 24);
    EXPECT_EQ(px[1], 60u << 24);
    EXPECT_EQ(px[9], 200u << 24);
}

TEST(ImgDxtDecode, PremultipliedAndIntensityModes) {
    // Explicit alphas 0, 8 (0x88), 15; colour index 0 = 0x8410 (grey 132, 130, 132).
    const uint8_t block[16] = {0x80, 0x0F, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x00, 0x00, 0, 0, 0, 0};
    uint32_t px[16];
    // The premultiplied mode divides the stored colour by alpha to get the straight colour back.
    // Alpha 0 has to skip the division, and alpha 255 changes nothing.
    ImgDxtDecodeBlock(px, block, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED);
    EXPECT_EQ(px[0], 0x00848284u);  // alpha 0: left as stored
    EXPECT_EQ(px[1], 0x88F8F4F8u);  // (132 * 255 + 68) / 136 = 248, (130 * 255 + 68) / 136 = 244
    EXPECT_EQ(px[2], 0xFF848284u);

    const uint8_t dxtl[16] = {128, 128, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x00, 0x00, 0, 0, 0, 0};
    // Here the alpha part is an intensity: it scales the colour and the pixel comes out opaque.
    // Red is (132 * 128 + 128) / 255 = 66.
    ImgDxtDecodeBlock(px, dxtl, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY);
    for (uint32_t p : px)
        EXPECT_EQ(p, ImgDxtArgb(255, (132 * 128 + 128) / 255, (130 * 128 + 128) / 255, (132 * 128 + 128) / 255));

    // 0 and 4 are both refused by the decoder; RoundTripPsnr has to replace a zero alphaEnc for
    // this reason.
    EXPECT_FATAL(ImgDxtDecodeBlock(px, block, 0, 0), "No valid case for switch variable 'alphaEnc'");
    EXPECT_FATAL(ImgDxtDecodeBlock(px, block, 4, 0), "No valid case for switch variable 'alphaEnc'");
}

namespace {

enum class Kind { Gradient, Noise, AlphaRamp, Edges };

// A 16 x 16 image.
std::vector<uint32_t> MakeImage(Kind kind) {
    std::vector<uint32_t> img(256);
    // A fixed seed gives the same noise in each run, so the quality floors are compared with a
    // constant image.
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t& p = img[y * 16 + x];
            switch (kind) {
            case Kind::Gradient:
                p = ImgDxtArgb(255, x * 16 + y, 255 - y * 15, (x + y) * 8);
                break;
            case Kind::Noise:
                // The generator relies on unsigned wraparound. Alpha is forced to 255, so noise
                // tests colour alone.
                seed = seed * 1664525 + 1013904223;
                p = seed | 0xFF000000;
                break;
            case Kind::AlphaRamp:
                p = ImgDxtArgb(x * 17, 40 + y * 12, 200 - x * 8, 90);
                break;
            case Kind::Edges:
                // The 3 x 5 rectangles do not line up with the 4 x 4 blocks, so edges run inside
                // blocks; the two colours also differ in alpha, 0xFF against 0x40.
                p = ((x / 3 + y / 5) & 1) ? 0xFF20C040 : 0x40F01080;
                break;
            }
        }
    }
    return img;
}

struct Coding {
    const char* name;
    uint32_t alphaEnc, colorMode;
    // compareAlpha does two things in RoundTripPsnr: it counts the alpha error and weights the
    // colour error by alpha. At least one of the two flags must be set, or there are no samples to
    // divide by.
    bool compareColour, compareAlpha;
};

// Peak signal to noise over the compared channels, colour weighted by alpha where the
// format keeps alpha (a colour under alpha 0 is invisible).
double RoundTripPsnr(const std::vector<uint32_t>& img, const Coding& c) {
    double sum = 0;
    int samples = 0;
    for (uint32_t by = 0; by < 4; ++by) {
        for (uint32_t bx = 0; bx < 4; ++bx) {
            uint32_t src[16], scratch[16], words[4], count = 0, out[16];
            // p / 4 is the row and p % 4 the column in the block. For bx = 1, by = 2, p = 6 the
            // index is (8 + 1) * 16 + 4 + 2 = 150.
            for (int p = 0; p < 16; ++p)
                src[p] = img[(by * 4 + p / 4) * 16 + bx * 4 + p % 4];
            // The encoder gets the copy, so src stays intact for the error sum.
            std::memcpy(scratch, src, sizeof(src));
            ImgDxtEncodeBlock(words, &count, scratch, c.alphaEnc, c.colorMode);
            // The decoder has no case for 0, though the encoder accepts it. The 1-bit decoder
            // reads the same two-word colour part.
            uint32_t decodeAlphaEnc = c.alphaEnc ? c.alphaEnc : IMG_DXT_ALPHA_1BIT;
            ImgDxtDecodeBlock(out, words, decodeAlphaEnc, c.colorMode);
            for (int p = 0; p < 16; ++p) {
                double sa = Channel(src[p], 24), oa = Channel(out[p], 24);
                // One bit can hold just 0 or 255, so the source is cut at 128 first; otherwise the
                // format's own limit would count as error.
                if (c.alphaEnc == IMG_DXT_ALPHA_1BIT)
                    sa = sa >= 128 ? 255 : 0;
                if (c.compareAlpha) {
                    sum += (sa - oa) * (sa - oa);
                    ++samples;
                }
                if (c.compareColour) {
                    // A weight of 0 removes the colour error of a clear pixel, but its samples
                    // still count in the mean.
                    double w = c.compareAlpha ? sa / 255.0 : 1.0;
                    for (int shift : {0, 8, 16}) {
                        double d = (static_cast<double>(Channel(src[p], shift)) - Channel(out[p], shift)) * w;
                        sum += d * d;
                        ++samples;
                    }
                }
            }
        }
    }
    double mse = sum / samples;
    // A perfect match would divide by zero and gets 99, above each floor. A mean squared error of
    // 255 gives 10 * log10(255), about 24 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(ImgDxtRoundTrip, QualityFloorForEveryCoding) {
    const Coding codings[] = {
        {"DXT1", IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT, true, true},
        {"DXT2", IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED, true, true},
        {"DXT3", IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT, true, true},
        {"DXT4", IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_PREMULTIPLIED, true, true},
        {"DXT5", IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_STRAIGHT, true, true},
        {"DXTA", IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_NONE, false, true},
        {"opaque", IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_STRAIGHT, true, false},
    };
    struct Floor {
        Kind kind;
        const char* name;
        double psnr;
    };
    // About 2 dB under what the encoder reaches: it stops refining once the mean error per
    // pixel is a few luma steps, so smooth ramps do not reach the last decibels.
    const Floor floors[] = {{Kind::Gradient, "gradient", 24}, {Kind::Noise, "noise", 12},
                            {Kind::AlphaRamp, "alpha ramp", 32}, {Kind::Edges, "edges", 32}};
    for (const Floor& f : floors) {
        auto img = MakeImage(f.kind);
        for (const Coding& c : codings) {
            // The opaque row is the one coding without compareAlpha, so this drops a single
            // pairing.
            if (!c.compareAlpha && f.kind == Kind::AlphaRamp)
                continue;
            double psnr = RoundTripPsnr(img, c);
            EXPECT_GE(psnr, f.psnr) << c.name << " on " << f.name;
        }
    }
    // DXTL keeps colour times intensity, opaque.
    auto img = MakeImage(Kind::Gradient);
    // With compareAlpha false the colours are compared at full weight, since intensity is already
    // multiplied back in by the decoder.
    EXPECT_GE(RoundTripPsnr(img, {"DXTL", IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY, true, false}), 27);
}

// The encoder matches pixels to palette entries eight at a time where AVX2 is present: the
// blocks must be those of the plain loop, ties (small spreads, flat blocks) and
// transparent pixels included, for every way the colour part is coded.
TEST(ImgDxtEncode, VectorAndPlainMatchingGiveTheSameBlocks) {
    // The returned value is passed back at the end, so the feature limit set here does not leak
    // into later tests.
    const uint32_t saved = CpuLimitFeatures(~0u);
    if (!(CpuFeatures() & CPU_AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    const uint32_t codings[][2] = {{IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_STRAIGHT},
                                   {IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT},
                                   {IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_STRAIGHT},
                                   {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED}};
    // This xorshift state must not be zero, because zero would reproduce itself forever.
    uint32_t seed = 160;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    int differing = 0;
    // Spread 0 gives blocks of one colour, where palette entries tie most easily; 128 covers
    // nearly the whole channel range.
    for (int spread : {0, 1, 3, 12, 60, 128}) {
        for (int n = 0; n < 600; ++n) {
            std::vector<uint32_t> pixels(16);
            const uint32_t base = next();
            for (uint32_t& p : pixels) {
                const uint32_t r = next();
                uint32_t colour = 0;
                for (int c = 0; c < 3; ++c) {
                    // The remainder minus spread shifts the base channel by -spread to +spread:
                    // for 3, a byte modulo 7 gives 0..6 and so -3..3. The clamp below keeps the
                    // sum in a byte.
                    int v = static_cast<int>(Channel(base, 8 * c)) + static_cast<int>(Channel(r, 8 * c) % (2 * spread + 1)) - spread;
                    colour |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * c);
                }
                // A third of the blocks opaque, the rest with clear, opaque and partial pixels.
                const uint32_t a = n % 3 == 0 ? 255 : (r >> 24) % 3 == 0 ? 0 : (r >> 24) % 3 == 1 ? 255 : r >> 24;
                // Alpha comes from the top byte of r, which the colour loop does not use.
                p = a << 24 | colour;
            }
            for (const auto& coding : codings) {
                // The limit persists between calls, so it has to be set before each of the two
                // encodes: all features for the first, none for the second.
                CpuLimitFeatures(~0u);
                const Block vector = Encode(pixels, coding[0], coding[1]);
                CpuLimitFeatures(0);
                const Block plain = Encode(pixels, coding[0], coding[1]);
                // Counts are compared first, so memcmp runs only on words that both encoders
                // wrote.
                differing += vector.count != plain.count ||
                             std::memcmp(vector.words, plain.words, plain.count * sizeof(uint32_t)) != 0;
            }
        }
    }
    CpuLimitFeatures(saved);
    EXPECT_EQ(differing, 0);
}

}  // namespace ImgDxtTest_cpp
