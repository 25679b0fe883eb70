// The mark-up language: value formats, parameter series, tags and their styles, raw text,
// breaks, list bullets, images with flow regions, anchors and the exact error texts, laid
// out through recording callbacks (10 units a character, lines 10 high).
#include "CtlTest.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <string>
#include <vector>

namespace CtlTextMlTests_cpp {

namespace {

// LH is the height of a line and ADV the distance from one line top to the next, which leaves 2
// units between lines. Breaks move by ADV, while indents and bullets are measured in LH.
constexpr float LH = 10, ADV = 12;

struct MlRun {
    std::u16string text;
    CtlTextMlStyle style;
    float x, top;  // where the first character went
};
struct Image {
    const void* material;  // the object: the engine closes its handle after the call
    FrameRect rect;
    Coord2f artSize, viewPos, viewSize;
};
struct Recorder {
    std::vector<MlRun> runs;
    std::vector<Image> images;
};

// Places characters 10 units wide, wrapping at the area's right edge, as many lines as the
// area holds.
void Snippet(const CtlTextMlStyle& style, const FrameRect& area, Coord2f* offset, FrameRect* bounds,
             uint32_t* charCount, const char16_t* text, void* control) {
    // Stands in for the text drawing that the layout calls for each run. The offset is relative to
    // the area's top left corner with y growing upwards, and the character count goes in as the
    // number available and comes out as the number placed. The control pointer is the Recorder
    // that Lay passed in.
    auto* rec = static_cast<Recorder*>(control);
    float x = offset->x, top = area.y1 + offset->y;
    // A negative firstX means that no character has been placed yet. It works as a marker because
    // the areas used here start at 0 or further right.
    float firstX = -1, firstTop = 0;
    uint32_t n = 0;
    // Starts inside out, with the left edge at the area's right and the bottom at its top, so that
    // the first character sets all four edges. If nothing fits it stays inside out.
    FrameRect b{area.x1, area.y1, area.x0, area.y0};
    for (; n < *charCount; ++n) {
        // The tolerance keeps rounding from wrapping a character that just fits. In an area 100
        // wide, the tenth character ends at exactly 100 and stays; the eleventh would end at 110
        // and wraps.
        if (x + 10 > area.x1 - area.x0 + 0.01f) {
            x = 0;
            top -= ADV;
        }
        // A line must fit with its full height. In an area 12 high the first line spans 12 to 2
        // and fits, and the second would span 0 to -10, so the loop ends there.
        if (top - LH < area.y0 - 0.01f)
            break;
        // Taken after the wrap check, so a run whose first character wraps is recorded at the
        // start of the new line and not at the old pen position.
        if (firstX < 0) {
            firstX = area.x0 + x;
            firstTop = top;
        }
        b = FrameRect{std::min(b.x0, area.x0 + x), std::min(b.y0, top - LH), std::max(b.x1, area.x0 + x + 10),
                      std::max(b.y1, top)};
        x += 10;
    }
    // A call that places nothing leaves no run behind, so the run counts in the tests count
    // visible pieces only.
    if (n)
        rec->runs.push_back(MlRun{std::u16string(text, n), style, firstX, firstTop});
    *charCount = n;
    // The pen is handed back for the next run to continue from. After one wrap y is -12. If the
    // loop ended because a line did not fit, the pen already stands at the start of that line.
    offset->x = x;
    offset->y = top - area.y1;
    *bounds = b;
}

void ImageRec(const CtlTextMlStyle&, HGrMaterial material, Coord2f position, Coord2f size, Coord2f artSize,
              Coord2f viewPos, Coord2f viewSize, void* control) {
    // The position is the lower left corner of the image, so the recorded y1 is its top edge,
    // comparable with the tops of the runs.
    static_cast<Recorder*>(control)->images.push_back(
        Image{material ? material->object : nullptr, FrameRect{position.x, position.y, position.x + size.x, position.y + size.y}, artSize,
              viewPos, viewSize});
}

// What a run carries when no tag changes it: no text flags, text colour 0, the anchor colour
// 0xFF64BEEB and the anchor id -1. The tests expect these values again once a tag is closed or a
// parameter is left out.
CtlTextMlStyle Base() {
    return CtlTextMlStyle{0, 0xFF64BEEB, 0x100, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
}

class CtlTextMlTest : public CtlTest {
protected:
    // Lays the text out in one call and returns what the callbacks recorded. With images false the
    // layout gets no image callback at all, which is a case of its own and not the same as having
    // no materials.
    Recorder Lay(const char16_t* text, FrameRect rect = {0, 0, 200, 200}, bool images = true,
                 FrameRect* bounds = nullptr) {
        Recorder rec;
        CtlTextMl::Markup(Base(), LH, rect, bounds, text, m_images.data(), static_cast<uint32_t>(m_images.size()),
                          images ? ImageRec : nullptr, Snippet, &rec);
        return rec;
    }
    // Takes the logged lines out of the capture, so each check sees only what was logged since the
    // one before. A forgotten message would show up in the next comparison.
    std::vector<std::string> Errors() { return m_log.Take(2); }
    // Appends to the materials already present, so image indexes follow the order of creation.
    void AddImages(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            HGrTexture t = GrTextureCreateSolidEx(0xFF00FF00, 0);
            const uint32_t op = 7, flags = 410;
            m_images.push_back(GrMaterialCreate(1, &t, &op, &flags, nullptr, nullptr, 0x20003E0, 0));
            // The texture handle is needed only to create the material. The material handles stay
            // in m_images, whose owner has to close them.
            HandleClose(t);
        }
    }
    // The materials are closed before the base class shuts down what they were created with.
    void TearDown() override {
        for (HGrMaterial m : m_images)
            HandleClose(m);
        CtlTest::TearDown();
    }
    CLogCapture m_log;
    std::vector<HGrMaterial> m_images;
};

// Leaves the quote after the context open on purpose. A logged context ends right after its first
// '>' with no closing quote, as in "#32F0>". When the text has no '>', the context runs to the end
// and is followed by a quote and a full stop, which the callers then include in the string.
std::string Ctx(const char* prefix, const char* context) {
    return std::string(prefix) + " Context: \"" + context;
}

const char* const kInvalidUnsigned = "CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected.";
const char* const kInvalidName = "CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected.";

TEST_F(CtlTextMlTest, ValuesParseInEveryFormOrFailWithMinusOne) {
    // The name must be unknown at the start; otherwise the lookup of "$big" below could find a
    // style that another test registered.
    ASSERT_EQ(FrameFindTextStyle(u"Big"), -1);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, nullptr);
    // Style 3 gets its name with a capital, and the table looks it up as "$big", so the match
    // ignores case.
    FrameRegisterTextStyle(3, 0, 0, 0xFFFFFFFF, u"Big");
    struct Case {
        const char16_t* text;
        uint32_t value;
        int after;  // characters consumed, -1 failure
    };
    // The count covers the prefix: '#' and six digits make 7, and the colour gets a full alpha,
    // 0xFF32F00D. A 0x number takes at most eight digits, so "0x123456789" yields 0x12345678 after
    // 10 characters and leaves the 9 unread. A failure returns null and stores 0xFFFFFFFF.
    const Case cases[] = {
        {u"#32F00d>", 0xFF32F00D, 7}, {u"@Warning>", 0xFFED0002, 8},  {u"@itemrare x", 0xFFFFD24F, 9},
        {u"@Nothing>", 0xFFFFFFFF, -1}, {u"$big>", 3, 4},              {u"$Small>", 0xFFFFFFFF, -1},
        {u"0x1F>", 0x1F, 4},          {u"0x123456789", 0x12345678, 10}, {u"42 ", 42, 2},
        {u"x1", 0xFFFFFFFF, -1},      {u"", 0xFFFFFFFF, -1},
    };
    for (const Case& c : cases) {
        // Starts at 7, a value no row expects, so that a failure which left it untouched would be
        // noticed.
        uint32_t v = 7;
        const char16_t* end = CtlTextMl::ConvertParamUnsigned(c.text, &v, true);
        EXPECT_EQ(v, c.value) << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(end ? static_cast<int>(end - c.text) : -1, c.after) << testing::PrintToString(std::u16string(c.text));
    }
    // Unknown names and texts that are no number fail without a message here; reporting them is
    // left to the caller.
    EXPECT_TRUE(Errors().empty());

    uint32_t v;
    // Only four hex digits come before the '>', so the fifth position holds the character that is
    // complained about.
    EXPECT_EQ(CtlTextMl::ConvertParamUnsigned(u"#32F0>", &v, true), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>{Ctx(
                            "CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                            "should be a set of six hex digits. Both upper and lower case letters are accepted. "
                            "Example of a correct number: \"#32F00d\".",
                            "#32F0>")});
    // The separator warning only when asked; the value is the digits before it.
    const char16_t* text = u"1,000";
    // Parsing stops at the comma and returns a pointer to it. The flag decides only about the
    // warning, not about the value or the position.
    EXPECT_EQ(CtlTextMl::ConvertParamUnsigned(text, &v, false), text + 1);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(CtlTextMl::ConvertParamUnsigned(text, &v, true), text + 1);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(Errors(), std::vector<std::string>{Ctx(
                            "CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside "
                            "of text for an unsigned integer. If this is because of a numerical substitution being "
                            "made during text decoding, please use \"[nosep]\" to remove these digit serperators.",
                            "1,000\".")});
}

TEST_F(CtlTextMlTest, CoordinatesNeedParenthesesSeparatorsAndTwoNumbers) {
    struct Case {
        const char16_t* text;
        float a, b;
        int after;
        const char* error;
    };
    // The spaces in the second row are allowed around both numbers, and its 17 characters include
    // them and both parentheses. A '#' number gets its full alpha before it becomes a float, hence
    // 0xFF000001. That value is too large for a float to hold exactly, so the expected side goes
    // through the same cast.
    const Case cases[] = {
        {u"(200, 100)x", 200, 100, 10, nullptr},
        {u"( 0x10 ,#000001 )", 16, static_cast<float>(0xFF000001u), 17, nullptr},
        {u"(3,4>rest", 3, 4, 5, nullptr},  // '>' closes and is consumed
        {u"200, 100)", 0, 0, -1,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
         "\"(200, 100)\" Context: \"200, 100)\"."},
        {u"(1 2)", 1, 0, -1,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be found. "
         "Context: \"(1 2)\"."},
        {u"(7)", 7, 0, -1,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) could "
         "be parsed out. Context: \"(7)\"."},
        {u"(1,2,3)", 1, 2, -1,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end was "
         "not found after 2 dimensions were parsed out. Context: \"(1,2,3)\"."},
    };
    for (const Case& c : cases) {
        float v[2] = {-1, -1};
        const char16_t* end = CtlTextMl::ConvertParamCoordinateFloat(c.text, 2, v);
        const std::string name = testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(end ? static_cast<int>(end - c.text) : -1, c.after) << name;
        // The numbers are compared only for rows that succeed. The a and b of a failing row merely
        // note how far the parser got.
        if (end) {
            EXPECT_EQ(v[0], c.a) << name;
            EXPECT_EQ(v[1], c.b) << name;
        }
        std::vector<std::string> errors = Errors();
        // A row without an error text demands an empty log, so an extra message fails the test as
        // much as a missing one.
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << name;
    }
}

TEST_F(CtlTextMlTest, ParameterSeriesErrorsSkipToTheNextTokenAndRepeatsAreIgnored) {
    // One object serves all the calls below. It works because each call starts the set of
    // specified parameters afresh: the row "text=" expects 0 right after rows that set bits.
    CtlTextMlTagParams p;
    const char16_t* series = u" halign=RIGHT text=three word text>after";
    // The returned pointer stands on the '>' and not after it. The text parameter runs up to that
    // character, spaces included, which is why it comes last in the series.
    EXPECT_EQ(*CtlTextMl::ConvertParamSeries(series, &p), u'>');
    // One bit for each parameter, at the position given by its number.
    EXPECT_EQ(p.specifiedParams, (1u << CTL_TEXTML_PARAM_HALIGN) | (1u << CTL_TEXTML_PARAM_TEXT));
    EXPECT_EQ(p.halign, 3);
    EXPECT_EQ(std::u16string(p.text), u"three word text");

    struct Case {
        const char16_t* series;
        uint32_t specified;
        std::vector<std::string> errors;
    };
    // After an error the parser goes on behind the offending part, and that can cause a second
    // message. In "=1 =2>" the second value is dropped as a repeat and the remaining "2>" is then
    // read as a parameter name. In "=1,000>" the value 1 is kept and ",000>" fails as a name. A
    // parameter that fails leaves its bit clear, while those after it are still read.
    const Case cases[] = {
        {u"=1 =2>", 1u << CTL_TEXTML_PARAM_VALUE,
         {"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"=1 =2>",
          Ctx(kInvalidName, "2>")}},
        {u"=1,000>", 1u << CTL_TEXTML_PARAM_VALUE,
         {Ctx("CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for "
              "an unsigned integer. If this is because of a numerical substitution being made during text decoding, "
              "please use \"[nosep]\" to remove these digit serperators.",
              "1,000>"),
          Ctx(kInvalidName, ",000>")}},
        {u"halign=middle size=(1,2)>", 1u << CTL_TEXTML_PARAM_SIZE,
         {Ctx("CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected.", "halign=middle size=(1,2)>")}},
        {u"color=@Nope hoverColor=#010203>", 1u << CTL_TEXTML_PARAM_HOVER_COLOR,
         {Ctx("CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected.", "color=@Nope hoverColor=#010203>")}},
        {u"text=", 0, {"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"text=\"."}},
        {u"text=>", 1u << CTL_TEXTML_PARAM_TEXT, {}},
        {u"artsize=(4, 4) viewSize=x>", 1u << CTL_TEXTML_PARAM_ART_SIZE,
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
          "\"(200, 100)\" Context: \"x>",
          Ctx("CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected.", "viewSize=x>")}},
    };
    for (const Case& c : cases) {
        CtlTextMl::ConvertParamSeries(c.series, &p);
        EXPECT_EQ(p.specifiedParams, c.specified) << testing::PrintToString(std::u16string(c.series));
        EXPECT_EQ(Errors(), c.errors) << testing::PrintToString(std::u16string(c.series));
    }
    EXPECT_FATAL(CtlTextMl::ConvertParamSeries(u">", nullptr), "paramSeries");
}

TEST_F(CtlTextMlTest, TagsBuildTheStyleOfEachRun) {
    // The nine runs are "bold", a space, "warn", "us", "s", "x", "y", "a" and "z". A tag ends the
    // current run even when the text continues on the same line.
    Recorder r = Lay(u"<b>bold</b> <c=@Warning>warn</c><u><s>us</u>s</s><c=#32F00d>x</c><c=#32F0>y</c>a</b>z");
    ASSERT_EQ(r.runs.size(), 9u);
    EXPECT_EQ(r.runs[0].text, u"bold");
    EXPECT_EQ(r.runs[0].style.textFlags, 1u);
    EXPECT_EQ(r.runs[1].text, u" ");
    EXPECT_EQ(r.runs[1].style.textFlags, 0u);
    EXPECT_EQ(r.runs[2].text, u"warn");
    EXPECT_EQ(r.runs[2].style.textColor, 0xFFED0002u);
    // Both flags apply here: 0x100 from the u tag and 0x80 from the s tag. Closing u first,
    // although s was opened later, leaves 0x80 for the next run.
    EXPECT_EQ(r.runs[3].style.textFlags, 0x180u);
    EXPECT_EQ(r.runs[4].style.textFlags, 0x80u);
    EXPECT_EQ(r.runs[5].style.textColor, 0xFF32F00Du);
    EXPECT_EQ(r.runs[6].text, u"y");
    // The colour could not be read, but the tag still counts as opened, and its run gets the
    // failure value 0xFFFFFFFF.
    EXPECT_EQ(r.runs[6].style.textColor, 0xFFFFFFFFu);
    // A stray closing tag changes nothing.
    EXPECT_EQ(r.runs[7].text + r.runs[8].text, u"az");
    // The stray closing tag still splits "a" from "z", yet both keep the base style.
    EXPECT_EQ(r.runs[8].style.textFlags, 0u);
    EXPECT_EQ(r.runs[8].style.textColor, 0u);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            Ctx("CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text "
                                "that should be a set of six hex digits. Both upper and lower case letters are "
                                "accepted. Example of a correct number: \"#32F00d\".",
                                "#32F0>"),
                            Ctx(kInvalidUnsigned, "=#32F0>")}));

    // Closing removes the topmost entry of its tag only; the font tag names a style.
    r = Lay(u"<c=1><c=2><b></c>k<font=$Missing>m");
    // The closing c tag finds its entry beneath the bold one. It removes colour 2 and keeps the
    // bold, so "k" is bold in colour 1.
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0].style.textColor, 1u);
    EXPECT_EQ(r.runs[0].style.textFlags, 1u);
    // An unknown style name makes the text style -1, and the text after the tag is still laid out.
    EXPECT_EQ(r.runs[1].style.textStyle, -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{Ctx(kInvalidUnsigned, "=$Missing>")});
}

TEST_F(CtlTextMlTest, AnchorsCarryIdColoursAndTheirText) {
    Recorder r = Lay(u"<a=5 color=#102030 text=three word text>link</a><a hoverColor=0x11223344>x</a><a "
                     u"color=#F0F0F0>y</a>");
    ASSERT_EQ(r.runs.size(), 3u);
    const CtlTextMlStyle& s = r.runs[0].style;
    EXPECT_EQ(s.inAnchor, 1u);
    EXPECT_EQ(s.anchorId, 5);
    EXPECT_EQ(s.anchorColor, 0xFF102030u);
    // Derived from the anchor colour, as no hover colour is given: 30 is added to each channel, so
    // 0x10, 0x20 and 0x30 become 0x2E, 0x3E and 0x4E. The alpha stays as it is.
    EXPECT_EQ(s.anchorHoverColor, 0xFF2E3E4Eu);
    EXPECT_EQ(std::u16string(s.anchorText), u"three word text");
    // An anchor without a value has the id -1 but is laid out like the others, with the base
    // colour where none is given.
    EXPECT_EQ(r.runs[1].style.anchorId, -1);
    EXPECT_EQ(r.runs[1].style.anchorColor, 0xFF64BEEBu);
    // A 0x number is used as it stands, with its own alpha of 0x11, whereas the '#' form forces
    // the alpha to 0xFF.
    EXPECT_EQ(r.runs[1].style.anchorHoverColor, 0x11223344u);
    EXPECT_EQ(std::u16string(r.runs[1].style.anchorText), u"");
    EXPECT_EQ(r.runs[2].style.anchorHoverColor, 0xFFFFFFFFu);  // raised by 30, at most 255
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CtlTextMlTest, BadTagsAreLoggedAndTheRestIsLaidOut) {
    struct Case {
        const char16_t* text;
        std::u16string shown;
        std::vector<std::string> errors;
    };
    const std::string unclosed =
        "CtlTextMl::Markup() ERROR: The text ended inside a tag, which is closed there. Context: \"";
    // An unknown tag is dropped and its surrounding text stays. From a quote tag on, the rest is
    // shown as written, tags included, and nothing in it is reported. A tag still open at the end
    // of the text is reported last, after the errors found inside it, and the text before it is
    // kept.
    const Case cases[] = {
        {u"<i>x<I>y", u"xy",
         {Ctx("CtlTextMl::Markup() ERROR: Invalid tag name detected.", "<i>"),
          Ctx("CtlTextMl::Markup() ERROR: Invalid tag name detected.", "<I>")}},
        {u"<quote=3><b>z", u"<b>z", {}},
        {u"a<quote><b>all</b>", u"a<b>all</b>", {}},
        // A coordinate without ')' takes the '>' and the series runs on into the text.
        {u"<b size=(1,2>word> tail", u" tail", {Ctx(kInvalidName, "word>")}},
        {u"abc<b", u"abc", {unclosed + "<b\"."}},
        {u"abc<b c=", u"abc", {Ctx(kInvalidName, "c=\"."), unclosed + "<b c=\"."}},
        {u"abc<zz", u"abc",
         {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zz\".", unclosed + "<zz\"."}},
    };
    for (const Case& c : cases) {
        Recorder r = Lay(c.text);
        // The pieces are joined because a dropped tag may still split the text into several runs.
        std::u16string shown;
        for (const MlRun& run : r.runs)
            shown += run.text;
        EXPECT_EQ(shown, c.shown) << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(Errors(), c.errors) << testing::PrintToString(std::u16string(c.text));
    }
    Recorder r = Lay(u"<b size=(1,2>word> tail");
    ASSERT_EQ(r.runs.size(), 1u);
    // The parameter error does not cancel the tag: the text after it is bold.
    EXPECT_EQ(r.runs[0].style.textFlags, 1u);
    // Empties the log of the error that laying out the same text once more has produced.
    Errors();
}

TEST_F(CtlTextMlTest, BreaksParagraphsIndentsAndBulletsMoveThePen) {
    // Each letter group ends at a tag, so each run shows where the pen stood after the break or
    // indent before it.
    Recorder r = Lay(u"ab<br>c<p>d<brx>e<indent>f<br>g</indent><br>h<li>i</li><li size=(4,4)>j");
    ASSERT_EQ(r.runs.size(), 9u);
    struct Want {
        float x, top;
    };
    // One and a half line advances, 18 units before the rounding up to a whole pixel. It goes
    // through the engine's own rounding so that the expected tops match whatever the pixel size
    // is.
    const float brx = FrameCeilToPixel(1.5f * ADV);
    // Tops count down from 200. The plain break moves one advance to 188, and the paragraph two to
    // 164. "e" ends at 10, and the indent of 30 moves "f" to 40 on the same line. Closing a list
    // item adds no line of its own, so the second item comes one advance below the first.
    const Want want[] = {{0, 200},
                         {0, 200 - ADV},
                         {0, 200 - 3 * ADV},
                         {0, 200 - 3 * ADV - brx},
                         {40, 200 - 3 * ADV - brx},  // the indent moves the area's edge under the pen
                         {30, 200 - 4 * ADV - brx},  // indented by three line heights
                         {0, 200 - 5 * ADV - brx},
                         {30, 200 - 6 * ADV - brx},  // a list item breaks the line and indents
                         {30, 200 - 7 * ADV - brx}};
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(r.runs[i].x, want[i].x) << i;
        EXPECT_EQ(r.runs[i].top, want[i].top) << i;
    }
    // Bullets end half a line height before the item's text, top at the line's top; without
    // bullet art they have no material and no size unless the tag gives one.
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_EQ(r.images[0].material, nullptr);
    // The item's text starts at 30 and half a line height is 5, so the bullet's right edge is at
    // 25. With no width, its left edge is there too.
    EXPECT_EQ(r.images[0].rect.x0, 25);
    EXPECT_EQ(r.images[0].rect.y1, 200 - 6 * ADV - brx);
    // The size of 4 extends the bullet to the left, from 25 to 21, so its distance to the text
    // stays the same.
    EXPECT_EQ(r.images[1].rect.x0, 21);
    EXPECT_EQ(r.images[1].rect.x1, 25);
    EXPECT_EQ(r.images[1].rect.y1, 200 - 7 * ADV - brx);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CtlTextMlTest, ImageTagsCheckIndexFileIdAndSizes) {
    struct Case {
        const char16_t* text;
        uint32_t images;
        std::vector<std::string> errors;
        int shown;  // index of the material shown, -1 none
    };
    const char* const kIndex = "CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is";
    // An error leaves the image out, while a warning alone does not: with both an index and a file
    // id the index wins and material 1 is shown. The last row has both kinds, the warning first,
    // and shows nothing. The largest index in the messages is 0 both for one image and for none.
    const Case cases[] = {
        {u"<img=0 size=(32,32)>", 0,
         {std::string(kIndex) + " 0, but only 0 image filenames have been specified (max image index = 0). Context: "
                                "\"<img=0 size=(32,32)>"},
         -1},
        {u"<img=3 size=(32,32)>", 2,
         {std::string(kIndex) + " 3, but only 2 image filenames have been specified (max image index = 1). Context: "
                                "\"<img=3 size=(32,32)>"},
         -1},
        {u"<img=1 fileId=7 size=(16,16)>", 2,
         {"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and a file ID. "
          "Only one will be used. Context: \"<img=1 fileId=7 size=(16,16)>"},
         1},
        {u"<img size=(1,1)>", 1,
         {"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          "Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(1,1)>"},
         -1},
        {u"<img fileId=0 size=(1,1)>", 1,
         {"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 0 does not exist in this "
          "client's archive. Context: \"<img fileId=0 size=(1,1)>"},
         -1},
        {u"<img=0>", 1,
         {"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          "\"size=(32,32)\" Context: \"<img=0>"},
         -1},
        {u"<img=0 size=(8,8) viewSize=(0,4)>", 1,
         {"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
          "specifying the artwork size. Context: \"<img=0 size=(8,8) viewSize=(0,4)>",
          "CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. Context: "
          "\"<img=0 size=(8,8) viewSize=(0,4)>"},
         -1},
    };
    for (const Case& c : cases) {
        // Each row starts with exactly the number of materials it names, since that number appears
        // in the messages. The handles are closed before the list is cleared, because the list is
        // the only place that holds them.
        for (HGrMaterial m : m_images)
            HandleClose(m);
        m_images.clear();
        AddImages(c.images);
        Recorder r = Lay(c.text);
        const std::string name = testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(Errors(), c.errors) << name;
        ASSERT_EQ(r.images.size(), c.shown < 0 ? 0u : 1u) << name;
        if (c.shown >= 0) {
            // Compares the objects behind the handles, as the recorder keeps no handles.
            EXPECT_EQ(r.images[0].material, m_images[static_cast<size_t>(c.shown)]->object)
                << name;
        }
    }
    // Without an image callback the tag is skipped quietly.
    EXPECT_TRUE(Lay(u"<img=9>", {0, 0, 200, 200}, false).images.empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CtlTextMlTest, TextFlowsBesideAnImageUntilItsBottom) {
    AddImages(1);
    FrameRect bounds{};
    // 100 wide: 8 characters fit beside a 20-wide image, 10 below it.
    Recorder r = Lay(u"<img=0 size=(20,30) artSize=(40,60) viewPos=(2,4)>aaaaaaaabbbbbbbbccccccccdddd",
                     {0, 0, 100, 200}, true, &bounds);
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_EQ(r.images[0].rect.x0, 0);
    EXPECT_EQ(r.images[0].rect.y1, 200);
    EXPECT_EQ(r.images[0].viewSize.x, 20);  // the size by default
    EXPECT_EQ(r.images[0].artSize.y, 60);
    EXPECT_EQ(r.images[0].viewPos.y, 4);
    ASSERT_GE(r.runs.size(), 2u);
    // The pen starts at the image's right edge, 20, and each line beside it has 80 units, which is
    // eight characters.
    EXPECT_EQ(r.runs[0].x, 20);
    EXPECT_EQ(r.runs[0].top, 200);
    // Lines beside the image down to the first that reaches its bottom, then the full width.
    EXPECT_EQ(r.runs[0].text, u"aaaaaaaabbbbbbbbcccccccc");
    // The image reaches from 200 down to 170. The lines with tops at 200, 188 and 176 start above
    // its bottom and take 24 characters; the next one, at 164, lies below it and begins at the
    // left edge again.
    EXPECT_EQ(r.runs[1].text, u"dddd");
    EXPECT_EQ(r.runs[1].x, 0);
    EXPECT_EQ(r.runs[1].top, 200 - 3 * ADV);
    EXPECT_EQ(bounds.y1, 200);
    EXPECT_EQ(bounds.x0, 0);

    // Right-aligned images push the right edge; centred ones and consumeV put text below.
    r = Lay(u"<img=0 halign=right size=(20,30)>ab", {0, 0, 100, 200});
    // The image's width of 20 is taken from the right edge at 100, and the text starts at the left
    // as if there were no image.
    EXPECT_EQ(r.images[0].rect.x0, 80);
    EXPECT_EQ(r.runs[0].x, 0);
    EXPECT_EQ(r.runs[0].top, 200);
    r = Lay(u"x<img=0 halign=center size=(20,30)>ab", {0, 0, 100, 200});
    // Half of the 80 units that are left over go on each side.
    EXPECT_EQ(r.images[0].rect.x0, 40);
    EXPECT_EQ(r.images[0].rect.y1, 200 - ADV);  // below the line with text
    // The "x" takes the first line, so the image starts at 188 and, being 30 high, ends at 158,
    // where the text continues.
    EXPECT_EQ(r.runs[1].top, 200 - ADV - 30);
    r = Lay(u"<img=0 consumeV=1 size=(20,30)>ab", {0, 0, 100, 200});
    EXPECT_EQ(r.runs[0].x, 0);
    // No text comes before this image, so it starts at the top and the text follows directly at
    // 200 - 30.
    EXPECT_EQ(r.runs[0].top, 170);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CtlTextMlTest, TextThatDoesNotFitStopsTheLayout) {
    // Five characters fill the only line that fits in a height of 12. The rest of the run is
    // dropped, and the bold run after it is not laid out either.
    Recorder r = Lay(u"aaaaabbbbb<b>cc", {0, 0, 50, 12});
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].text, u"aaaaa");
    // A null text is accepted and lays out nothing.
    Recorder none = Lay(nullptr);
    EXPECT_TRUE(none.runs.empty());
}

}  // namespace

}  // namespace CtlTextMlTests_cpp
