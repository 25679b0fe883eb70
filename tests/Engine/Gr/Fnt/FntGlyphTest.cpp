// Glyph records (numbers, run lengths, levels, malformed data), the built-in font, glyph
// tables, histograms, profiles, the blit into a band and the pen.
#include "Engine/Gr/Fnt/FntGlyph.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace FntGlyphTest_cpp {

namespace {

// Nibbles packed low half first; a record ending on a low nibble takes its whole byte.
std::vector<uint8_t> Nibbles(std::initializer_list<uint8_t> nibbles) {
    std::vector<uint8_t> bytes;
    bool high = false;
    for (uint8_t n : nibbles) {
        if (!high)
            bytes.push_back(n);
        else
            bytes.back() |= static_cast<uint8_t>(n << 4);
        high = !high;
    }
    return bytes;
}

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& record) {
    to->insert(to->end(), record.begin(), record.end());
}

// Reads every pixel of the record.
std::vector<uint32_t> Pixels(const std::vector<uint8_t>& data) {
    FntRle rle;
    std::vector<uint32_t> out;
    if (!FntRleOpen(&rle, data.data(), data.data() + data.size()))
        return out;
    uint32_t coverage;
    while (FntRleReadPixel(&rle, &coverage))
        out.push_back(coverage);
    return out;
}

// 3 x 2 at top 1, type 0: row 0 = 0, 255, 255; row 1 = 255, 0, 0 (spans 1, 3, 2).
const std::vector<uint8_t> kSmall = Nibbles({1, 2, 1, 0, 0, 2, 1});

}  // namespace

TEST(FntRleTest, NumbersTakeOneTwoOrFourNibbles) {
    struct Case {
        std::initializer_list<uint8_t> top;
        uint32_t value;
    };
    const Case cases[] = {
        {{7}, 7},
        {{8, 14}, 112},
        {{15, 0}, 7},
        {{11, 2}, 19},
        {{15, 15, 15, 15}, 7 + 8 * 15 + 128 * 15},
        {{9, 15, 2, 1}, 1 + 16 + 128},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> nibbles(c.top);
        size_t topNibbles = nibbles.size();
        // width 1, height 1, type 0, run 1
        for (uint8_t n : {0, 0, 0, 0})
            nibbles.push_back(n);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < nibbles.size(); ++i)
            if (i % 2 == 0)
                bytes.push_back(nibbles[i]);
            else
                bytes.back() |= static_cast<uint8_t>(nibbles[i] << 4);
        FntRle rle;
        ASSERT_TRUE(FntRleOpen(&rle, bytes.data(), bytes.data() + bytes.size()));
        EXPECT_EQ(rle.m_top, c.value);
        FntRleSkip(&rle, 0xFFFFFFFF);
        EXPECT_EQ(FntRleEnd(&rle) - bytes.data(), static_cast<ptrdiff_t>((topNibbles + 4 + 1) / 2));
    }
}

TEST(FntRleTest, RunOf15And15And3Covers34Pixels) {
    // top 0, width - 1 = 33 (9, 4), height - 1 = 0, type 15, run 15 15 3
    std::vector<uint8_t> data = Nibbles({0, 9, 4, 0, 15, 15, 15, 3});
    FntRle rle;
    ASSERT_TRUE(FntRleOpen(&rle, data.data(), data.data() + data.size()));
    EXPECT_EQ(rle.m_width, 34u);
    uint32_t coverage = 0, length = 0;
    ASSERT_EQ(FntRleReadSpan(&rle, &coverage, &length), 1u);
    EXPECT_EQ(coverage, 0xFFu);
    EXPECT_EQ(length, 34u);
    EXPECT_EQ(FntRleReadSpan(&rle, &coverage, &length), 0u);
    EXPECT_FALSE(rle.m_bad);
    EXPECT_EQ(FntRleEnd(&rle), data.data() + data.size());
}

TEST(FntRleTest, SpansAndLevelsDecodeRowByRow) {
    EXPECT_EQ(Pixels(kSmall), (std::vector<uint32_t>{0, 255, 255, 255, 0, 0}));
    // 4 x 1, type 1: level 5, level 15 with run 2, level 0 with run 1
    EXPECT_EQ(Pixels(Nibbles({0, 3, 0, 1, 5, 15, 1, 0, 0})), (std::vector<uint32_t>{0xA5, 0xFF, 0xFF, 0x00}));
}

TEST(FntRleTest, SkipStopsAtTheRecordsEnd) {
    FntRle rle;
    ASSERT_TRUE(FntRleOpen(&rle, kSmall.data(), kSmall.data() + kSmall.size()));
    EXPECT_EQ(FntRleSkip(&rle, 2), 1u);
    uint32_t coverage = 0;
    ASSERT_EQ(FntRleReadPixel(&rle, &coverage), 1u);
    EXPECT_EQ(coverage, 255u);
    EXPECT_EQ(FntRleSkip(&rle, 0xFFFFFFFF), 0u);
    EXPECT_EQ(FntRleReadPixel(&rle, &coverage), 0u);
    EXPECT_FALSE(rle.m_bad);
}

TEST(FntRleTest, MalformedRecordsAreRefusedWithoutReadingPastTheData) {
    const std::vector<uint8_t> cases[] = {
        Nibbles({0, 0, 0, 7, 0}),     // type 7
        Nibbles({0, 1, 0, 0, 2}),     // a span of 3 in a record of 2
        Nibbles({0, 3, 0, 0, 0}),     // data ends before the pixels do
        Nibbles({8}),                 // ends inside a number
        Nibbles({0, 0, 0, 0, 15, 15}),  // ends inside a run length
    };
    for (const std::vector<uint8_t>& data : cases) {
        // An exact-size heap copy lets the sanitizer catch any read past the end.
        std::vector<uint8_t> exact(data);
        FntGlyph glyph;
        EXPECT_EQ(FntGlyphSetup(&glyph, exact.data(), exact.data() + exact.size(), 0, 0), 0u);
        uint32_t histogram[256];
        EXPECT_FALSE(FntHistBuild(histogram, exact.data(), exact.data() + exact.size()));
    }
}

TEST(FntRleTest, TheBuiltInFontHas94RecordsInItsCell) {
    uint32_t first = 0, bytes = 0;
    const uint8_t* data = nullptr;
    Coord2u cell;
    FntDefaultFont(&first, &data, &bytes, &cell);
    EXPECT_EQ(first, 0x21u);
    EXPECT_EQ(cell.x, 18u);
    EXPECT_EQ(cell.y, 21u);
    uint32_t records = 0, offset = 0;
    while (offset < bytes) {
        FntGlyph glyph;
        uint32_t length = FntGlyphSetup(&glyph, data, data + bytes, offset, 0);
        ASSERT_NE(length, 0u) << "record " << records;
        FntRle rle;
        FntRleOpen(&rle, data + offset, data + bytes);
        EXPECT_LE(rle.m_top + rle.m_height, cell.y);
        EXPECT_LE(rle.m_width, cell.x);
        offset += length;
        ++records;
    }
    EXPECT_EQ(records, 94u);
    EXPECT_EQ(offset, bytes);
    // '!' is a thin upright stroke.
    Coord2u dims = FntGlyphGetDims(data, data + bytes);
    EXPECT_LE(dims.x, 3u);
    EXPECT_GE(dims.y, 10u);
}

TEST(FntHashTest, CharactersSharingAHomeSlotAreBothFound) {
    FntHash hash;
    FntHashInit(&hash);
    FntGlyph a{}, b{};
    a.offset = 10;
    b.offset = 20;
    EXPECT_EQ(FntHashFind(&hash, 0x41), nullptr);
    FntHashAdd(&hash, 0x41, a);
    FntHashAdd(&hash, 0x41 + 2048, b);
    ASSERT_NE(FntHashFind(&hash, 0x41), nullptr);
    EXPECT_EQ(FntHashFind(&hash, 0x41)->glyph.offset, 10u);
    EXPECT_EQ(FntHashFind(&hash, 0x841)->glyph.offset, 20u);
    EXPECT_EQ(FntHashFind(&hash, 0x841), &hash.m_entries[0x41]);  // the later one sits home
    EXPECT_EQ(FntHashFind(&hash, 0x1041), nullptr);
    EXPECT_EQ(FntHashFind(&hash, 0), nullptr);
    uint32_t ch = 0, seen = 0;
    for (FntHashEntry* e = FntHashNext(&hash, nullptr, &ch); e; e = FntHashNext(&hash, e, &ch))
        seen += ch;
    EXPECT_EQ(seen, 0x41u + 0x841u);
    EXPECT_FATAL(FntHashAdd(&hash, 0, a), "ch");
}

TEST(FntHashTest, SizeCoversTheRangeWithAPowerOfTwo) {
    const uint32_t cases[][2] = {{94, 127}, {128, 127}, {23, 31}, {1, 0}, {65536, 65535}};
    for (const auto& c : cases) {
        FntHash hash;
        FntHashSetSize(&hash, c[0]);
        EXPECT_EQ(hash.m_mask, c[1]) << c[0];
    }
}

TEST(FntHistTest, CountsSpansAndFindsPeaksAndPercentiles) {
    std::vector<uint8_t> data = kSmall;
    Append(&data, Nibbles({0, 3, 0, 1, 5, 15, 1, 0, 0}));
    uint32_t h[256];
    ASSERT_TRUE(FntHistBuild(h, data.data(), data.data() + data.size()));
    EXPECT_EQ(h[0], 4u);
    EXPECT_EQ(h[255], 5u);
    EXPECT_EQ(h[0xA5], 1u);
    EXPECT_EQ(FntHistPeak(h, 0, 255), 255u);
    EXPECT_EQ(FntHistPeak(h, 1, 254), 0xA5u);
    EXPECT_EQ(FntHistPeak(h, 2, 3), 2u);  // equal counts: the first
    EXPECT_EQ(FntHistPercentile(h, 1, 100, 50), 1u);  // no counts: first
    EXPECT_EQ(FntHistPercentile(h, 0, 254, 99), 0xA5u);
    for (uint32_t percent : {0u, 50u, 99u})
        EXPECT_EQ(FntHistPercentile(h, 200, 255, percent), 255u);
    EXPECT_EQ(FntHistPercentile(h, 0, 255, 30), 0u);
    EXPECT_EQ(FntHistPercentile(h, 0, 255, 40), 0xA5u);
    EXPECT_EQ(FntHistPercentile(h, 0, 255, 50), 255u);
    EXPECT_FATAL(FntHistPeak(h, 5, 4), "first <= last");
}

TEST(FntGlyphTest, ProfilesTakeInkPerQuarter) {
    // 3 x 4 at top 0 in a cell of height 4: rows X.., .X., ..X, XXX
    std::vector<uint8_t> data = Nibbles({0, 2, 3, 15, 0, 2, 0, 2, 3});
    ASSERT_EQ(Pixels(data), (std::vector<uint32_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
    FntGlyph glyph{};
    FntGlyphComputeProfile(&glyph, data.data(), data.data() + data.size(), {3, 4}, 128, true);
    EXPECT_EQ(glyph.profile.valid, 1u);
    const uint32_t left[4] = {0, 1, 2, 0}, width[4] = {1, 1, 1, 3};
    for (uint32_t q = 0; q < 4; ++q) {
        EXPECT_EQ(glyph.profile.left[q], left[q]) << q;
        EXPECT_EQ(glyph.profile.width[q], width[q]) << q;
    }
    FntGlyphComputeProfile(&glyph, data.data(), data.data() + data.size(), {3, 4}, 128, false);
    EXPECT_EQ(glyph.profile.valid, 0u);
    EXPECT_EQ(glyph.profile.width[2], 3u);
    EXPECT_EQ(glyph.profile.left[2], 0u);
}

TEST(FntGlyphTest, BlitCopiesTheClippedPixelsKeepingTheLarger) {
    std::vector<uint8_t> data = Nibbles({1, 2, 3, 15, 0, 2, 0, 2, 3});  // the glyph above at top 1
    uint8_t dest[3][4];
    std::memset(dest, 0, sizeof(dest));
    dest[0][0] = 7;
    const uint32_t clip[4] = {1, 2, 5, 5};  // columns 1.., cell rows 2..4
    FntGlyphBlit(&dest[0][0], data.data(), data.data() + data.size(), 4, clip);
    const uint8_t want[3][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 0, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dest[y][x], want[y][x]) << x << "," << y;
}

TEST(FntPenTest, PlacesGlyphsByTheirQuarterProfiles) {
    FntPen pen;
    FntPenClear(&pen);
    FntProfile full = {{0, 0, 0, 0}, {4, 4, 4, 4}, 0};
    EXPECT_EQ(FntPenPlace(&pen, full, 1, false), 1u);
    EXPECT_EQ(FntPenAdvance(&pen, full, 0), 5u);
    // A glyph inked only low on the left: its top quarter left edge (6) exceeds right[0] (5),
    // so that quarter counts right[0]; the others pull it left by their left edges.
    FntProfile slant = {{6, 2, 2, 0}, {1, 2, 2, 3}, 1};
    EXPECT_EQ(FntPenPlace(&pen, slant, 1, false), 6u);
    EXPECT_EQ(FntPenAdvance(&pen, slant, 0), 13u);
    EXPECT_EQ(pen.right[0], 13u);
    EXPECT_EQ(pen.right[3], 9u);
    EXPECT_EQ(FntPenGap(&pen, 3), 13u);
    EXPECT_EQ(pen.pen, 16u);
    EXPECT_EQ(pen.right[2], 16u);
    FntPenReset(&pen, 2);
    EXPECT_EQ(pen.right[1], 2u);
}

// A glyph without a profile (a full stop, a colon) after a letter inked only below the top
// quarter goes after the letter's ink, not onto it.
TEST(FntPenTest, AGlyphWithoutAProfileFollowsTheInkOfEveryQuarter) {
    FntPen pen;
    FntPenClear(&pen);
    FntProfile lower = {{0, 0, 0, 0}, {0, 3, 3, 3}, 1};
    EXPECT_EQ(FntPenPlace(&pen, lower, 1, true), 1u);
    EXPECT_EQ(FntPenAdvance(&pen, lower, 0), 4u);
    EXPECT_EQ(pen.right[0], 1u);
    FntProfile stop = {{0, 0, 0, 0}, {2, 2, 2, 2}, 0};
    EXPECT_EQ(FntPenPlace(&pen, stop, 1, false), 5u);
    EXPECT_EQ(FntPenAdvance(&pen, stop, 0), 7u);
    EXPECT_EQ(pen.right[2], 7u);
}

}  // namespace FntGlyphTest_cpp
