#include "Base/Services/Color.h"
#include "Base/Services/VersionUpgrade.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ColorTest_cpp {

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(Color, RgbToHslBitForBit) {
    struct Case {
        float r, g, b, h, s, l;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0.5f},
        {0, 1, 0, 0.333333f, 1, 0.5f},
        {0, 0, 1, 0.666666f, 1, 0.5f},
        {0.4f, 0.4f, 0.4f, 0, 0, 0.4f},
        // Computed by hand in single precision: dr = 0.5, dg = (0.4 + 0.1) / 0.6 ...
        {1, 0.2f, 0.4f, 0.958333f, 1, 0.6f},
    };
    for (const Case& c : cases) {
        float h, s, l;
        ColorRgbToHsl(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_NEAR(h, c.h, 1e-6) << c.r << c.g << c.b;
        EXPECT_EQ(Bits(s), Bits(c.s));
        EXPECT_EQ(Bits(l), Bits(c.l));
    }
    // Single precision summed left to right: (0.333333 + dr) - db lands one step below 0.333333.
    float h, s, l;
    ColorRgbToHsl(0, 1, 0, &h, &s, &l);
    EXPECT_EQ(Bits(h), 0x3EAAAA9Eu);
}

TEST(Color, HslToRgb) {
    float r, g, b;
    ColorHslToRgb(0, 0, 0.3f, &r, &g, &b);
    EXPECT_EQ(Bits(r), Bits(0.3f));
    EXPECT_EQ(Bits(g), Bits(0.3f));
    EXPECT_EQ(Bits(b), Bits(0.3f));
    ColorHslToRgb(0, 1, 0.5f, &r, &g, &b);
    EXPECT_EQ(Bits(r), Bits(1.0f));
    EXPECT_EQ(Bits(b), Bits(0.0f));
    // g = hue 0 → p + (q - p) * 6 * 0 = p = 0.
    EXPECT_EQ(Bits(g), Bits(0.0f));
    // Blue at 0.666666 comes back with the truncated thirds' remainder in red.
    ColorHslToRgb(0.666666f, 1, 0.5f, &r, &g, &b);
    EXPECT_EQ(Bits(b), Bits(1.0f));
    EXPECT_EQ(Bits(r), Bits(0.0f));
    EXPECT_EQ(Bits(ColorHueToRgb(0, 1, 1.3f)), Bits(1.0f));  // 0.3 after the wrap: q
    EXPECT_NEAR(ColorHueToRgb(0.2f, 0.8f, -0.9f), 0.56f, 1e-6);  // 0.1 after the wrap: rising edge
    EXPECT_NEAR(ColorHueToRgb(0, 1, 0.5f), 0.999996f, 1e-6);     // falling edge uses 0.666666
    EXPECT_EQ(Bits(ColorHueToRgb(0.5f, 2.0f, 0.25f)), Bits(1.0f));  // clamped
}

TEST(Color, AverageRoundsUp) {
    const uint8_t pair[] = {0, 0, 0, 1, 1, 1};
    uint8_t out[3];
    ColorAverageRgb(pair, 2, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 1);
    const uint8_t three[] = {10, 255, 0, 11, 255, 0, 11, 254, 1};
    ColorAverageRgb(three, 3, out);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 1);
}

// Converter v appends byte v; the one named by the context fails.
bool AppendVersion(uint32_t bytes, const void* data, void* context, TArray<uint8_t>* out, uint8_t version) {
    if (context && *static_cast<uint32_t*>(context) == version)
        return false;
    out->Assign(static_cast<const uint8_t*>(data), bytes);
    out->Append(version);
    return true;
}
bool Convert4(uint32_t n, const void* d, void* c, TArray<uint8_t>* o) { return AppendVersion(n, d, c, o, 4); }
bool Convert5(uint32_t n, const void* d, void* c, TArray<uint8_t>* o) { return AppendVersion(n, d, c, o, 5); }
bool Convert6(uint32_t n, const void* d, void* c, TArray<uint8_t>* o) { return AppendVersion(n, d, c, o, 6); }
bool Convert7(uint32_t n, const void* d, void* c, TArray<uint8_t>* o) { return AppendVersion(n, d, c, o, 7); }

const VersionConverter s_chain[] = {nullptr, nullptr, nullptr, nullptr, Convert4, Convert5, Convert6, Convert7};

TEST(VersionUpgrade, ChainStopsWhereItMust) {
    struct Case {
        uint32_t from, to, failAt, reached, outBytes;
    };
    const Case cases[] = {
        {4, 8, 99, 8, 5}, {5, 8, 99, 8, 4}, {4, 7, 99, 7, 4},  // odd and even lengths end in scratch/output
        {4, 8, 6, 6, 3},  {4, 8, 4, 4, 1},  {6, 6, 99, 6, 1}, {2, 8, 99, 2, 1},  // null entry at 2
    };
    for (const Case& c : cases) {
        const uint8_t input = 0xEE;
        TArray<uint8_t> out;
        uint32_t failAt = c.failAt;
        EXPECT_EQ(VersionUpgradeData(1, &input, c.from, c.to, s_chain, &failAt, &out), c.reached) << c.from;
        ASSERT_EQ(out.Count(), c.outBytes) << c.from << " " << c.failAt;
        EXPECT_EQ(out[0], 0xEE);
        for (uint32_t i = 1; i < out.Count(); ++i)
            EXPECT_EQ(out[i], c.from + i - 1);
    }
    // Input that is the output array's own content.
    TArray<uint8_t> out;
    out.Append(0xEE);
    EXPECT_EQ(VersionUpgradeData(out.Count(), out.Ptr(), 4, 6, s_chain, nullptr, &out), 6u);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out[2], 5);
}

}  // namespace

}  // namespace ColorTest_cpp
