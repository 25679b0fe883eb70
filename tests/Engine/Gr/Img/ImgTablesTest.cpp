// The precision and alpha tables and their start-up checks.
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include "Support/Fatal.h"

#include <cstdlib>
#include <vector>

namespace ImgTablesTest_cpp {

TEST(ImgPrec, WideningKeepsEndsAndNarrowingRoundTrips) {
    ImgPrecSelfCheck();
    struct Up {
        uint32_t start, inBits, outMax;
    };
    const Up ups[] = {{IMG_PREC_UP_5_4, 4, 31}, {IMG_PREC_UP_6_4, 4, 63}, {IMG_PREC_UP_8_4, 4, 255},
                      {IMG_PREC_UP_6_5, 5, 63}, {IMG_PREC_UP_8_5, 5, 255}, {IMG_PREC_UP_8_6, 6, 255}};
    for (const Up& u : ups) {
        EXPECT_EQ(g_imgPrecTable[u.start], 0u);
        // The last entry of a section is the widest input: for 4 to 5 bits, index 15 must hold 31,
        // so full intensity stays full.
        EXPECT_EQ(g_imgPrecTable[u.start + (1u << u.inBits) - 1], u.outMax);
    }
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t back = ImgPrecUp8(5, ImgPrecDown8(5, v));
        // Five-bit levels lie 255 / 31, about 8.2, apart. The nearest one is a little over 4 away
        // at most, and 5 leaves room for rounding.
        EXPECT_LE(std::abs(static_cast<int>(back) - static_cast<int>(v)), 5) << v;
    }
    for (uint32_t bits : {4u, 5u, 6u}) {
        for (uint32_t q = 0; q < (1u << bits); ++q)
            EXPECT_EQ(ImgPrecDown8(bits, ImgPrecUp8(bits, q)), q) << bits;
    }
}

TEST(ImgPrec, CheckNamesTheBrokenSection) {
    std::vector<uint32_t> table(g_imgPrecTable.begin(), g_imgPrecTable.end());
    table[IMG_PREC_UP_8_5 + 3] ^= 1;
    EXPECT_FATAL(ImgPrecCheckTable(table.data()), "g_imgPrecTable[offset] == EQ_UP(8, 5, a)");
    // Flipping the same bit again repairs the entry; otherwise the check would stop there and not
    // reach the next fault. That one sits in the last entry of its section, which shows that the
    // check runs to the end.
    table[IMG_PREC_UP_8_5 + 3] ^= 1;
    table[IMG_PREC_DN_6_8 + 255] += 1;
    EXPECT_FATAL(ImgPrecCheckTable(table.data()), "g_imgPrecTable[offset] == EQ_DN(6, 8, a)");
}

TEST(ImgAlpha, BlendRowPairsSumToTheValue) {
    ImgAlphaSelfCheck();
    for (uint32_t v = 0; v < 256; ++v) {
        EXPECT_EQ(g_alphaBlendTable[0][v], 0u);
        EXPECT_EQ(g_alphaBlendTable[15][v], v);
        for (uint32_t n = 0; n < 16; ++n)
            ASSERT_EQ(g_alphaBlendTable[n][v] + g_alphaBlendTable[15 - n][v], v) << n << " " << v;
    }
    // Rounding both rows of a pair on their own would give (7 + 8) / 15 = 1 and (8 + 8) / 15 = 1,
    // a sum of 2 for the value 1. The upper row is therefore the value less the lower row: 1 - 1 =
    // 0.
    EXPECT_EQ(g_alphaBlendTable[8][1], 0u);
    EXPECT_EQ(g_alphaBlendTable[7][1], 1u);
    // Rows 8, 11, 13 and 14 depart from the plain rule in 34 entries each; the others keep it.
    for (uint32_t n = 8; n < 16; ++n) {
        int differ = 0;
        for (uint32_t v = 0; v < 256; ++v)
            differ += g_alphaBlendTable[n][v] != (v * n + 8) / 15;
        EXPECT_EQ(differ, (n == 8 || n == 11 || n == 13 || n == 14) ? 34 : 0) << n;
    }
    EXPECT_EQ(g_alphaExpandTable[15], 0xFF000000u);
    EXPECT_EQ(g_alphaExpandTable[1], 0x11000000u);
}

TEST(ImgAlpha, CheckNamesTheBrokenRule) {
    // The faults go into copies, so the global tables stay intact for other tests.
    ImgAlphaBlendTable blend = g_alphaBlendTable;
    ImgAlphaExpandTable expand = g_alphaExpandTable;
    // The right entry is (300 + 8) / 15 = 20. Making it 21 also upsets the pair with row 12, so
    // the message shows that the plain rule is tested first.
    blend[3][100] += 1;
    EXPECT_FATAL(ImgAlphaCheckTables(blend, expand), "g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf");
    blend[3][100] -= 1;
    // Row 12 is the partner of row 3, so the pair rule reports this one.
    blend[12][100] += 1;
    EXPECT_FATAL(ImgAlphaCheckTables(blend, expand),
                 "g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]");
    blend[12][100] -= 1;
    expand[9] = 0;
    EXPECT_FATAL(ImgAlphaCheckTables(blend, expand), "g_alphaExpandTable[alpha] == 0x11000000 * alpha");
}

}  // namespace ImgTablesTest_cpp
