// Frame fonts, text styles, text layout and decoding for frames.
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "fakes/TestFont.h"
#include "Engine/Frame/FrText.h"

#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace FrameTextTests_cpp {

namespace {

std::string FrameTextStr(const FrameRect& r) {
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g %g", r.x0, r.y0, r.x1, r.y1);
    return text;
}

// Zeroed as the last step of SetUp, so messages sent while the frame is created are not counted; a
// test sees what its own calls send.
uint32_t g_styleMsgs;

// Counts style changes, then hands each message on to the base proc, so the frame still behaves
// like an ordinary one.
uintptr_t StyleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_TEXT_STYLE)
        ++g_styleMsgs;
    return FrameCallBaseProc(hdr, data, result);
}

// Gives each test a frame system with one frame and a fake font whose metrics are fixed, so
// expected positions can be worked out by hand. The frame's proc counts style messages.
// FrameFontTest builds on the same set-up.
class FrameTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsReset();
        FrFontReset();
        FrTextResetStyles();
        // The fake font goes in before FrameStartup and before the frame exists, so font lookups
        // from there on reach the fake and its log.
        FrFontSetOps(TestFontOps());
        TestFontReset();
        FrameStartup();
        m_frame = FrameCreate(0, 0, 1, StyleProc, nullptr, nullptr);
        g_styleMsgs = 0;
    }
    void TearDown() override {
        // The root is checked first because FrameShutdown belongs to a running frame system.
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrFontSetOps(nullptr);
        FrFontReset();
        FrTextResetStyles();
        // Checked after shutdown and reset have dropped the cached fonts: anything still alive is
        // a handle that a test or the font module failed to close.
        EXPECT_EQ(TestFontLiveObjects(), 0);
    }

    using Lines = std::vector<std::pair<uint32_t, uint32_t>>;  // drawn, consumed

    // Lays text out in the frame's style and returns its lines.
    Lines Layout(const char16_t* text, uint32_t length, FrameRect rect, uint32_t layoutFlags, float* flowPos,
                 uint32_t* chars, std::vector<TextLineData>* data = nullptr) {
        // Stands in for the line data when the caller wants only the pairs, since the return value
        // is built from that data either way.
        std::vector<TextLineData> own;
        if (!data)
            data = &own;
        // The flag bits say which of the pointers take part. The flow bit is set only with a flow
        // position, so a null flowPos means text that starts a fresh line.
        FrameTextParams params{FRAME_TEXT_PARAM_LINE_DATA | FRAME_TEXT_PARAM_CHARS | (flowPos ? FRAME_TEXT_PARAM_FLOW : 0),
                               nullptr, chars, data, flowPos};
        FrameMeasureText(m_frame, text, length, rect, layoutFlags, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
        Lines lines;
        for (const TextLineData& d : *data)
            lines.emplace_back(d.drawn, d.consumed);
        return lines;
    }

    // Builds the models of text and closes them; the fake font kept what it was asked.
    TestFontModel Built(const char16_t* text, uint32_t style, uint32_t effects, uint32_t color) {
        // Empties the fake's log, so that models[0] below is the model of this call and not of an
        // earlier one.
        TestFontReset();
        std::vector<HGrModel> models;
        FrameBuildTextModels(m_frame, text, 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0, style, effects, color, nullptr,
                             &models);
        // Callers must pass text that makes exactly one line, as one model is expected per line.
        EXPECT_EQ(models.size(), 1u);
        for (HGrModel m : models)
            HandleClose(m);
        // The log outlives the closed handles. If nothing was built, a default model is returned,
        // so the caller's comparisons fail instead of the index running off an empty list.
        return TestFontGetLog().models.empty() ? TestFontModel{} : TestFontGetLog().models[0];
    }

    FrameId m_frame = 0;
};

// ---- Line breaking --------------------------------------------------------------------

TEST_F(FrameTextTest, LinesBreakAtSpacesNewlinesAndEastAsianRules) {
    // A width of 45 holds four characters, so ten letters split 4, 4, 2. In a flow at 30 only one
    // would fit; the word is not cut there but leaves an empty first line and is split from the
    // next. At width 25 two ideographs fit, yet a break before U+3001 is barred, so the first line
    // gives up its second character and the lines are 1, 2, 1.
    struct Case {
        const char* name;
        const char16_t* text;
        // 0xFFFFFFFF reads up to the terminator. Any other value cuts the text there, even inside
        // a word: 6 of "word more" leaves "word m".
        uint32_t length;
        float width;
        uint32_t layoutFlags;
        float flowX;  // > 0: the first line continues a flow
        // Drawn and consumed differ where characters are used up without being shown: "word
        // more" at width 75 draws 4 and consumes 7, and a newline counts as one consumed.
        Lines lines;
        // The sum of the consumed counts, which is where a caller would go on reading. It falls
        // short of the text's length when a single line ends early.
        uint32_t chars;
    };
    // Every character is 10 units wide; lines are 14 high, 100 units hold 6.
    const Case cases[] = {
        {"empty text", u"", 0xFFFFFFFF, 200, 0, 0, {}, 0},
        {"length 0", u"abc", 0, 200, 0, 0, {}, 0},
        {"a newline", u"A\nB", 0xFFFFFFFF, 200, 0, 0, {{1, 2}, {1, 1}}, 3},
        {"a long word is cut", u"abcdefghij", 0xFFFFFFFF, 45, 0, 0, {{4, 4}, {4, 4}, {2, 2}}, 10},
        {"a long word moves whole in a flow", u"abcdefghij", 0xFFFFFFFF, 45, 0, 30,
         {{0, 0}, {4, 4}, {4, 4}, {2, 2}}, 10},
        {"spaces at a break are trimmed", u"word   more", 0xFFFFFFFF, 75, 0, 0, {{4, 7}, {4, 4}}, 11},
        {"length ends the text", u"word more", 6, 200, 0, 0, {{6, 6}}, 6},
        {"ideographs break anywhere", u"\u4E00\u4E8C\u4E09\u56DB", 0xFFFFFFFF, 25, 0, 0, {{2, 2}, {2, 2}}, 4},
        {"never before U+3001", u"\u4E00\u4E8C\u3001\u4E09", 0xFFFFFFFF, 25, 0, 0, {{1, 1}, {2, 2}, {1, 1}}, 4},
        {"never after U+300C", u"\u4E00\u300C\u4E8C\u4E09", 0xFFFFFFFF, 25, 0, 0, {{1, 1}, {2, 2}, {1, 1}}, 4},
        {"single line ends mid-word", u"abcdefgh ij", 0xFFFFFFFF, 45, FRAME_TEXT_SINGLE_LINE, 0, {{4, 4}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 99, so a layout that leaves the count unwritten fails, even for empty
        // text.
        uint32_t chars = 99;
        // Made afresh for each case, because the call writes the end position back into it.
        float flow[2] = {c.flowX, 0};
        Lines lines = Layout(c.text, c.length, FrameRect{0, 0, c.width, 100}, c.layoutFlags, c.flowX > 0 ? flow : nullptr,
                             &chars);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(chars, c.chars);
    }
}

TEST_F(FrameTextTest, TheRectangleLimitsTheLines) {
    uint32_t chars = 0;
    // 30 units hold two lines of 14 with their 2-unit gaps.
    EXPECT_EQ(Layout(u"a\nb\nc\nd", 0xFFFFFFFF, FrameRect{0, 0, 200, 30}, 0, nullptr, &chars), (Lines{{1, 2}, {1, 2}}));
    // Two letters and their two newlines; "c" and "d" are left over, as a third line would need 46
    // units.
    EXPECT_EQ(chars, 4u);
    // An inverted rectangle lays out one line that fits nothing.
    EXPECT_EQ(Layout(u"ab", 0xFFFFFFFF, FrameRect{10, 0, 0, 10}, 0, nullptr, &chars), (Lines{{0, 0}}));
    EXPECT_EQ(chars, 0u);
    // Null params are allowed when only the returned size matters.
    EXPECT_FLOAT_EQ(FrameMeasureText(m_frame, u"", 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0, FRAME_TEXT_STYLE_DEFAULT,
                                     0, nullptr).x,
                    0);
}

TEST_F(FrameTextTest, LinesAreAlignedAndSnapped) {
    // The y axis points up, so a 14-unit line at the top of a 100-unit rectangle spans 86 to 100.
    // Two characters are 20 wide: centred they start at (200 - 20) / 2 = 90, and vertically at
    // (100 - 14) / 2 = 43. With two lines at the bottom the last one rests on 0 and the first sits
    // 14 + 2 = 16 above it. When two alignments of one axis are set, right beats centre and bottom
    // beats vertical centre.
    struct Case {
        const char* name;
        const char16_t* text;
        FrameRect rect;
        uint32_t layoutFlags;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"top left", u"ab", {0, 0, 200, 100}, 0, {"0 86 20 100"}},
        {"centred", u"ab", {0, 0, 200, 100}, FRAME_TEXT_ALIGN_CENTER, {"90 86 110 100"}},
        {"right wins", u"ab", {0, 0, 200, 100}, FRAME_TEXT_ALIGN_RIGHT | FRAME_TEXT_ALIGN_CENTER, {"180 86 200 100"}},
        {"bottom", u"ab", {0, 0, 200, 100}, FRAME_TEXT_ALIGN_BOTTOM | FRAME_TEXT_ALIGN_VCENTER, {"0 0 20 14"}},
        {"vertically centred", u"ab", {0, 0, 200, 100}, FRAME_TEXT_ALIGN_VCENTER, {"0 43 20 57"}},
        {"two lines from the bottom", u"a\nb", {0, 0, 200, 100}, FRAME_TEXT_ALIGN_BOTTOM,
         {"0 16 10 30", "0 0 10 14"}},
        {"snapped to pixels", u"ab", {0.4f, 0, 200.4f, 100.3f}, 0, {"0 86 20 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextLineData> data;
        uint32_t chars;
        Layout(c.text, 0xFFFFFFFF, c.rect, c.layoutFlags, nullptr, &chars, &data);
        std::vector<std::string> lines;
        for (const TextLineData& d : data)
            lines.push_back(FrameTextStr(FrameRect{d.x0, d.y0, d.x1, d.y1}));
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(FrameTextTest, MeasuringAndFlowing) {
    Coord2f size = FrameMeasureText(m_frame, u"a\nbc", 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0,
                                    FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    // The width is that of the widest line, "bc"; the height is 14 + 2 + 14.
    EXPECT_FLOAT_EQ(size.x, 20);
    EXPECT_FLOAT_EQ(size.y, 30);
    // Text continuing 30 units into a line: the bounds start at the line's start.
    float flow[2] = {30, 0};
    float bounds[4];
    FrameTextParams params{FRAME_TEXT_PARAM_FLOW | FRAME_TEXT_PARAM_BOUNDS, bounds, nullptr, nullptr, flow};
    FrameMeasureText(m_frame, u"abc", 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    EXPECT_EQ(FrameTextStr(FrameRect{bounds[0], bounds[1], bounds[2], bounds[3]}), "0 86 60 100");
    // The flow position comes back as the end of the text, 30 + 3 x 10, ready for the next piece.
    EXPECT_FLOAT_EQ(flow[0], 60);
    // A second line of a flow moves the upper edge down by one line.
    flow[0] = 30;
    flow[1] = 0;
    FrameMeasureText(m_frame, u"abc\nd", 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                     &params);
    // "d" starts its line at 0 and ends at 10; the height of the line and its gap, 14 + 2, is
    // taken off y because y points up.
    EXPECT_FLOAT_EQ(flow[0], 10);
    EXPECT_FLOAT_EQ(flow[1], -16);
}

// ---- Styles, effects and colours ----------------------------------------------------

TEST_F(FrameTextTest, EffectsAndColoursOfModels) {
    FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    // Registering slot 3 also creates slots 1 and 2, and makes 3 the last style, which the style 9
    // case relies on.
    FrameRegisterTextStyle(3, 0, 0x42, 0xFFAABBCC, u"");
    struct Case {
        const char* name;
        // A colour of 0 asks for the style's own colour; effects are added to those of the style.
        uint32_t style, effects, color;
        uint32_t wantEffects, wantColor;
    };
    // Joined effects are thinned out where they exclude each other. For the outline case 0x08 |
    // 0x42 gives 0x4A, and the outline then removes the halo bit 0x40, leaving 0x0A.
    const Case cases[] = {
        {"thicken wins over halo", 0, 0x41, 0, 0x01, 0xFF102030},
        {"halo wins over shadow", 0, 0x50, 0, 0x40, 0xFF102030},
        {"the style's effects join", 3, 0, 0, 0x42, 0xFFAABBCC},
        {"outline wins over the style's halo", 3, 0x08, 0, 0x0A, 0xFFAABBCC},
        {"a colour with alpha stays", 0, 0, 0x80FFFFFF, 0, 0x80FFFFFF},
        {"a style past the last uses the last", 9, 0, 0, 0x42, 0xFFAABBCC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFontModel m = Built(u"ab", c.style, c.effects, c.color);
        EXPECT_EQ(m.text, u"ab");
        EXPECT_EQ(m.effects, c.wantEffects);
        EXPECT_EQ(m.color, c.wantColor);
        // Height and origin are the same for each case: effects and colours must not move the
        // line.
        EXPECT_FLOAT_EQ(m.height, 14);
        EXPECT_FLOAT_EQ(m.origin.y, 86);
    }
}

TEST_F(FrameTextTest, StylesAreFoundByTagAndInherited) {
    FrameRegisterTextStyle(0, 0, 0, 0xFFF0F0F0, u"Body");
    FrameRegisterTextStyle(7, 3, 0x40, 0xFFFFF5DF, u"Header1");
    // Tags match without regard to case but as a whole, so "Body2" below does not find "Body".
    EXPECT_EQ(FrameFindTextStyle(u"header1"), 7);
    EXPECT_EQ(FrameFindTextStyle(u"BODY"), 0);
    EXPECT_EQ(FrameFindTextStyle(u"Body2"), -1);
    // Slots made by growth hold white in font 0.
    EXPECT_EQ(FrTextGetStyle(4)->color, 0xFFFFFFFFu);
    // Style 7 is set on the frame itself; the default style used further down resolves to it.
    FrameSetTextStyle(m_frame, 7);
    EXPECT_EQ(g_styleMsgs, 1u);
    // The child is given no style of its own, so it answers with its parent's.
    FrameId child = FrameCreate(m_frame, 0, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(FrameGetTextStyle(child), 7u);
    EXPECT_EQ(Built(u"x", FRAME_TEXT_STYLE_DEFAULT, 0, 0).color, 0xFFFFF5DFu);
    // A fully transparent colour is refused when a style is registered.
    EXPECT_FATAL(FrameRegisterTextStyle(1, 0, 0, 0x00FFFFFF, u""), "color.a != 0");
    // This call is given no frame, so there is nothing to resolve the default style from.
    EXPECT_FATAL(FrameGetStyleFontHeight(FRAME_TEXT_STYLE_DEFAULT), "style != FRAME_TEXT_STYLE_DEFAULT");
    EXPECT_FATAL(FrameFindTextStyle(nullptr), "textMlFontTag");
    // A layout with neither params nor a model list would have nowhere to put its result.
    EXPECT_FATAL(FrTextLayout(0, u"a", 1, FrameRect{0, 0, 1, 1}, 0, 0, 0, 0, nullptr, nullptr), "params || models");
}

TEST_F(FrameTextTest, TheRendererFontMeasuresAndDrawsTheLines) {
    // Leaves the fake font, so the rest of the test goes through the renderer's real one.
    FrFontSetOps(nullptr);
    // Nothing registered: the built-in font at 14 pixels.
    HGrFont font = GrFontCreateDefault();
    uint32_t fit = 0;
    float width = 0;
    // Measures one line directly to get the expected width. The assertion that all five characters
    // fit matters: a partial fit would give the width of a shorter text.
    GrFontMeasureText(font, u"Hello", 5, 1000, 14, 0, &fit, &width);
    HandleClose(font);
    ASSERT_EQ(fit, 5u);
    Coord2f size = FrameMeasureText(m_frame, u"Hello\nHello", 0xFFFFFFFF, FrameRect{0, 0, 1000, 100}, 0,
                                    FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_FLOAT_EQ(size.x, width);
    EXPECT_FLOAT_EQ(size.y, 30);
    std::vector<HGrModel> models;
    FrameBuildTextModels(m_frame, u"Hello\nHello", 0xFFFFFFFF, FrameRect{0, 0, 1000, 100}, 0,
                         FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, &models);
    ASSERT_EQ(models.size(), 2u);
    for (HGrModel m : models) {
        EXPECT_NE(m, nullptr);
        HandleCloseSafe(m);
    }

    // A registered font takes its line height from the font module; a missing glyph file
    // is the font module's to report, and its characters measure as blanks.
    const char16_t* names[1] = {u"missing.fnt"};
    const FrFontRange ranges[1] = {{0x21, 0x7F}};
    FrameRegisterFont(0, 0, 0, 0, Coord2u{14, 12}, 1, names, ranges, 0);
    // Drops the built-in font cached by the measuring above; without it the lookup could go on
    // answering with that font.
    FrFontRefresh();
    // Must be in place before the next lookup, because the font is built, and the missing file
    // reported, on first use.
    CLogCapture log;
    EXPECT_FLOAT_EQ(FrameGetStyleFontHeight(0), 12);
    // Uses the cached font, so the log holds one error for two lookups.
    EXPECT_EQ(FrameMeasureText(m_frame, u"ab", 0xFFFFFFFF, FrameRect{0, 0, 1000, 100}, 0, 0, 0, nullptr).y, 12);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Failed to load font range 0x21 - 0x7f"}));
}

// ---- Frame fonts ------------------------------------------------------------------------

// Set 0's slot-0 heights by level, and set 1's own.
constexpr uint32_t SET0_HEIGHTS[5] = {12, 14, 16, 22, 26};
// One more than set 0 at each level, so the height of slot 0 tells which set answered.
constexpr uint32_t SET1_HEIGHTS[5] = {13, 15, 17, 23, 27};

class FrameFontTest : public FrameTextTest {
protected:
    // Fills set 0 with eight slots at each of five levels, every slot one unit taller than the one
    // before: slot 7 of level 0 is 12 + 7 = 19. Set 1 has slot 0 alone, with its own flag and y
    // offset, so flags and offsets show where a font came from.
    void RegisterSets() {
        const char16_t* names[3] = {u"font_a.dat", u"", u"font_c.dat"};
        const FrFontRange ranges[3] = {{0x21, 0x7F}, {0xA1, 0xFF}, {0x100, 0x180}};
        for (uint32_t level = 0; level < 5; ++level) {
            for (uint32_t slot = 0; slot < 8; ++slot) {
                uint32_t h = SET0_HEIGHTS[level] + slot;
                // Level 3 alone has a y offset in set 0, which lets a test see that the offset
                // follows the level.
                FrameRegisterFont(0, level, slot, 0, Coord2u{h + 2, h}, 3, names, ranges, level == 3 ? -1 : 0);
            }
            FrameRegisterFont(1, level, 0, 0x01, Coord2u{14, SET1_HEIGHTS[level]}, 3, names, ranges, -2);
        }
        // Clears the fake's log, so counts in the tests cover only fonts built by their own
        // lookups.
        TestFontReset();
    }
    // A lookup builds the font if it is not cached, so tests also call this just to fill the
    // cache. The null arguments are outputs not wanted.
    static float Height(uint32_t slot) {
        float height;
        FrFontGet(slot, nullptr, &height, nullptr, nullptr);
        return height;
    }
};

TEST_F(FrameFontTest, NothingRegisteredUsesTheBuiltInFont) {
    EXPECT_FLOAT_EQ(Height(3), 14);
    EXPECT_FLOAT_EQ(Height(0), 14);
    // Both slots share a single built-in font.
    EXPECT_EQ(TestFontGetLog().defaults, 1u);
    EXPECT_FLOAT_EQ(FrFontGetScaleFactor(), 1);
}

TEST_F(FrameFontTest, SetsLevelsAndSlots) {
    RegisterSets();
    EXPECT_FLOAT_EQ(Height(0), 12);
    EXPECT_EQ(TestFontGetLog().created.size(), 1u);
    // Empty names add no range.
    EXPECT_EQ(TestFontGetLog().ranges, (std::vector<std::string>{"33-127 font_a.dat", "256-384 font_c.dat"}));
    // A slot past the last registered answers with the last one's font, built once.
    EXPECT_FLOAT_EQ(Height(12), 19);
    // Slot 12 was answered with slot 7, so asking for slot 7 itself finds its font already built:
    // two fonts in all, slots 0 and 7.
    EXPECT_FLOAT_EQ(Height(7), 19);
    EXPECT_EQ(TestFontGetLog().created.size(), 2u);

    FrFontSetFontSet(1);
    uint32_t flags;
    float yOffset;
    FrFontGet(0, nullptr, nullptr, &flags, &yOffset);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_FLOAT_EQ(yOffset, -2);
    EXPECT_FLOAT_EQ(Height(0), 13);
    FrFontSetFontSet(3);  // not registered: set 0
    EXPECT_FLOAT_EQ(Height(0), 12);

    FrFontSetFontSet(0);
    // With no scaling in play, text size 3 selects level 3: height 22 and y offset -1.
    FrFontSetTextSize(3);
    FrFontGet(0, nullptr, nullptr, nullptr, &yOffset);
    EXPECT_FLOAT_EQ(yOffset, -1);
    EXPECT_FLOAT_EQ(Height(0), 22);
}

TEST_F(FrameFontTest, StepsPastTheLastLevelScaleUp) {
    RegisterSets();
    float extraScale;
    uint32_t count;
    ASSERT_NE(FrFontGetLevelFonts(0, 9, &extraScale, &count), nullptr);
    // The last level is 4, so step 9 lies five steps past it; the fonts of level 4 are returned
    // together with the factor to enlarge them by.
    EXPECT_FLOAT_EQ(extraScale, 1.75f);
    EXPECT_EQ(count, 8u);
    FrFontSetFontSet(1);
    FrFontSetTextSize(9);
    float yOffset;
    FrFontGet(0, nullptr, nullptr, nullptr, &yOffset);
    EXPECT_FLOAT_EQ(Height(0), 47);  // 27 x 1.75, truncated
    EXPECT_FLOAT_EQ(yOffset, -4);    // -3.5, snapped to a pixel
    FrFontSetFontSet(0);
    // The factor compares slot 0 with its height at level 0: 26 x 1.75 = 45.5, truncated to 45,
    // over 12.
    EXPECT_FLOAT_EQ(FrFontGetScaleFactor(), 45.0f / 12.0f);
    FrFontSetTextSize(-1);
    EXPECT_FLOAT_EQ(FrFontGetScaleFactor(), 0.9f);
    // Below level 0 the scale factor shrinks, but the font stays the smallest registered one.
    EXPECT_FLOAT_EQ(Height(0), 12);
    FrFontSetTextSize(-10);
    // One step down gives 0.9; at that rate ten steps would reach a scale of zero, so the range
    // ends before -10.
    EXPECT_FATAL(FrFontGetScaleFactor(), "scale > -10");
}

TEST_F(FrameFontTest, ScreenScaleChoosesTheNearestLevel) {
    RegisterSets();
    // Measured against set 0's slot-0 heights, 1.6 asks for 19.2, nearer to 22 than to 16, hence
    // level 3. A scale of 3 is beyond the tallest and stays at level 4. The closing 1 checks that
    // the level also goes back down.
    const std::pair<float, int32_t> cases[] = {{1, 0}, {1.2f, 1}, {1.3f, 2}, {1.6f, 3}, {3, 4}, {1, 0}};
    for (auto [scale, level] : cases) {
        FrFontSetScreenScale(scale);
        EXPECT_EQ(FrFontGetScreenLevel(), level) << scale;
    }
}

TEST_F(FrameFontTest, TheTextScaleSetsThePixelSize) {
    RegisterSets();
    FrameSetTextSize(9);
    // The inverse of the scale factor: the larger the text, the smaller a pixel is in frame units.
    // Thus 45 pixels still measure 45 x 12 / 45 = 12 units.
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 12.0f / 45.0f);
    // 45 pixels tall, in frame units.
    EXPECT_FLOAT_EQ(FrameGetStyleFontHeight(0), 12);
    FrameSetTextSize(0);
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1);
}

TEST_F(FrameFontTest, TheCacheEmptiesOnChangesOnly) {
    RegisterSets();
    Height(0);
    // The offset is 0 already, so the cached font must survive and the next lookup builds nothing.
    FrFontSetLevelOffset(0);
    Height(0);
    EXPECT_EQ(TestFontGetLog().created.size(), 1u);
    // A real change moves the lookup to level 1, where slot 0 is 14 high, and a second font is
    // built.
    FrFontSetLevelOffset(1);
    EXPECT_FLOAT_EQ(Height(0), 14);
    EXPECT_EQ(TestFontGetLog().created.size(), 2u);
    FrFontRefresh();
    EXPECT_EQ(TestFontLiveObjects(), 0);
}

TEST_F(FrameFontTest, RegistrationMisuseIsFatal) {
    const char16_t* names[1] = {u"a.dat"};
    const FrFontRange ranges[1] = {{0x21, 0x7F}};
    EXPECT_FATAL(FrameRegisterFont(0, 0, 0, 0, Coord2u{14, 0}, 0, nullptr, nullptr, 0), "extents.y");
    // Both arrays are required as soon as the file count is not zero.
    EXPECT_FATAL(FrameRegisterFont(0, 0, 0, 0, Coord2u{14, 12}, 1, nullptr, ranges, 0), "!fileCount || filenames");
    EXPECT_FATAL(FrameRegisterFont(0, 0, 0, 0, Coord2u{14, 12}, 1, names, nullptr, 0), "!fileCount || charRange");
    // Succeeds, which also shows that the refused calls above left the slot empty. The same set,
    // level and slot cannot be registered twice, as the next line checks.
    FrameRegisterFont(0, 0, 0, 0, Coord2u{14, 12}, 1, names, ranges, 0);
    EXPECT_FATAL(FrameRegisterFont(0, 0, 0, 0, Coord2u{14, 12}, 1, names, ranges, 0), "data->fileCount == 0");
}

// ---- Decoding -----------------------------------------------------------------------

struct Decoded {
    FrameId frameId;
    uint32_t key;
    std::u16string text;
};
// Messages in order of arrival; Pump watches its size, so it must be cleared before each test.
std::vector<Decoded> g_decoded;

uint32_t g_paints;

// Records decoded text and answers the message itself, while paints are counted and still passed
// on. The text is copied into a string, so the record does not depend on the message's pointer.
uintptr_t DecodeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT)
        ++g_paints;
    if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
        auto* msg = static_cast<FrameTextDecodedMsg*>(data);
        g_decoded.push_back(Decoded{hdr->frameId, msg->key, msg->text});
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Builds one record of a string file: a 6-byte header that starts with the record's whole size,
// low byte first, then the characters, low byte first and without a terminator. "second" gives 6 +
// 2 x 6 = 18. The size has two bytes, so a text may have at most 32764 characters.
std::string Utf16Record(const std::u16string& text) {
    uint32_t bytes = static_cast<uint32_t>(6 + 2 * text.size());
    // The braces keep the zero bytes; built from a C string, the header would end at the first of
    // them.
    std::string out{static_cast<char>(bytes & 0xFF), static_cast<char>(bytes >> 8), 0, 0, 16, 0};
    for (char16_t ch : text) {
        out += static_cast<char>(ch & 0xFF);
        out += static_cast<char>(ch >> 8);
    }
    return out;
}

void Ignore(uint32_t) {}

// Sets up the text module on an archive that does not yet hold its string file. Tests ask for
// strings first, call StoreFile to supply them, then run TextUpdate until the results arrive, so
// the waiting state can be checked as well.
class FrameDecodeTest : public FileTestDir {
protected:
    void SetUp() override {
        FileTestDir::SetUp();
        uint32_t error = 0;
        m_archive = FileArchiveOpen(Path("text.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        // Kept so that TearDown can put the previous context back before it destroys the test's
        // own.
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TextInitCache(Ignore, 4);
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(40, path);
        // The language has a single file, id 40, which holds all the strings that the tests ask
        // for.
        const char16_t* paths[1] = {path};
        TextSetLanguageFiles(0, 1, paths);
        // Static, so the mask stays valid after SetUp returns.
        static const uint32_t noBits[1] = {};
        TextSetEncryptedMask(3, noBits);
        EvtOsReset();
        FrameStartup();
        g_decoded.clear();
    }
    void TearDown() override {
        // Frames go first, while the context and the archive they were set up with still exist.
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
        FileTestDir::TearDown();
    }
    // The string file (id 40) arrives: three strings of its four.
    void StoreFile() {
        HFile file = FileOpenArchiveId(m_archive, 40, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        // The position of a record is the id of its string: TextEncodeId(0) stands for "first".
        std::string data = Utf16Record(u"first") + Utf16Record(u"second") + Utf16Record(u"third");
        FileWrite(file, data.data(), static_cast<uint32_t>(data.size()));
        HandleClose(file);
    }
    // Runs the text module until count messages arrived (the file loads on the file layer's threads).
    static void Pump(size_t count) {
        // Gives up after 5000 rounds without reporting it, so callers must check the size of
        // g_decoded. One update may deliver more than count messages.
        for (int i = 0; i < 5000 && g_decoded.size() < count; ++i) {
            TextUpdate(0);
            if (g_decoded.size() < count)
                IoSleep(1);
        }
    }

    HArchive m_archive = nullptr;
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(FrameDecodeTest, ASecondDecodeForTheSameKeyReplacesTheFirst) {
    FrameId frame = FrameCreate(0, 0, 1, DecodeProc, nullptr, nullptr);
    FrameDecodeText(frame, TextEncodeId(0), 7);
    // Replaces the pending request for key 7, so "first" must not arrive for it; key 8 is
    // independent.
    FrameDecodeText(frame, TextEncodeId(1), 7);
    FrameDecodeText(frame, TextEncodeId(2), 8);
    EXPECT_TRUE(g_decoded.empty());
    StoreFile();
    Pump(2);
    // The exact count matters: a third message would mean that the replaced request was still
    // delivered.
    ASSERT_EQ(g_decoded.size(), 2u);
    EXPECT_EQ(g_decoded[0].key, 7u);
    EXPECT_EQ(g_decoded[0].text, u"second");
    EXPECT_EQ(g_decoded[1].key, 8u);
    EXPECT_EQ(g_decoded[1].text, u"third");
    // Once delivered, a key is free for a new request.
    FrameDecodeText(frame, TextEncodeId(0), 7);
    Pump(3);
    ASSERT_EQ(g_decoded.size(), 3u);
    EXPECT_EQ(g_decoded[2].text, u"first");
}

TEST_F(FrameDecodeTest, ADestroyedFrameReceivesNoText) {
    FrameId doomed = FrameCreate(0, 0, 1, DecodeProc, nullptr, nullptr);
    FrameId other = FrameCreate(0, 0, 2, DecodeProc, nullptr, nullptr);
    FrameDecodeText(doomed, TextEncodeId(0), 1);
    FrameDecodeText(doomed, TextEncodeId(1), 2);
    // Both requests of this frame are still pending here, so destroying it has to drop them.
    FrameDestroy(doomed);
    FrameDecodeText(other, TextEncodeId(2), 3);
    StoreFile();
    Pump(1);
    // The doomed frame's strings came with the same file: had they been delivered, a dead
    // id would have been fatal here.
    ASSERT_EQ(g_decoded.size(), 1u);
    EXPECT_EQ(g_decoded[0].frameId, other);
    EXPECT_EQ(g_decoded[0].text, u"third");
    EXPECT_FATAL(FrameDecodeText(other, nullptr, 1), "string");
}

TEST_F(FrameDecodeTest, ATitleShowsOnceDecodedAndTheFrameRepaints) {
    FrameId frame = FrameCreate(0, 0, 1, DecodeProc, nullptr, nullptr);
    FrameSetRect(frame, Coord2f{10, 10}, Coord2f{200, 100});
    FrameSetTitle(frame, TextEncodeId(1));
    FrameSetHotkeyText(frame, TextEncodeId(2));
    // Runs one layout and content pass and returns how many paints it caused. The counter starts
    // from zero each time, so a result of 0 means nothing was waiting to be redrawn.
    auto paintsNow = [] {
        g_paints = 0;
        FrameLayoutPass();
        FrContentUpdate(0);
        return g_paints;
    };
    EXPECT_EQ(paintsNow(), 1u);
    EXPECT_EQ(std::u16string(FrameGetTitle(frame)), u"");  // the strings have not arrived
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(frame)), u"");
    // Neither reading the empty texts nor waiting for them makes the frame paint again.
    EXPECT_EQ(paintsNow(), 0u);
    StoreFile();
    // Waits for the hotkey text, which was requested last; the title is then expected to be there
    // too.
    for (int i = 0; i < 5000 && !*FrameGetHotkeyText(frame); ++i) {
        TextUpdate(0);
        IoSleep(1);
    }
    EXPECT_EQ(std::u16string(FrameGetTitle(frame)), u"second");
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(frame)), u"third");
    // Two texts arrived, but they lead to one repaint, since painting waits for the next pass.
    EXPECT_EQ(paintsNow(), 1u);
    // A new title replaces the old one's display text and repaints again.
    FrameSetTitle(frame, TextEncodeId(0));
    // Compares with the new text instead of waiting for any text, because the title was already
    // filled with "second".
    for (int i = 0; i < 5000 && std::u16string(FrameGetTitle(frame)) != u"first"; ++i) {
        TextUpdate(0);
        IoSleep(1);
    }
    EXPECT_EQ(std::u16string(FrameGetTitle(frame)), u"first");
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(frame)), u"third");
    EXPECT_EQ(paintsNow(), 1u);
}

}  // namespace

}  // namespace FrameTextTests_cpp
