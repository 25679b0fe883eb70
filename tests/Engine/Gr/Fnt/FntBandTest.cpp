// Glyph bands (visible window, bands, pages, quads), colour ramps and their ageing, and the
// glyph converters with FontConvert.
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntConv.h"

#include "Engine/Gr/GrStartup.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace FntBandTest_cpp {

namespace {

// Wide enough that no text in these tests is clipped.
constexpr float kWide[4] = {-1e6f, -1e6f, 1e6f, 1e6f};

std::vector<int32_t> Rect(const int32_t r[4]) {
    return {r[0], r[1], r[2], r[3]};
}

// A ramp whose entry (row, coverage) is row << 8 | coverage.
std::vector<uint32_t> RowRamp() {
    // Each value names the entry it came from, so a converted pixel shows both the ramp row and
    // the coverage used: 0x1040 is row 16, coverage 0x40.
    std::vector<uint32_t> ramp(FONT_RAMP_ROWS * 256);
    for (uint32_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (i / 256) << 8 | (i % 256);
    return ramp;
}

const uint8_t kSource[9] = {0, 16, 32, 48, 255, 64, 80, 96, 128};

}  // namespace

TEST(FntBandTest, TextLeftOfTheClipHasNoWindowAndNoBand) {
    FntBand band;
    // The text covers x 0 to 100 and the clip starts at 200, so nothing is visible.
    const float clip[4] = {200, 0, 400, 100};
    FntBandSetup(&band, 20, {0, 0}, clip, {100, 20});
    EXPECT_EQ(band.m_firstCol + band.m_lastCol + band.m_firstRow + band.m_lastRow, 0u);
    EXPECT_EQ(FntBandGetCount(&band), 0u);
}

TEST(FntBandTest, TheWindowIsTheClippedPartInBitmapPixels) {
    FntBand band;
    const float clip[4] = {50, 5, 150, 15};
    // 100 x 10 pixels drawn 200 x 20 units: rows count from the top.
    FntBandSetup(&band, 20, {0, 0}, clip, {100, 10});
    // At 2 units per pixel, x 50 to 150 gives columns 25 to 75. Rows run from (20 - 15) / 2 = 2.5
    // to (20 - 5) / 2 = 7.5; the first is rounded down and the last up, so partly visible rows
    // stay in.
    EXPECT_EQ(band.m_firstCol, 25u);
    EXPECT_EQ(band.m_lastCol, 75u);
    EXPECT_EQ(band.m_firstRow, 2u);
    EXPECT_EQ(band.m_lastRow, 8u);
    EXPECT_EQ(band.m_bandDims.x, 64u);
    EXPECT_EQ(band.m_bandDims.y, 8u);
    EXPECT_EQ(band.m_levelCount, 7u);
    // The levels lie back to back at one byte per pixel, from 64 x 8 down to 1 x 1, so the last
    // starts after the sum of the six before it.
    EXPECT_EQ(FntBandGetLevels(&band)[6] - FntBandGetLevels(&band)[0], 64 * 8 + 32 * 4 + 16 * 2 + 8 + 4 + 2);
    std::fill(band.m_buffer.begin(), band.m_buffer.end(), 9);
    // Clearing covers level 0 and no more; level 1 keeps its old bytes.
    EXPECT_EQ(FntBandClear(&band)[64 * 8 - 1], 0);
    EXPECT_EQ(FntBandGetLevels(&band)[1][0], 9);
}

TEST(FntBandTest, SixHundredPixelsMakeThreeOverlappingBandsOnOnePage) {
    FntBand band;
    FntBandSetup(&band, 15, {10, 20}, kWide, {600, 15});
    EXPECT_EQ(band.m_bandDims.x, 256u);
    EXPECT_EQ(band.m_bandDims.y, 16u);
    ASSERT_EQ(FntBandGetCount(&band), 3u);
    // The bitmap gets an empty column on each side, so the columns run from -1 to 601 with the end
    // excluded. A band is 256 columns wide but starts 255 after the previous one: -1, 254, 509.
    // The last needs 92 columns and is narrowed to 128.
    const int32_t want[3][4] = {{-1, 0, 255, 15}, {254, 0, 510, 15}, {509, 0, 601, 15}};
    const uint32_t widths[3] = {256, 256, 128};
    int32_t previousNext = -1;
    for (uint32_t i = 0; i < 3; ++i) {
        Coord2u dims;
        int32_t clip[4], next;
        ASSERT_TRUE(FntBandGetRect(&band, i, &dims, clip, &next));
        EXPECT_EQ(Rect(clip), Rect(want[i])) << i;
        EXPECT_EQ(dims.x, widths[i]) << i;
        EXPECT_EQ(next, clip[2] - 1);
        if (i) {
            EXPECT_EQ(clip[0], previousNext);  // one column early
        }
        previousNext = next;
    }
    // Past the last band the answer is false. Outputs may be null as long as one of them is given;
    // with none the call is fatal.
    EXPECT_FALSE(FntBandGetRect(&band, 3, nullptr, nullptr, &previousNext));
    EXPECT_FATAL(FntBandGetRect(&band, 0, nullptr, nullptr, nullptr), "bandDims || bandClip || nextClipLeft");

    uint32_t pages, fullLevels, lastLevels, page;
    Coord2u full, last, pos;
    EXPECT_EQ(FntBandPlanPages(&band, &pages, &full, &last, &fullLevels, &lastLevels), 9u);
    EXPECT_EQ(pages, 1u);
    // Three bands of 16 rows take 48, rounded up to 64. Bands are stacked downwards, so band 2
    // starts at row 32.
    EXPECT_EQ(last.x, 256u);
    EXPECT_EQ(last.y, 64u);
    FntBandGetPagePos(&band, 2, &page, &pos);
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(pos.y, 32u);

    std::vector<float> v;
    std::vector<uint16_t> idx;
    std::vector<uint32_t> table;
    FntGeoBuild(15, {10, 20, 0.5f}, kWide, {600, 15}, &band, 3, &v, &idx, &table);
    // Three quads of four vertices, each x, y, z, u and v. The table holds where each page's
    // vertices start, plus the end: 0 and 12 for the one page.
    ASSERT_EQ(v.size(), 60u);
    EXPECT_EQ(table, (std::vector<uint32_t>{0, 12}));
    EXPECT_EQ(idx, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}));
    // Band 0: (10, 35) to (265, 20), u 0..1, v 0..15/64; band 2 ends 91 units further on.
    const float band0[20] = {10,  35, 0.5f, 0, 0,         265, 35, 0.5f, 1, 0,
                             10,  20, 0.5f, 0, 15.0f / 64, 265, 20, 0.5f, 1, 15.0f / 64};
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(v[i], band0[i]) << i;
    // Each quad starts 255 units after the one before, so band 2 is at 10 + 510 = 520. Its 92
    // columns span 91 units, as a band's shared column is not counted twice.
    EXPECT_FLOAT_EQ(v[40], 520);
    EXPECT_FLOAT_EQ(v[45], 611);
    EXPECT_FLOAT_EQ(v[48], 92.0f / 256);
    EXPECT_FLOAT_EQ(v[44], 32.0f / 64);
}

TEST(FntBandTest, PagesHoldWholeBandsAndKeepTheirShape) {
    struct Case {
        uint32_t width, rows;  // bitmap pixels
        uint32_t pages;
        Coord2u full, last;
        uint32_t lastLevels;
    };
    // Width 1120 gives five bands; the fifth starts at column 1019 and ends at 1121, so its 102
    // columns fit a 128 wide last page. A 200 x 3 bitmap would need only a few rows, but the 8 : 1
    // limit raises the page to 32.
    const Case cases[] = {
        {5000, 63, 5, {256, 256}, {256, 256}, 9},  // 20 bands of 64 rows, 4 per page
        {1120, 63, 2, {256, 256}, {128, 64}, 8},   // the last page holds one band
        {200, 3, 1, {256, 32}, {256, 32}, 9},      // at most 8 : 1
        {20, 10, 1, {32, 16}, {32, 16}, 6},
    };
    for (const Case& c : cases) {
        FntBand band;
        FntBandSetup(&band, float(c.rows), {0, 0}, kWide, {c.width, c.rows});
        uint32_t pages, fullLevels, lastLevels;
        Coord2u full, last;
        FntBandPlanPages(&band, &pages, &full, &last, &fullLevels, &lastLevels);
        EXPECT_EQ(pages, c.pages) << c.width;
        EXPECT_EQ(full.x, c.full.x) << c.width;
        EXPECT_EQ(full.y, c.full.y) << c.width;
        EXPECT_EQ(last.x, c.last.x) << c.width;
        EXPECT_EQ(last.y, c.last.y) << c.width;
        EXPECT_EQ(lastLevels, c.lastLevels) << c.width;
    }
}

TEST(FntColorTest, BlackGivesCoverageAsAlpha) {
    FntColorSetPixelFunc(nullptr);
    // Passing true frees every ramp at once, so the counts below do not depend on earlier tests.
    FntColorAge(true);
    const uint8_t alpha[2] = {0, 255}, shade[2] = {255, 255};
    const uint32_t* ramp = FntColorGet(2, 0xFF000000, alpha, shade);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(ramp[FONT_RAMP_NORMAL + i], i << 24) << i;
    const uint32_t* white = FntColorGet(2, 0xFFFFFFFF, alpha, shade);
    EXPECT_EQ(white[255], 0xFFFFFFFFu);
    // Row 2: nothing over a backdrop of strength 16 is that much black.
    EXPECT_EQ(white[FONT_RAMP_BLENDED_BLACK + 256 + 0], 0x10000000u);
    EXPECT_EQ(white[FONT_RAMP_BLENDED_BLACK + 256 + 255], 0xFFFFFFFFu);
    // Alpha ramps between e0 and e1; the colour darkens below g0 and brightens towards g1.
    const uint8_t band[2] = {100, 200}, bright[2] = {150, 250};
    const uint32_t* grey = FntColorGet(2, 0xFF606060, band, bright);
    // Alpha climbs from 0 at coverage 100 to 255 at 200, so 150 gives 127, 0x7F. The colour is 96
    // up to 150 and 192 from 250, so 200 gives 144, 0x90.
    EXPECT_EQ(grey[100], 0x00606060u);
    EXPECT_EQ(grey[150], 0x7F606060u);
    EXPECT_EQ(grey[200], 0xFF909090u);  // halfway to (5 x 96 + 96) / 3
    EXPECT_EQ(grey[255], 0xFFC0C0C0u);
    const uint8_t low[2] = {50, 100}, high[2] = {200, 250};
    const uint32_t* dark = FntColorGet(2, 0xFF606060, low, high);
    // Here alpha is full at 100, before the colour is at 200. The colour climbs from half, 48, to
    // 96 between those two, so 150 gives 72, 0x48. Coverage 80 stays at 48 with alpha 255 x 30 /
    // 50 = 153, 0x99.
    EXPECT_EQ(dark[80], 0x99303030u);
    EXPECT_EQ(dark[150], 0xFF484848u);
    EXPECT_EQ(FntColorGet(2, 0xFF000000, alpha, shade), ramp);  // cached
    FntColorAge(true);
    EXPECT_EQ(IFntColorGetCount(), 0u);
}

TEST(FntColorTest, RampsUnusedFor6001PresentsAreFreed) {
    FntColorAge(true);
    const uint8_t alpha[2] = {0, 255}, shade[2] = {255, 255};
    FntColorGet(2, 0xFF112233, alpha, shade);
    for (int i = 0; i < 6000; ++i)
        FntColorAge(false);
    EXPECT_EQ(IFntColorGetCount(), 1u);
    // Fetching a cached ramp resets its age; without that the first call of the next loop would
    // free it.
    FntColorGet(2, 0xFF112233, alpha, shade);  // back to age 0
    for (int i = 0; i < 6000; ++i)
        FntColorAge(false);
    EXPECT_EQ(IFntColorGetCount(), 1u);
    FntColorAge(false);
    EXPECT_EQ(IFntColorGetCount(), 0u);
    FntColorGet(2, 0xFF112233, alpha, shade);
    EXPECT_EQ(IFntColorGetCount(), 1u);
    FntColorAge(true);
}

TEST(FntConvTest, EveryRegistrationWritesItsEffect) {
    GrStartupInit();
    ASSERT_EQ(IFntGetConverterCount(), 16u);
    struct Case {
        uint32_t effects;
        uint32_t pixels[9];
    };
    // Effect 0x01 takes the larger of a pixel and its left neighbour, so the 64 beside 255 becomes
    // 255. Under 0x10 the upper left neighbour picks the ramp row, under 0x20 the lower right one:
    // a neighbour of 64 gives 64 / 16 + 1 = 5, 255 gives 16, and 0 or none gives row 0.
    const Case cases[] = {
        {0x00, {0, 16, 32, 48, 255, 64, 80, 96, 128}},
        {0x01, {0, 16, 32, 48, 255, 255, 80, 96, 128}},
        {0x04, {255, 239, 223, 207, 0, 191, 175, 159, 127}},
        {0x08, {0xA00, 0xD10, 0xC20, 0x1030, 0x10FF, 0x1040, 0xF50, 0x1060, 0x1080}},
        {0x10, {0x000, 0x010, 0x020, 0x030, 0x0FF, 0x240, 0x050, 0x460, 0x1080}},
        {0x20, {0x1000, 0x510, 0x020, 0x730, 0x9FF, 0x040, 0x050, 0x060, 0x080}},
        {0x40, {0x400, 0x410, 0x420, 0x430, 0x4FF, 0x440, 0x450, 0x460, 0x480}},
    };
    std::vector<uint32_t> ramp = RowRamp();
    uint32_t seen = 0;
    for (uint32_t r = 0; r < 16; ++r) {
        const FntConverter* conv = IFntGetRegistration(r);
        for (const Case& c : cases) {
            if (c.effects != conv->m_effects)
                continue;
            ++seen;
            uint32_t bytes = conv->m_bytesPerPixel;
            // Four extra bytes of 0xEE follow the nine pixels and show a write past the end.
            std::vector<uint8_t> out(9 * bytes + 4, 0xEE);
            conv->m_func(out.data(), 3, kSource, {3, 3}, ramp.data());
            for (uint32_t i = 0; i < 9; ++i) {
                uint32_t value = 0;
                for (uint32_t b = 0; b < bytes; ++b)
                    value |= uint32_t{out[i * bytes + b]} << (8 * b);
                // Narrower pixels keep just the low bytes of a ramp entry. Four bytes are handled
                // apart because shifting a 32-bit value by 32 is undefined.
                uint32_t mask = bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1;
                EXPECT_EQ(value, c.pixels[i] & mask) << "row " << r << " pixel " << i;
            }
            EXPECT_EQ(out[9 * bytes], 0xEE);  // nothing past the rows
        }
    }
    // Effects without a case would be skipped silently; this count proves that each registration
    // was checked.
    EXPECT_EQ(seen, 16u);
    // Two registrations share a key: the first registered is found.
    EXPECT_EQ(IFntFindConverter(4, 0x10)->m_row, 13u);
    EXPECT_EQ(IFntFindConverter(2, 0x02), nullptr);
}

TEST(FntConvTest, FontConvertPlacesLevelsAndFallsBackWithoutEffects) {
    std::vector<uint32_t> ramp = RowRamp();
    const uint8_t* source[1] = {kSource};
    std::vector<uint16_t> plain(8 * 8, 0), fallback(8 * 8, 0);
    void* destPlain[1] = {plain.data()};
    void* destFallback[1] = {fallback.data()};
    CLogCapture log;
    FontConvert(destPlain, {4, 2}, 8, source, {3, 3}, 1, 0, ramp.data(), 2);
    // The glyph's first pixel lands at column 4, row 2 of the 8 wide target, so its centre, 255,
    // is at column 5, row 3.
    EXPECT_EQ(plain[2 * 8 + 4], 0);
    EXPECT_EQ(plain[3 * 8 + 5], 255);
    EXPECT_EQ(plain[4 * 8 + 6], 128);
    EXPECT_EQ(plain[2 * 8 + 3], 0);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    // 0x01 and 0x08 each have a converter but their combination has none, so the error is logged
    // and the glyph is written as with effects 0.
    FontConvert(destFallback, {4, 2}, 8, source, {3, 3}, 1, 0x09, ramp.data(), 2);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"FontConvert(): No converter available for effects 0x9"});
    EXPECT_EQ(fallback, plain);
    // The effects outside 0x7D are not converter effects.
    FontConvert(destFallback, {4, 2}, 8, source, {3, 3}, 1, 0x182, ramp.data(), 2);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    // A target row of 2 pixels cannot hold a glyph 3 wide, so the call must stop before writing.
    EXPECT_FATAL(FontConvert(destPlain, {0, 0}, 2, source, {3, 3}, 1, 0, ramp.data(), 2), "destWidth >= bandDims.x");
}

}  // namespace FntBandTest_cpp
