// Floating texts and numbers: their motion and life, the sideways separation, the size
// factor, the curves, and the digit glyphs and textures of numbers.
#include "AtTest.h"

#include <algorithm>

#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/AgentText/AtFloat.h"
#include "Ui/Game/AgentText/AtModelFloat.h"
#include "Ui/Game/AgentText/AtModelNumber.h"

namespace AtFloatTest_cpp {

namespace {

// Drives floating texts and numbers by broadcasting the same UI messages that create and clear
// them, then finding the resulting frames in the agent's text range. Time passes for a floater
// when a test hands it seconds through its render-start call, so lifetimes are exact sums of the
// steps given. A floater that reaches its end destroys its own frame, which is why the tests check
// the frame id and not the object afterwards. The size factor, curves, glyphs and digit textures
// are plain functions, checked without any frame.
class AtFloatTest : public AtTest {
protected:
    FrameId AddFloat(uint32_t agent, uint32_t quick) {
        IAgentView::AvUiFloatText record{agent, 0, m_name.c_str(), 0xFF00FF00, 0, quick};
        FrameBroadcast(UI_MSG_AGENT_FLOAT_TEXT, &record, nullptr);
        // The lookup follows the broadcast at once, so the frame has to exist when the broadcast
        // returns. The last entry is taken as the newest, which matters when the agent already has
        // floaters; 0 means that none was made.
        const auto texts = Texts(GM_VIEW_AGENT_RANGE_TEXT, agent);
        return texts.empty() ? 0 : texts.back();
    }
    FrameId AddNumber(uint32_t agent, int32_t value, uint32_t kind = 0, uint32_t source = 0, uint32_t skill = 0,
                      uint32_t labelMode = 0) {
        IAgentView::AvUiFloatValue record{};
        record.skillId = skill;
        record.labelMode = labelMode;
        record.agentId = agent;
        record.kind = kind;
        record.sourceAgent = source;
        record.value = value;
        FrameBroadcast(UI_MSG_AGENT_FLOAT_VALUE, &record, nullptr);
        const auto texts = Texts(GM_VIEW_AGENT_RANGE_TEXT, agent);
        return texts.empty() ? 0 : texts.back();
    }
    // The render start of a floater alone, as the frame loop sends it.
    static void Advance(FrameId floater, float seconds) {
        // The cast is unchecked: the id must belong to a floater that is still alive.
        CAtFloat* f = static_cast<CAtFloat*>(AtBaseGet(floater));
        f->OnRenderStart(seconds);
    }
};

TEST_F(AtFloatTest, AQuickTextLives125SecondsAndASlowOne2) {
    LookAtOwn();
    struct Case {
        uint32_t quick;
        float life;
    } cases[] = {{1, 1.25f}, {0, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quick);
        const FrameId text = AddFloat(AT_TEST_OWN, c.quick);
        ASSERT_NE(text, 0u);
        // Twenty steps stop 0.02 s short of the end: 1.23 s for the quick text and 1.98 s for the
        // slow one. The 0.03 s step further down carries them to 1.26 and 2.01, just past it.
        for (int step = 0; step < 20; ++step)
            Advance(text, c.life / 20 - 0.001f);
        EXPECT_TRUE(FrameIsValid(text));
        EXPECT_TRUE(FrameIsShown(text));
        Advance(text, 0.03f);
        EXPECT_FALSE(FrameIsValid(text));
    }
}

TEST_F(AtFloatTest, ThreeTextsAtOnceGoNowhereThenRightThenLeftEachClear) {
    LookAtOwn();
    AtFloatListInit();
    const FrameId first = AddFloat(AT_TEST_OWN, 1);
    const FrameId second = AddFloat(AT_TEST_OWN, 1);
    const FrameId third = AddFloat(AT_TEST_OWN, 1);
    const CAtBase* a = AtBaseGet(first);
    const CAtBase* b = AtBaseGet(second);
    const CAtBase* c = AtBaseGet(third);
    // All three texts show the same name, so one width serves for each of them.
    const float width = a->m_rect.x1 - a->m_rect.x0;
    ASSERT_GT(width, 0);
    EXPECT_FLOAT_EQ(a->m_offset.x, 0);
    // Offsets of width + 4 leave a gap of 4 units between neighbours: at a width of 50 the texts
    // sit at 0, 54 and -54.
    EXPECT_FLOAT_EQ(b->m_offset.x, width + 4);
    EXPECT_FLOAT_EQ(c->m_offset.x, -(width + 4));
}

TEST_F(AtFloatTest, Pref7SetsTheSizeFrom07To15) {
    EXPECT_FLOAT_EQ(AtModelFloatPrefFactor(0), 0.7f);
    // The factor is linear between the ends: 0.7 + 0.8 * 50 / 100 = 1.1.
    EXPECT_FLOAT_EQ(AtModelFloatPrefFactor(50), 1.1f);
    EXPECT_FLOAT_EQ(AtModelFloatPrefFactor(100), 1.5f);
}

TEST_F(AtFloatTest, CurvesHoldTheirEndsAndPassTheirKeys) {
    struct Case {
        uint32_t set;
        float time;
        // Expected values between two keys are written out as straight-line interpolation. For set
        // 0 at 0.424039 the rise is about 42.10 + 0.339 * 107.90 = 78.70. Set 1 at time 5 lies far
        // beyond the last key and must hold the end values.
        AtCurveValues values;
    } cases[] = {
        {0, 0, {0.757401f, 0.001f, 42.102146f}},
        {0, 0.424039f, {0.757401f, 1, 42.102146f + 0.424039f / 1.25f * (150 - 42.102146f)}},
        {0, 1.25f, {0.757401f, 0, 150}},
        {1, 0.07879f, {1.230104f, 1, 0}},  // the rise is checked below
        {1, 5, {0.88414f, 0, 150}},
        {2, 0.1f, {0.432134f + 0.1f / 0.218691f * (0.757401f - 0.432134f), 1, 22.102146f}},
        {2, 1.185f, {0.757401f, 0.5f, 22.102146f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << " at " << c.time);
        const AtCurveValues v = AtModelFloatCurves(c.set, c.time);
        EXPECT_NEAR(v.scale, c.values.scale, 1e-5);
        // Cubic curves may overshoot; the floater clamps the opacity.
        EXPECT_NEAR(std::clamp(v.opacity, 0.0f, 1.0f), c.values.opacity, 1e-5);
        // The 0 in the rise column of set 1 at 0.07879 is only a filler, so that row skips this
        // check. The row at time 5 is past the bend and does compare its 150.
        if (c.set != 1 || c.time > 1.25f) {
            EXPECT_NEAR(v.rise, c.values.rise, 1e-4);
        }
    }
    // The cubic rise of set 1 bends: from the two keys alone it runs below the straight line
    // at first (its ends repeat) and meets it in the middle.
    const float line = 42.102146f + 0.25f * (150 - 42.102146f);
    // 0.3125 is a quarter of 1.25, where the straight line stands at about 69.08.
    EXPECT_LT(AtModelFloatCurves(1, 0.3125f).rise, line);
    EXPECT_NEAR(AtModelFloatCurves(1, 0.625f).rise, (42.102146f + 150) / 2, 1e-3);
    for (uint32_t set = 0; set < FLOATER_SPLINES; ++set)
        EXPECT_FLOAT_EQ(AtModelFloatEndTime(set), 1.25f);
}

TEST_F(AtFloatTest, NumbersShowAtMostFiveDigitsBehindTheirSign) {
    struct Case {
        int32_t value;
        // Zero has no sign glyph. Longer values keep their last five digits, so 123456 shows
        // 23456, and the lowest int32, whose magnitude 2147483648 does not fit in an int32, shows
        // 83648.
        std::vector<uint32_t> glyphs;
        uint32_t count;
    } cases[] = {
        {0, {0}, 1},
        {-7, {AT_GLYPH_MINUS, 7}, 2},
        {42, {AT_GLYPH_PLUS, 4, 2}, 3},
        {12345, {AT_GLYPH_PLUS, 1, 2, 3, 4, 5}, 6},
        {123456, {AT_GLYPH_PLUS, 2, 3, 4, 5, 6}, 6},
        {-2147483647 - 1, {AT_GLYPH_MINUS, 8, 3, 6, 4, 8}, 6},
    };
    for (const Case& c : cases) {
        // Six slots are the most a number needs: one sign and five digits.
        uint32_t glyphs[6], count = 0;
        const uint32_t shown = AtModelNumberGlyphs(c.value, glyphs, &count);
        EXPECT_EQ(std::vector<uint32_t>(glyphs, glyphs + shown), c.glyphs) << c.value;
        EXPECT_EQ(count, c.count) << c.value;
    }
}

TEST_F(AtFloatTest, TheDigitTextureFollowsKindValueAndTheSourcesAllegiance) {
    // Agent 41 is another player, not a foe.
    struct Case {
        // For kind 0 a positive value alone decides the texture in the row with no source, while
        // zero and negative values go by the source: agent 41 gives the friend texture, 0 and 99
        // the foe one. Kinds 2 and 7 have textures of their own.
        int32_t kind, value;
        uint32_t source, texture;
    } cases[] = {
        {0, 5, 0, AT_DIGITS_POSITIVE},        {0, 0, AT_TEST_OTHER, AT_DIGITS_FRIEND},
        {0, -5, AT_TEST_OTHER, AT_DIGITS_FRIEND}, {0, -5, 0, AT_DIGITS_FOE},
        {0, -5, 99, AT_DIGITS_FOE},           {2, 5, 0, AT_DIGITS_KIND_2},
        {7, -5, 0, AT_DIGITS_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtModelNumberTexture(c.kind, c.value, c.source), c.texture) << c.kind << " " << c.value;
}

TEST_F(AtFloatTest, ANumberIs16WideACharacterAndFloatsByItsSign) {
    LookAtOwn();
    struct Case {
        int32_t value;
        // The width is 16 times the glyph count, sign included: -7 has two glyphs and is 32 wide,
        // and 123456 is cut to six glyphs, so it is as wide as 12345. Zero shares curve set 1 with
        // the negatives.
        float width;
        uint32_t spline;
    } cases[] = {{0, 16, 1}, {-7, 32, 1}, {12345, 96, 0}, {123456, 96, 0}};
    for (const Case& c : cases) {
        const FrameId number = AddNumber(AT_TEST_OWN, c.value, 0, AT_TEST_OTHER);
        Coord2f size{};
        // 9 is no curve set, so a call that left the value unwritten would fail the comparison.
        uint32_t spline = 9;
        ASSERT_TRUE(AtModelNumberGetSize(number, &size, &spline)) << c.value;
        EXPECT_FLOAT_EQ(size.x, c.width) << c.value;
        EXPECT_FLOAT_EQ(size.y, 52) << c.value;
        EXPECT_EQ(spline, c.spline) << c.value;
    }
    // The skill's icon beside the digits adds its width and a gap.
    Coord2f size{};
    uint32_t spline = 9;
    ASSERT_TRUE(AtModelNumberGetSize(AddNumber(AT_TEST_OWN, -7, 0, 0, 3426, 1), &size, &spline));
    EXPECT_FLOAT_EQ(size.x, 32 + 42);
    // A clear ends every floater of the agent.
    FrameBroadcast(UI_MSG_AGENT_FLOAT_VALUE_END, Word(AT_TEST_OWN), nullptr);
    // The four numbers of the table and the one with the icon were never advanced, so the single
    // clear has several floaters to end.
    EXPECT_TRUE(Texts(GM_VIEW_AGENT_RANGE_TEXT, AT_TEST_OWN).empty());
}

TEST_F(AtFloatTest, ANumberRisesAndFadesAlongItsCurvesAndEndsAfterThem) {
    LookAtOwn();
    const FrameId number = AddNumber(AT_TEST_OWN, 25);
    ASSERT_NE(number, 0u);
    const CAtBase* at = AtBaseGet(number);
    // The starting offset is read before the first step, so that the rise is measured from
    // wherever the number was placed.
    const float start = at->m_offset.y;
    Advance(number, 0.6f);
    ASSERT_TRUE(FrameIsValid(number));
    EXPECT_TRUE(FrameIsShown(number));
    EXPECT_FLOAT_EQ(FrameGetOpacity(number), std::clamp(AtModelFloatCurves(0, 0.6f).opacity, 0.0f, 1.0f));
    // A lower bound and not the exact height: the curve of set 0 begins at 42.10 and has reached
    // about 93.89 by 0.6 s.
    EXPECT_GT(at->m_offset.y, start + 42);
    // 0.6 + 0.66 = 1.26 s, just beyond the curves' end at 1.25.
    Advance(number, 0.66f);
    EXPECT_FALSE(FrameIsValid(number));
}

TEST_F(AtFloatTest, AModelTextFloatsOnceDecodedAndAnEmptyOneWaitsForItsClear) {
    LookAtOwn();
    const std::u16string empty;
    IAgentView::AvUiFloatEffect record{};
    record.agentId = AT_TEST_OWN;
    record.text = m_name.c_str();
    record.colour = 0xFFFFFF00;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_EFFECT, &record, nullptr);
    // The record is reused with only the agent and the text changed. A different agent keeps the
    // two floaters in separate lists, so each is found at index 0.
    record.agentId = AT_TEST_OTHER;
    record.text = empty.c_str();
    FrameBroadcast(UI_MSG_AGENT_FLOAT_EFFECT, &record, nullptr);
    const FrameId text = Texts(GM_VIEW_AGENT_RANGE_TEXT, AT_TEST_OWN).at(0);
    const FrameId blank = Texts(GM_VIEW_AGENT_RANGE_TEXT, AT_TEST_OTHER).at(0);
    Coord2f size{};
    uint32_t spline = 9;
    ASSERT_TRUE(AtModelNumberGetSize(text, &size, &spline));
    EXPECT_GT(size.x, 0);
    EXPECT_EQ(spline, 2u);
    // The empty text was created later, yet the head of the list is the one that has something to
    // show.
    EXPECT_EQ(AtFloatListHead(), AtBaseGet(text));
    Advance(text, 1.0f);
    ASSERT_TRUE(FrameIsValid(text));
    Advance(text, 0.3f);
    EXPECT_FALSE(FrameIsValid(text));
    // 2 s is well past the 1.25 s at which a moving floater would have ended.
    Advance(blank, 2.0f);
    // The empty one never moves nor ends by itself.
    ASSERT_TRUE(FrameIsValid(blank));
    FrameBroadcast(UI_MSG_AGENT_FLOAT_EFFECT_END, Word(AT_TEST_OTHER), nullptr);
    EXPECT_FALSE(FrameIsValid(blank));
}

}  // namespace

}  // namespace AtFloatTest_cpp
