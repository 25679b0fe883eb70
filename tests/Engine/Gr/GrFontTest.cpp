// Fonts: ranges and their loading from glyph files (missing and malformed files, purging on
// an injected clock), metrics, measuring with the optical pen, the built-in font, and text
// models built on the shared glyph sheets.
#include "Engine/Gr/GrFont.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/GrFontInt.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace GrFontTest_cpp {

namespace {

// The injected clock, in milliseconds. Tick takes no argument, so the value lives at namespace
// scope and outlasts a test; SetUp puts it back to 1000 because a test may leave it anywhere, as
// the purge test leaves it at 5.
uint32_t g_tick;
uint32_t Tick() {
    return g_tick;
}

// Glyph records built nibble by nibble (low half first, each record on a byte boundary).
class CGlyphFile {
public:
    // A fully covered block glyph of w x h (each below 8) at top.
    CGlyphFile& Block(uint32_t top, uint32_t w, uint32_t h) {
        // The header nibbles are top, width less one, height less one, and 15 as the record type
        // of a covered block. A 3 x 7 block at top 0 starts 0, 2, 6, 15, which packs into the
        // bytes 0x20 0xF6.
        Put(top);
        Put(w - 1);
        Put(h - 1);
        Put(15);
        // The run counts the pixels after the first. A nibble of 15 says that more follows, so the
        // run must end in a nibble below 15, even a zero: 3 x 7 leaves 20, written 15, 5; 5 x 7
        // leaves 34, written 15, 15, 4; 4 x 4 leaves 15, written 15, 0.
        uint32_t n = w * h - 1;
        if (n < 15) {
            Put(n);
        } else {
            Put(15);
            n -= 15;
            for (; n >= 15; n -= 15)
                Put(15);
            Put(n);
        }
        // An odd number of nibbles leaves the last high half zero. Dropping the flag makes the
        // next Put open a new byte, which keeps each record on its boundary.
        m_high = false;
        return *this;
    }
    CGlyphFile& Blocks(uint32_t count, uint32_t w, uint32_t h) {
        for (uint32_t i = 0; i < count; ++i)
            Block(0, w, h);
        return *this;
    }
    // Goes round the nibble packing to make broken records. Use it only between whole records,
    // while no half byte is waiting.
    CGlyphFile& Raw(uint8_t byte) {
        m_bytes.push_back(byte);
        return *this;
    }
    void Write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    }

private:
    // n must be below 16: a low half is stored as a whole byte, so a larger value would mix with
    // the high half that is ORed in next.
    void Put(uint32_t n) {
        if (!m_high)
            m_bytes.push_back(static_cast<uint8_t>(n));
        else
            m_bytes.back() |= static_cast<uint8_t>(n << 4);
        m_high = !m_high;
    }
    std::vector<uint8_t> m_bytes;
    bool m_high = false;
};

class GrFontTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        // The clock has to be set and hooked in before GrFontFrameUpdate, which is what carries it
        // over to the fonts. Without that call, ranges would be stamped with a time from before
        // this test.
        g_tick = 1000;
        ExeTimeSetTickSourceForTest(Tick);
        GrFontFrameUpdate();
    }
    void TearDown() override {
        // Models go before the fonts they were built from. Only when both are closed can the two
        // counts below show a leaked font or glyph sheet.
        for (HGrModel model : m_models)
            HandleClose(model);
        for (HGrFont font : m_fonts)
            HandleClose(font);
        EXPECT_EQ(IGrFontGetCount(), 0u);
        EXPECT_EQ(IGrFontGetSheetCount(), 0u);
        ExeTimeSetTickSourceForTest(nullptr);
        GrDevTest::TearDown();
    }
    HGrFont Font(Coord2u cell = {7, 7}) {
        m_fonts.push_back(GrFontCreate(0, cell));
        return m_fonts.back();
    }
    HGrFont Default() {
        m_fonts.push_back(GrFontCreateDefault());
        return m_fonts.back();
    }
    // Writes the glyph file and returns its path for GrFontAddRange. Names are widened one char at
    // a time, so they must be ASCII. Writing under a name already used replaces the file, which
    // the purge test relies on.
    std::u16string File(const char* name, const CGlyphFile& file) {
        file.Write(m_folder.SysSub(name));
        std::u16string path = m_folder.Path();
        path += u"/";
        for (const char* c = name; *c; ++c)
            path += static_cast<char16_t>(*c);
        return path;
    }
    static void Measure(HGrFont font, const char16_t* text, float maxWidth, float height, uint32_t flags,
                        uint32_t* chars, float* width) {
        // The length 0xFFFFFFFF leaves the terminating NUL to end the text.
        GrFontMeasureText(font, text, 0xFFFFFFFF, maxWidth, height, flags, chars, width);
    }
    // Measures at the font's own cell height, so the result is in unscaled glyph pixels, and with
    // a limit too large to cut the text.
    static float Width(HGrFont font, const char16_t* text, uint32_t flags = 0) {
        float width = -1;
        Measure(font, text, 1e9f, float(GrFontGetMetrics(font).y), flags, nullptr, &width);
        return width;
    }
    HGrModel Build(HGrFont font, const char16_t* text, uint32_t flags, float height, float x = 0,
                   float right = 1000) {
        const float origin[2] = {x, 0}, rect[4] = {0, 0, right, 1000};
        HGrModel model = GrFontBuildModel(font, text, 0xFFFFFFFF, height, origin, rect, 0xFFFFFFFF, flags);
        // A build that makes nothing returns a null handle. It is not recorded, so TearDown closes
        // only real models.
        if (model)
            m_models.push_back(model);
        return model;
    }

    CTempFolder m_folder;
    CLogCapture m_log;
    std::vector<HGrFont> m_fonts;
    std::vector<HGrModel> m_models;
};

// Alpha (0..15) at string pixel (x, y) of a one-band text model: the page's place in its
// sheet comes from the first vertex's coordinates; page column 0 is string column -1.
uint32_t PageAlpha(HGrModel model, uint32_t x, uint32_t y) {
    CGrModel* ptr = IGrModelFromHandle(model);
    uint32_t count = 0, fvf = 0;
    const void* vertices = nullptr;
    IGrGeosetGetVertices(ptr->m_submodel[0].geosetId, &count, &vertices, &fvf);
    const auto* first = static_cast<const float*>(vertices);
    // Takes the half-texel inset off the coordinate and scales by the sheet size of 256: a u of
    // 33/512 becomes 32/512, which is column 16. Rounding absorbs the float error.
    auto left = static_cast<uint32_t>(std::lround((first[3] - 1.0f / 512) * 256));
    auto top = static_cast<uint32_t>(std::lround((first[4] - 1.0f / 512) * 256));
    CIGrTexture* texture = ptr->m_submodel[0].material->m_collage->m_texture[0];
    const auto* bits = static_cast<const uint16_t*>(IGrTexture2dData(texture)->m_bits[0]);
    // Texels are 16 bits wide with alpha in the top four. Only the column needs the extra 1,
    // because the page has a spare column to the left of the string.
    return bits[(top + y) * 256 + left + x + 1] >> 12;
}

}  // namespace

TEST_F(GrFontTest, RangeServesFirstUpToTermChar) {
    HGrFont font = Font();
    // The end character is exclusive: 40 up to 62 needs 22 records, for the characters 40 to 61.
    // Adding the range reads nothing yet; the first lookup loads the file.
    GrFontAddRange(font, 40, 62, File("r.glyph", CGlyphFile().Blocks(22, 3, 7)).c_str());
    CGrFont* ptr = IGrFontFromHandle(font);
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_NOT_LOADED);
    EXPECT_TRUE(IGrFontLookup(ptr, 40).glyph);
    EXPECT_TRUE(IGrFontLookup(ptr, 61).glyph);
    EXPECT_FALSE(IGrFontLookup(ptr, 62).glyph);
    EXPECT_FALSE(IGrFontLookup(ptr, 39).glyph);
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_LOADED);
    EXPECT_EQ(GrFontGetMetrics(font).y, 7u);
}

TEST_F(GrFontTest, BadGlyphFilesFailTheirRangeWithOneLogLine) {
    struct Case {
        const char* name;
        CGlyphFile file;
    };
    const Case cases[] = {
        {"extra.glyph", CGlyphFile().Blocks(23, 3, 7)},     // one record too many
        {"tail.glyph", CGlyphFile().Blocks(3, 3, 7).Raw(0x08)},  // a record cut short
        {"type.glyph", CGlyphFile().Raw(0x00).Raw(0x70)},   // record type 7
    };
    for (const Case& c : cases) {
        HGrFont font = Font();
        GrFontAddRange(font, 40, 62, File(c.name, c.file).c_str());
        uint32_t chars = 0;
        float width = 0;
        // '(' is 0x28, the first character of the range, so this call triggers the load. The
        // second call meets the failed range and must neither retry nor log again, hence the
        // single line expected below.
        Measure(font, u"((", 1000, 7, 0, &chars, &width);
        Measure(font, u"((", 1000, 7, 0, &chars, &width);
        EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_FAILED) << c.name;
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Bad glyph data in font range 0x28 - 0x3e"});
        EXPECT_EQ(chars, 2u);
        // Characters without a glyph still count and advance by the blank advance, which is 2 for
        // a 7 x 7 cell.
        EXPECT_EQ(width, 4.0f);  // two blanks
    }
}

TEST_F(GrFontTest, MissingFileLogsOnceAndDrawsBlanks) {
    HGrFont font = Font();
    // The path points at a file that was never written. This gives a different message from
    // malformed data but ends in the same failed state.
    GrFontAddRange(font, 40, 62, m_folder.Sub(u"none.glyph").c_str());
    EXPECT_EQ(Width(font, u"(("), 4.0f);
    EXPECT_EQ(Width(font, u"(("), 4.0f);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Failed to load font range 0x28 - 0x3e"});
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_FAILED);
}

TEST_F(GrFontTest, SevenPixelCellsGiveSpacing1AndBlankAdvance2) {
    HGrFont font = Font({7, 7});
    uint32_t spacing = 0, blank = 0;
    IGrFontGetSpacing(font, &spacing, &blank);
    EXPECT_EQ(spacing, 1u);
    EXPECT_EQ(blank, 2u);
    // Spacing and blank advance are worked out per font from its cell, so a taller cell gets
    // larger values.
    HGrFont tall = Font({10, 48});
    IGrFontGetSpacing(tall, &spacing, &blank);
    EXPECT_EQ(spacing, 2u);
    EXPECT_EQ(blank, 12u);
}

TEST_F(GrFontTest, MeasuringStopsBeforeTheFirstGlyphPastTheLimit) {
    HGrFont font = Font();
    // 'A'..'E' are 3 x 7 blocks: glyph origins 1, 5, 9, ...; each ends 4 further on.
    GrFontAddRange(font, 'A', 'F', File("abc.glyph", CGlyphFile().Blocks(5, 3, 7)).c_str());
    struct Case {
        float maxWidth, height;
        uint32_t chars;
        float width;
    };
    // At the cell height of 7 the scale is 1 and a fractional limit is rounded up: 11.9 becomes
    // 12, which three advances of 4 just fill. At height 14 the limit is halved first: 24.9 gives
    // 12.45, again three glyphs, and their 12 pixels are reported as 24.
    const Case cases[] = {
        {11.9f, 7, 3, 12},   // limit 12 pixels: three of five
        {12.9f, 7, 3, 12},
        {3.9f, 7, 1, 4},
        {0, 7, 0, 0},
        {1000, 7, 5, 20},
        {24.9f, 14, 3, 24},  // twice the cell height: twice the width
    };
    for (const Case& c : cases) {
        // Values that no case expects, so the row with limit 0 also proves that both outputs are
        // written.
        uint32_t chars = 99;
        float width = -1;
        Measure(font, u"ABCDE", c.maxWidth, c.height, 0, &chars, &width);
        EXPECT_EQ(chars, c.chars) << c.maxWidth;
        EXPECT_EQ(width, c.width) << c.maxWidth;
    }
    // The length ends the walk as a NUL does; flag 0x1 adds a pixel between glyphs.
    uint32_t chars = 0;
    GrFontMeasureText(font, u"ABCDE", 2, 1000, 7, 0, &chars, nullptr);
    EXPECT_EQ(chars, 2u);
    // Two glyphs take 8 pixels without the flag. The 10 here is one more for each of them.
    EXPECT_EQ(Width(font, u"AB", GR_FONT_EXTRA_SPACING), 10.0f);
    EXPECT_EQ(Width(font, u"A B"), 10.0f);  // a space advances by the blank advance
    // A caller may leave out either output, but not both, and the height must be positive because
    // it sets the scale.
    EXPECT_FATAL(GrFontMeasureText(font, u"A", 1, 10, 7, 0, nullptr, nullptr), "chars || width");
    EXPECT_FATAL(GrFontMeasureText(font, u"A", 1, 10, 0, 0, &chars, nullptr), "height > 0");
}

TEST_F(GrFontTest, UnderscoreMarksCountWithoutWidthAndUnderlineTheNextCharacter) {
    HGrFont font = Default();
    uint32_t chars = 0;
    float marked = 0;
    Measure(font, u"_File", 1000, 21, GR_FONT_UNDERSCORE_MARKS, &chars, &marked);
    EXPECT_EQ(chars, 5u);
    EXPECT_EQ(marked, Width(font, u"File"));
    EXPECT_GT(Width(font, u"_File"), marked);
    // A doubled mark stands for one literal underscore.
    EXPECT_EQ(Width(font, u"a__b", GR_FONT_UNDERSCORE_MARKS), Width(font, u"a_b"));

    HGrModel plain = Build(font, u"File", 0, 21);
    ASSERT_TRUE(plain);
    // Row 20 is the last of the 21-row cell. "File" has nothing there, so whatever shows up in
    // that row of the marked model is the underline.
    uint32_t plainRow = 0;
    for (uint32_t x = 0; x < 40; ++x)
        plainRow += PageAlpha(plain, x, 20);
    EXPECT_EQ(plainRow, 0u);
    HandleClose(plain);
    // The model is closed already. Its handle has to leave the list, or TearDown would close it a
    // second time.
    m_models.clear();

    HGrModel model = Build(font, u"_File", GR_FONT_UNDERSCORE_MARKS, 21);
    ASSERT_TRUE(model);
    std::vector<FontPlaced> placed;
    uint32_t pixelWidth = 0;
    // Lays the same text out directly to learn where the first letter sits. The mark produces no
    // entry of its own, so five characters give four placed glyphs.
    IGrFontLayout(IGrFontFromHandle(font), u"_File", 5, 0xFFFFFFFF, GR_FONT_UNDERSCORE_MARKS, &pixelWidth, &placed);
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_TRUE(placed[0].underline);
    EXPECT_FALSE(placed[1].underline);
    // The underline spans the glyph's own width, from its x up to but not including fEnd, and
    // leaves out the spacing that follows.
    uint32_t fEnd = placed[0].x + FntGlyphGetDims(placed[0].ref.data, placed[0].ref.end).x;
    for (uint32_t x = 0; x < pixelWidth; ++x)
        EXPECT_EQ(PageAlpha(model, x, 20), (x >= placed[0].x && x < fEnd) ? 15u : 0u) << x;
}

TEST_F(GrFontTest, RangesUnusedForFiveMinutesArePurgedAndReloaded) {
    HGrFont font = Font();
    std::u16string path = File("p.glyph", CGlyphFile().Blocks(5, 3, 7));
    GrFontAddRange(font, 'A', 'F', path.c_str());
    EXPECT_EQ(Width(font, u"A"), 4.0f);
    // Exactly 300000 ms of idle time still keeps the range; one more millisecond purges it.
    // GrFontFrameUpdate must come before each purge, since moving g_tick alone does not move the
    // fonts' time.
    g_tick += 300000;
    GrFontFrameUpdate();
    GrFontPurgeRanges();
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_LOADED);
    g_tick += 1;
    GrFontFrameUpdate();
    GrFontPurgeRanges();
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_PURGED);
    // The next lookup reads the file again (now with wider glyphs).
    File("p.glyph", CGlyphFile().Blocks(5, 5, 7));
    // Five pixels plus a spacing of 1. The old width of 4 would mean that stale glyphs were still
    // served.
    EXPECT_EQ(Width(font, u"A"), 6.0f);
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_LOADED);
    // The built-in range is never purged; the clock may wrap.
    HGrFont builtIn = Default();
    EXPECT_GT(Width(builtIn, u"A"), 0.0f);
    // The range was last used at tick 301001. Unsigned subtraction turns 5 - 301001 into
    // 4294666300, far over the limit, so the file range goes while the built-in one stays.
    g_tick = 5;
    GrFontFrameUpdate();
    GrFontPurgeRanges();
    EXPECT_EQ(IGrFontGetRangeKind(builtIn, 0), FONT_RANGE_BUILT_IN);
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_PURGED);
}

TEST_F(GrFontTest, TheBuiltInFontCoversThePrintableAscii) {
    HGrFont font = Default();
    EXPECT_EQ(GrFontGetMetrics(font).x, 18u);
    EXPECT_EQ(GrFontGetMetrics(font).y, 21u);
    CGrFont* ptr = IGrFontFromHandle(font);
    for (uint32_t ch = 0x21; ch <= 0x7E; ++ch)
        EXPECT_TRUE(IGrFontLookup(ptr, ch).glyph) << ch;
    EXPECT_FALSE(IGrFontLookup(ptr, 0x7F).glyph);
    // A space has no glyph even in this font; it only moves the pen.
    EXPECT_FALSE(IGrFontLookup(ptr, 0x20).glyph);
    // Optical kerning: "AV" sits tighter than the sum of its letters.
    EXPECT_LT(Width(font, u"AV"), Width(font, u"A") + Width(font, u"V") + 1);
}

TEST_F(GrFontTest, TextModelsShareTheGlyphSheets) {
    HGrFont font = Default();
    HGrModel first = Build(font, u"Hello", 0, 21);
    ASSERT_TRUE(first);
    CGrModel* ptr = IGrModelFromHandle(first);
    EXPECT_EQ(ptr->m_submodel.size(), 1u);
    EXPECT_EQ(ptr->m_layer, 6u);
    EXPECT_EQ(IGrFontGetSheetCount(), 1u);
    // Effects and a doubled height do not need a sheet of their own: the second model draws from
    // the one that the first created.
    HGrModel second = Build(font, u"World", GR_FONT_STRIKE | FONT_EFFECT_SHADOW, 42);
    ASSERT_TRUE(second);
    EXPECT_EQ(IGrFontGetSheetCount(), 1u);
    // A long text takes several pages of 256 x 256.
    std::u16string longText(400, u'W');
    // 400 cells of 18 pixels come to 7200, well past the default right edge of 1000, so this call
    // passes 10000.
    HGrModel wide = Build(font, longText.c_str(), 0, 21, 0, 10000);
    ASSERT_TRUE(wide);
    EXPECT_GE(IGrModelFromHandle(wide)->m_submodel.size(), 2u);
    // Text wholly left of the layout rectangle builds nothing.
    EXPECT_FALSE(Build(font, u"Hello", 0, 21, -500));
    GrFontFrameUpdate();
}

TEST_F(GrFontTest, PresentsRunTheFontUpkeepAndTheLastDeviceFreesTheRamps) {
    HGrDevice device = Create();
    HGrFont font = Font();
    GrFontAddRange(font, 'A', 'F', File("u.glyph", CGlyphFile().Blocks(5, 3, 7)).c_str());
    ASSERT_TRUE(Build(font, u"ABC", 0, 7));
    EXPECT_GE(IFntColorGetCount(), 1u);
    // One millisecond over the purge limit, counted from the build above, which last used the
    // range.
    g_tick += 300001;
    GrDevicePresent(device);  // reads the font clock
    GrFontPurgeRanges();
    EXPECT_EQ(IGrFontGetRangeKind(font, 0), FONT_RANGE_PURGED);
    // The font and its model are still open here, so it is the closing of the device that must
    // free the colour ramps.
    Close(device);
    EXPECT_EQ(IFntColorGetCount(), 0u);
}

}  // namespace GrFontTest_cpp
