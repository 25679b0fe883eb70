// The game's progress bars: which fill a stat bar's skin and team colour pick, the fill's
// shape, the rate arrows beside a text, the fades and the pulse spring, and what the bars
// draw on the headless frame fixture.
#include "UiTest.h"

#include "Engine/Controls/CtlProgress.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlProgress.h"

#include <string>
#include <vector>

namespace UiCtlProgressTest_cpp {

namespace {

void* Word(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

class UiCtlProgressTest : public UiFrameTest {
protected:
    FrameId Bar(FrameProc proc, uint32_t styles = 0, Coord2f size = {200, 16}) {
        const FrameId bar = Make(proc, nullptr, styles, {10, 10}, size);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, Word(100), nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, Word(40), nullptr);
        return bar;
    }
    static UiCtlProgressStatState Stat(FrameId bar) {
        UiCtlProgressStatState s{};
        EXPECT_TRUE(UiCtlProgressStatGetState(bar, &s));
        return s;
    }
    // Whether the fill layer shows the magenta placeholder (its filled part first).
    static bool Placeholder(FrameId bar) {
        const auto& models = Models(bar, 4);
        return !models.empty() && IsSolid(models[0], 0xffff00ff);
    }
};

}  // namespace

TEST(UiCtlProgressPiecesTest, SkinAndTeamColourPickTheStatFill) {
    struct Case {
        uint32_t skin, color, source;
    };
    const Case cases[] = {
        {0, 8, 0},  {6, 8, 6},  {7, 8, 8},           {8, 8, 9},
        {9, 8, 18},                                        // skin 9: no fill
        {5, 0, 10}, {5, 7, 17},                            // team health fills
        {1, 3, 18}, {9, 3, 18}, {7, 0, 18},                // a team colour off skin 5: none
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlProgressStatFillSource(c.skin, c.color), c.source) << c.skin << " " << c.color;
}

TEST(UiCtlProgressPiecesTest, FadesEaseBetweenTheirEnds) {
    EXPECT_EQ(UiCtlProgressSmoothstep(0.1f, 0), 1.0f);
    EXPECT_EQ(UiCtlProgressSmoothstep(0.3f, 0.3f), 0.0f);  // all of the fade left
    EXPECT_EQ(UiCtlProgressSmoothstep(0, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(UiCtlProgressSmoothstep(0.15f, 0.3f), 0.5f);
    EXPECT_EQ(UiCtlProgressColorFade(0xff000000, 0xffffffff, 0.5f), 0xff000000u);
    EXPECT_EQ(UiCtlProgressColorFade(0xff000000, 0xffffffff, 0), 0xffffffffu);
    EXPECT_EQ(UiCtlProgressColorFade(0xff000000, 0xff0000c8, 0.25f), 0xff000064u);  // half-way, rounded
}

TEST(UiCtlProgressPiecesTest, FillRunsBodyEndAndTailClippedToTheBar) {
    UiCtlProgressFillShape s{};
    // A 16-texel stat image (ends 5 and 4: the end swaps) on a bar 0..100 at half: the end
    // sits at round(0 + 101 * 0.5) - 1 = 50, one unit wide, the tail 11 units beyond.
    UiCtlProgressFillShapeOf(0, 100, 16, 5, 4, 50, 100, &s);
    ASSERT_EQ(s.quads, 3u);
    EXPECT_EQ(std::vector<float>(s.x, s.x + 4), (std::vector<float>{0, 50, 51, 62}));
    EXPECT_EQ(std::vector<float>(s.texel, s.texel + 4), (std::vector<float>{0, 4, 5, 16}));
    // Full: the body reaches the bar's edge; end and tail are cut away.
    UiCtlProgressFillShapeOf(0, 100, 16, 5, 4, 100, 100, &s);
    ASSERT_EQ(s.quads, 1u);
    EXPECT_EQ(s.x[1], 100.0f);
    EXPECT_EQ(s.texel[1], 4.0f);
    // Empty and negative alike: no body, only the tail from the bar's start.
    for (float value : {0.0f, -30.0f}) {
        UiCtlProgressFillShapeOf(0, 100, 16, 5, 4, value, 100, &s);
        ASSERT_EQ(s.quads, 1u) << value;
        EXPECT_EQ(s.x[0], 0.0f);
        EXPECT_EQ(s.x[1], 11.0f);
        EXPECT_EQ(s.texel[0], 5.0f);
    }
    // The action image (256 texels, ends 180 and 186) near the end: the tail is clipped with
    // its texels in step.
    UiCtlProgressFillShapeOf(0, 300, 256, 180, 186, 290, 300, &s);
    ASSERT_EQ(s.quads, 3u);
    EXPECT_EQ(s.x[3], 300.0f);
    EXPECT_FLOAT_EQ(s.texel[3], 186 + (300 - s.x[2]));
}

TEST(UiCtlProgressPiecesTest, ArrowsStayOffTheTextAndInsideTheBar) {
    struct Case {
        FrameRect rect;
        int32_t arrows;
        float textWidth;
        bool text;
        uint32_t drawn;
    };
    const Case cases[] = {
        {{0, 0, 200, 16}, 3, 40, true, 3},
        {{0, 0, 200, 16}, -3, 40, true, 3},
        {{0, 0, 200, 16}, 2, 0, false, 2},
        {{0, 0, 80, 16}, 5, 40, true, 0},    // no room beside the text: none rather than over it
        {{0, 0, 120, 16}, -6, 40, true, 2},  // only what fits outside the gap
        {{0, 0, 200, 8}, 2, 0, false, 0},    // arrows taller than the bar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrows) + " in " + std::to_string(c.rect.x1));
        FrameRect out[16];
        const uint32_t n = UiCtlProgressRateArrowRects(c.rect, c.arrows, 16, c.textWidth, c.text, out, 16);
        EXPECT_EQ(n, c.drawn);
        const float e = 10, centre = (c.rect.x0 + c.rect.x1) / 2;
        const float half = c.text ? c.textWidth / 2 + e : 1.5f * e;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_GE(out[i].x0, c.rect.x0);
            EXPECT_LE(out[i].x1, c.rect.x1);
            EXPECT_TRUE(out[i].x1 <= centre - half || out[i].x0 >= centre + half) << out[i].x0;
            EXPECT_EQ(out[i].x1 - out[i].x0, e);
        }
    }
}

TEST(UiCtlProgressPiecesTest, PulseSettlesFromOneToZeroWithoutOvershoot) {
    for (float dt : {0.001f, 0.016f, 0.1f, 0.5f, 2.0f}) {
        UiCtlProgressSpring s{1, 0, 0};
        float last = 1;
        for (float t = 0; t < 4; t += dt) {
            UiCtlProgressSpringStep(&s, 0.5f, dt);
            EXPECT_GE(s.value, 0.0f) << dt;
            EXPECT_LE(s.value, last) << dt;
            last = s.value;
        }
        EXPECT_LT(s.value, 0.01f) << dt;
    }
}

TEST_F(UiCtlProgressTest, StatBarWithoutAFillImageShowsThePlaceholder) {
    const FrameId bar = Bar(UiCtlProgressStatProc);
    Tick();
    EXPECT_TRUE(Placeholder(bar));  // skin 9 at first
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(1), nullptr);
    Tick();
    EXPECT_FALSE(Placeholder(bar));
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, Word(3), nullptr);  // a team colour off skin 5
    Tick();
    EXPECT_TRUE(Placeholder(bar));
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(5), nullptr);
    Tick();
    EXPECT_FALSE(Placeholder(bar));
    EXPECT_EQ(Stat(bar).source, FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + 3);
    EXPECT_FATAL(FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(10), nullptr),
                 "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_FATAL(FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, Word(9), nullptr), "colorId <= COLOR_IDS");
}

TEST_F(UiCtlProgressTest, SkinChangeMidFadeRestartsFromTheSkinShownLast) {
    const FrameId bar = Bar(UiCtlProgressStatProc);
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(1), nullptr);
    EXPECT_EQ(Stat(bar).fadeLeft, 0.0f);  // from no fill there is nothing to fade
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(2), nullptr);
    EXPECT_EQ(Stat(bar).previousSource, 1u);
    EXPECT_FLOAT_EQ(Stat(bar).fadeLeft, 0.2f);
    Tick(100);
    EXPECT_FLOAT_EQ(Stat(bar).fadeLeft, 0.1f);
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(3), nullptr);
    EXPECT_EQ(Stat(bar).previousSource, 2u);
    EXPECT_EQ(Stat(bar).source, 3u);
    EXPECT_FLOAT_EQ(Stat(bar).fadeLeft, 0.2f);
    Tick(100);
    EXPECT_EQ(Models(bar, 5).size(), 1u);  // the fading fill
    Tick(150);
    EXPECT_EQ(Stat(bar).fadeLeft, 0.0f);
    EXPECT_TRUE(Models(bar, 5).empty());
    // The faint style never fades.
    const FrameId faint = Bar(UiCtlProgressStatProc, UI_CTL_PROGRESS_STAT_STYLE_FAINT);
    FrameSendMsg(faint, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(1), nullptr);
    FrameSendMsg(faint, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(2), nullptr);
    EXPECT_EQ(Stat(faint).fadeLeft, 0.0f);
}

TEST_F(UiCtlProgressTest, StatBarHighlightTextAndArrows) {
    const FrameId bar = Bar(UiCtlProgressStatProc, 0, {200, 30});
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, Word(3), nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_HIGHLIGHT, Word(60), nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, Word(static_cast<uint32_t>(-2)), nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_TARGET, Word(1), nullptr);
    Tick();
    EXPECT_EQ(Stat(bar).arrows, -2);
    EXPECT_EQ(Models(bar, 8).size(), 2u);
    EXPECT_EQ(Stat(bar).overlay, 0x2u);
    ASSERT_FALSE(Models(bar, 5).empty());  // the highlighted stretch from 60 of 100
    EXPECT_GE(QuadOf(Models(bar, 5)[0]).rect.x0, 0.6f * 196 - 1);
    EXPECT_FALSE(Models(bar, 9).empty());
    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_TARGET, nullptr, nullptr);
    Tick();
    EXPECT_TRUE(Models(bar, 9).empty());
}

TEST_F(UiCtlProgressTest, ActionBarCrossFadesRealSkinsAndFlashes) {
    const FrameId bar = Bar(UiCtlProgressActionProc);
    UiCtlProgressActionState s{};
    ASSERT_TRUE(UiCtlProgressActionGetState(bar, &s));
    EXPECT_EQ(s.skin, UI_CTL_PROGRESS_ACTION_SKINS);
    Tick();
    EXPECT_TRUE(Placeholder(bar));  // skin 4: none
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, Word(0), nullptr);
    UiCtlProgressActionGetState(bar, &s);
    EXPECT_EQ(s.fadeLeft, 0.0f);  // from no skin: at once
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, Word(2), nullptr);
    UiCtlProgressActionGetState(bar, &s);
    EXPECT_EQ(s.previousSkin, 0u);
    EXPECT_FLOAT_EQ(s.fadeLeft, 0.3f);
    EXPECT_FATAL(FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, Word(5), nullptr),
                 "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH_1, nullptr, nullptr);
    Tick(100);
    UiCtlProgressActionGetState(bar, &s);
    EXPECT_EQ(s.flashState, 1u);
    EXPECT_FLOAT_EQ(s.flashAlpha, UiCtlProgressSmoothstep(0.1f, 0.2f));  // fading in
    EXPECT_FALSE(Models(bar, 9).empty());
    for (int i = 0; i < 12; ++i)
        Tick(100);
    UiCtlProgressActionGetState(bar, &s);
    EXPECT_EQ(s.flashState, 2u);
    EXPECT_EQ(s.fadeLeft, 0.0f);
    EXPECT_TRUE(Models(bar, 9).empty());
}

TEST_F(UiCtlProgressTest, PulseLightsUpAndSettles) {
    const FrameId bar = Bar(UiCtlProgressPulseProc);
    FrameSendMsg(bar, UI_CTL_PROGRESS_PULSE_MSG_PULSE, nullptr, nullptr);
    UiCtlProgressSpring s{};
    ASSERT_TRUE(UiCtlProgressPulseGetState(bar, &s));
    EXPECT_EQ(s.value, 1.0f);
    float last = 1;
    for (int i = 0; i < 120; ++i) {
        Tick();
        UiCtlProgressPulseGetState(bar, &s);
        EXPECT_LE(s.value, last);
        EXPECT_GE(s.value, 0.0f);
        last = s.value;
    }
    EXPECT_LT(last, 0.05f);
    EXPECT_EQ(Models(bar, 0).size(), 1u);
    EXPECT_EQ(Models(bar, 1).size(), 1u);
    EXPECT_FALSE(UiCtlProgressStatGetState(bar, nullptr));  // no stat bar
}

TEST_F(UiCtlProgressTest, MeterFadesItsColoursAndDrawsArrows) {
    const FrameId bar = Bar(UiCtlProgressMeterProc, 0, {200, 20});
    const uint32_t red = 0xffff0000;
    FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_FILL_COLOR, const_cast<uint32_t*>(&red), nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_ARROWS, Word(2), nullptr);
    Tick(600);
    ASSERT_FALSE(Models(bar, 4).empty());
    EXPECT_EQ(Models(bar, 6).size(), 2u);
    EXPECT_FATAL(FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_BORDER_COLOR, nullptr, nullptr), "borderColor");
    FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_ARROWS, Word(0), nullptr);
    Tick();
    EXPECT_TRUE(Models(bar, 6).empty());
}

}  // namespace UiCtlProgressTest_cpp
