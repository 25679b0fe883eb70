// The game-styled controls: insets by control and state, the art and check images chosen
// by state, the measured minimum widths and the metrics the standard controls ask for.
#include "UiTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"

namespace UiCtlStdTests_cpp {

namespace {

using UiCtlStdTest = UiFrameTest;

}  // namespace

// Each row builds a fresh frame, so neither class flags nor a checked state carry over from the
// row before. Lighting a skinned button shifts its insets without changing their sums: {10, 11,
// 10, 9} becomes {11, 10, 9, 10}, where sides 0 and 2 still add up to 20, and so do sides 1 and 3.
// The check skin keeps its sums of 14 and 11 in the same way.
TEST_F(UiCtlStdTest, InsetsByControlAndState) {
    const struct {
        const char* name;
        FrameProc proc;
        uint32_t styles, classFlags;
        bool checked;
        float insets[4];
    } cases[] = {
        {"plain button", UiCtlBtnProc, 0, 0, false, {0, 0, 0, 0}},
        {"skinned button", UiCtlBtnProc, UI_BTN_STYLE_SKINNED, 0, false, {10, 11, 10, 9}},
        {"lit skinned button", UiCtlBtnProc, UI_BTN_STYLE_SKINNED | CTL_BTN_STYLE_CHECK, 0, true, {11, 10, 9, 10}},
        {"check skin", UiCtlBtnProc, UI_BTN_STYLE_SKINNED, UI_BTN_CLASS_CHECK_SKIN, false, {6, 5, 8, 6}},
        {"lit check skin", UiCtlBtnProc, UI_BTN_STYLE_SKINNED | CTL_BTN_STYLE_CHECK, UI_BTN_CLASS_CHECK_SKIN, true,
         {6, 4, 8, 7}},
        {"drop list", UiCtlDropListProc, 0, 0, false, {14, 9, 36, 11}},
        {"text box", UiCtlTextBoxProc, 0, 0, false, {12, 8, 12, 8}},
    };
    for (const auto& c : cases) {
        FrameId id = Make(c.proc, nullptr, c.styles, {10, 10}, {120, 30});
        if (c.classFlags)
            FrameSetClassFlags(id, c.proc, c.classFlags, 0);
        // The rows that send this also carry CTL_BTN_STYLE_CHECK among their creation styles.
        if (c.checked)
            CtlSendMsg85Arg(id, 1);
        // No row expects -1, so a side that FrameGetInsets leaves unwritten fails. Starting from 0
        // would let the plain button pass by accident.
        float insets[4] = {-1, -1, -1, -1};
        FrameGetInsets(id, insets);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], c.insets[i]) << c.name << " side " << i;
        FrameDestroy(id);
    }
}

// The eight rows are all the combinations of the three flags. While enabled, the image is pushed
// plus twice checked, so pushed and checked gives 1 + 2 = 3. While disabled, pushed no longer
// matters, and checked gives 4 where unchecked gives 5.
TEST_F(UiCtlStdTest, CheckImagesByState) {
    const struct {
        bool enabled, pushed, checked;
        uint32_t image;
    } cases[] = {
        {true, false, false, 0}, {true, true, false, 1},  {true, false, true, 2},
        {true, true, true, 3},   {false, false, true, 4}, {false, true, true, 4},
        {false, false, false, 5}, {false, true, false, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlBtnCheckImage(c.enabled, c.pushed, c.checked), c.image)
            << c.enabled << c.pushed << c.checked;
}

// Disabled wins over lit: the check skin gives 134708 when enabled and lit, but 134707 when
// disabled and lit. Likewise the ART_B style has 382137 lit, 382135 unlit and 134703 disabled.
// Only the listed combinations are pinned; ART_A is tried lit and ART_A2 unlit.
TEST_F(UiCtlStdTest, ArtByStylesAndState) {
    const struct {
        uint32_t styles, classFlags;
        bool enabled, lit;
        uint32_t art;
    } cases[] = {
        {0, UI_BTN_CLASS_CHECK_SKIN, true, false, 134709}, {0, UI_BTN_CLASS_CHECK_SKIN, true, true, 134708},
        {0, UI_BTN_CLASS_CHECK_SKIN, false, true, 134707}, {UI_BTN_STYLE_ART_A, 0, true, true, 195338},
        {UI_BTN_STYLE_ART_A2, 0, true, false, 134702},     {UI_BTN_STYLE_ART_B, 0, true, true, 382137},
        {UI_BTN_STYLE_ART_B, 0, true, false, 382135},      {UI_BTN_STYLE_ART_B, 0, false, false, 134703},
        {0, 0, true, true, 134704},                        {0, 0, true, false, 134705},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlBtnArt(c.styles, c.classFlags, c.enabled, c.lit), c.art) << c.styles << " " << c.classFlags;
    // An open drop list keeps the open art when disabled.
    EXPECT_EQ(UiCtlDropListArt(true, false), 134715u);
    EXPECT_EQ(UiCtlDropListArt(true, true), 134715u);
    // When the list is closed the second argument does matter: enabled gives 134713, disabled
    // 300838.
    EXPECT_EQ(UiCtlDropListArt(false, true), 134713u);
    EXPECT_EQ(UiCtlDropListArt(false, false), 300838u);
}

// The width flags act as a floor, not as a fixed width. "Ok" measures below 100 by itself and is
// raised to exactly 100 or 120, while the long text keeps its own larger width although the 100
// flag is set.
TEST_F(UiCtlStdTest, ClassFlagsRaiseTheMeasuredWidth) {
    const struct {
        uint32_t classFlags;
        const char16_t* text;
        // Equal bounds pin an exact width. The unflagged and the long text get ranges, since their
        // widths come from measuring the text.
        float minWidth, maxWidth;
    } cases[] = {
        {UI_BTN_CLASS_WIDTH_120, u"Ok", 120, 120},
        {UI_BTN_CLASS_WIDTH_100, u"Ok", 100, 100},
        {0, u"Ok", 1, 99},
        {UI_BTN_CLASS_WIDTH_100, u"A text much wider than one hundred units", 101, 1000},
    };
    for (const auto& c : cases) {
        // The frame is only 20 units wide, so a preferred size that merely repeated the frame's
        // size would fail the rows that expect 100 or more.
        FrameId id = Make(UiCtlBtnProc, nullptr, 0, {10, 10}, {20, 20});
        FrameSetClassFlags(id, UiCtlBtnProc, c.classFlags, 0);
        CtlBtnSetText(id, c.text);
        Coord2f size{};
        FrameGetPreferredSize(&size, id);
        EXPECT_GE(size.x, c.minWidth) << c.classFlags;
        EXPECT_LE(size.x, c.maxWidth) << c.classFlags;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlStdTest, MetricsTheStandardControlsAskFor) {
    FrameId slider = Make(UiCtlSliderProc, nullptr, 0, {10, 10}, {100, 32});
    CtlSliderMetrics slide{};
    // The slider takes its metrics record as the first of the two message pointers. The scroll
    // bar, list and view below take theirs as the second, so the two forms can't be swapped.
    FrameSendMsg(slider, CTL_SLIDER_MSG_GET_METRICS, &slide, nullptr);
    EXPECT_EQ(slide.trackThickness, 16);
    EXPECT_EQ(slide.thumbHeight, 32);

    FrameId bar = Make(UiCtlScrollProc, nullptr, 0, {10, 50}, {16, 100});
    CtlScrollMetrics scroll{};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_METRICS, nullptr, &scroll);
    EXPECT_EQ(scroll.thickness, 16);
    EXPECT_EQ(scroll.buttonLength, 16);

    FrameId list = Make(UiCtlListProc, nullptr, 0, {40, 50}, {100, 100});
    CtlListMetrics metrics{};
    FrameSendMsg(list, CTL_LIST_MSG_GET_METRICS, nullptr, &metrics);
    // The list names the class for its scroll bars inside its metrics, whereas the view answers
    // the same question with a message of its own.
    EXPECT_EQ(metrics.scrollClass, UiCtlScrollProc);
    EXPECT_EQ(metrics.leftBorder, 4);

    FrameId view = Make(UiCtlViewProc, nullptr, 0, {200, 50}, {100, 100});
    // Starting from null makes an unanswered message fail the comparison.
    FrameProc viewBars = nullptr;
    FrameSendMsg(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &viewBars);
    EXPECT_EQ(viewBars, UiCtlScrollProc);

    FrameId drop = Make(UiCtlDropListProc, nullptr, 0, {300, 50}, {100, 24});
    CtlDropListAddItem(drop, TextEncodeId(5), 1);
    CtlSendMsg93(drop);
    // The list child is looked up only once the drop list is known to be open, so a failure to
    // open is reported here and not as a wrong item class.
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(drop, CTL_DROPLIST_CHILD_LIST), UiCtlDropListItemProc));
}

TEST_F(UiCtlStdTest, TheDropListsHoverGlowStaysInsideItsBox) {
    FrameId drop = Make(UiCtlDropListProc, nullptr, 0, {100, 100}, {120, 28});
    Tick();
    // This is the middle of the frame: 100 + 120 / 2 = 160 and 100 + 28 / 2 = 114.
    Move(160, 114);
    ASSERT_TRUE(FrameIsHovered(drop));
    // Another tick runs after the hover is confirmed, so the models are read with the glow in
    // place.
    Tick();
    const std::vector<HGrModel>& models = Models(drop, 0);
    ASSERT_EQ(models.size(), 2u);  // the box, then the glow
    const FrameRect box = QuadOf(models[0]).rect, glow = QuadOf(models[1]).rect;
    // The glow lies 3 units inside each side. All four sides are compared because a glow that was
    // only shifted, or too large, could still match on some of them.
    EXPECT_NEAR(glow.x0, box.x0 + 3, 0.5);
    EXPECT_NEAR(glow.y0, box.y0 + 3, 0.5);
    EXPECT_NEAR(glow.x1, box.x1 - 3, 0.5);
    EXPECT_NEAR(glow.y1, box.y1 - 3, 0.5);
}

}  // namespace UiCtlStdTests_cpp
