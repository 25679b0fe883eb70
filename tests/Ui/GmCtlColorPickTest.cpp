// The colour picker: its grid, the swatches' growth while lit, and picking by mouse and by
// message; and the item image's slot art cells.
#include "UiTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Support/Fatal.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"

#include <cmath>
#include <vector>

namespace GmCtlColorPickTest_cpp {

namespace {

// The values serve only to tell the swatches apart. The array is a constant at file level because
// the picker is handed a pointer to it.
constexpr uint32_t kColors[8] = {9, 2, 3, 4, 5, 6, 7, 8};

// The columns are the count divided by the rows, rounded up, and the side is the smaller of width
// / columns and height / rows. Five swatches in four rows need two columns, so 90 x 120 gives
// min(45, 30) = 30. The cell is the lower left corner with y counted upwards, hence index 4 in the
// third row lies at y 30.
TEST(GmCtlColorPickGrid, RowsFillFromTheTopWithSquaresOfTheSmallerFit) {
    struct Case {
        Coord2f size;
        uint32_t count, rows;
        float side;
        uint32_t index;
        Coord2f cell;
    };
    const Case cases[] = {
        {{320, 40}, 8, 1, 40, 7, {280, 0}},    // one row, each W / 8
        {{320, 20}, 8, 1, 20, 3, {60, 0}},     // a lower area limits the side
        {{200, 100}, 8, 2, 50, 5, {50, 0}},    // second row under the first
        {{200, 100}, 8, 2, 50, 2, {100, 50}},  // first row at the top
        {{90, 120}, 5, 4, 30, 4, {0, 30}},     // two columns: the fifth starts the third row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(GmCtlColorSide(c.size, c.count, c.rows), c.side);
        const Coord2f cell = GmCtlColorCell(c.size, c.count, c.rows, c.index);
        EXPECT_FLOAT_EQ(cell.x, c.cell.x);
        EXPECT_FLOAT_EQ(cell.y, c.cell.y);
    }
}

TEST(GmCtlColorPickGrid, ALitSwatchGrowsAsACriticallyDampedSpringWithoutOvershoot) {
    // From rest the spring's way is 1 - (1 + w t) e^(-w t), w = 2 / 0.075 s.
    const float omega = 2 / GM_CTL_COLOR_SMOOTH_SECONDS, span = GM_CTL_COLOR_SCALE_LIT - GM_CTL_COLOR_SCALE_REST;
    float scale = GM_CTL_COLOR_SCALE_REST, velocity = 0, previous = scale;
    for (int frame = 1; frame <= 60; ++frame) {
        // The scale and the velocity are the spring's whole state and the caller keeps both
        // between frames; clearing the velocity would start the motion from rest again.
        GmCtlColorSmooth(GM_CTL_COLOR_SCALE_LIT, 1.0f / 60, &scale, &velocity);
        EXPECT_GE(scale, previous);
        EXPECT_LE(scale, GM_CTL_COLOR_SCALE_LIT);
        previous = scale;
        const float t = static_cast<float>(frame) / 60;
        const float way = 1 - (1 + omega * t) * std::exp(-omega * t);
        EXPECT_NEAR((scale - GM_CTL_COLOR_SCALE_REST) / span, way, 0.02f) << frame;
        if (frame == 12) {
            // After 12 frames t is 0.2 s, so w t is about 5.33 and the way is 1 - 6.33 * e^-5.33,
            // about 0.97.
            EXPECT_GE((scale - GM_CTL_COLOR_SCALE_REST) / span, 0.95f);  // a fifth of a second
        }
    }
    // And back at rest once it is no longer lit.
    for (int frame = 0; frame < 60; ++frame)
        GmCtlColorSmooth(GM_CTL_COLOR_SCALE_REST, 1.0f / 60, &scale, &velocity);
    EXPECT_NEAR(scale, GM_CTL_COLOR_SCALE_REST, 1e-4f);
}

class GmCtlColorPickTest : public UiFrameTest {
protected:
    FrameId Picker(uint32_t blankFirst = 0, uint32_t selection = GM_CTL_COLOR_NONE) {
        // Eight colours in two rows on 200 x 100 give four columns of 50-unit squares, and at the
        // origin screen and picker coordinates agree. The param is a local, so its address is good
        // only until this function returns.
        const GmCtlColorPickParam param{kColors, 0, blankFirst, 8, 2, selection};
        const FrameId picker = Make(GmCtlColorPickProc, &param, 0, {0, 0}, {200, 100});
        Tick();
        return picker;
    }
    static uintptr_t Selection(FrameId picker) {
        // The start value 99 is no swatch index, so a message left unanswered cannot pass for a
        // selection.
        uintptr_t index = 99;
        FrameSendMsg(picker, GM_CTL_COLOR_MSG_GET_SELECTION, nullptr, &index);
        return index;
    }
    static bool Checked(FrameId picker, int32_t i) {
        uintptr_t checked = 0;
        // The checked state is read from the swatch's own button, whose child code is its colour
        // index, so it can be compared with the selection the picker reports.
        FrameSendMsg(FrameGetChild(picker, i), CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    std::vector<uintptr_t> Picked(FrameId picker) {
        std::vector<uintptr_t> picked;
        for (const CtlNotice& n : Notices(picker))
            if (n.notifyId == GM_CTL_COLOR_NOTIFY_PICKED)
                picked.push_back(n.data);
        return picked;
    }
};

TEST_F(GmCtlColorPickTest, AClickedSwatchIsPickedCheckedAndReportedOnce) {
    const FrameId picker = Picker(0, 2);
    EXPECT_EQ(Selection(picker), 2u);
    EXPECT_TRUE(Checked(picker, 2));
    // Swatch 6 is the third of the second row: x 100..150, y 0..50 of the picker.
    Click(125, 25);
    Tick();
    EXPECT_EQ(Picked(picker), std::vector<uintptr_t>{6});
    EXPECT_EQ(Selection(picker), 6u);
    EXPECT_TRUE(Checked(picker, 6));
    EXPECT_FALSE(Checked(picker, 2));
    // Without this the click's notice for swatch 6 would still be in the list when the message's
    // notice is compared.
    m_notices.clear();
    // Selecting by message clicks the swatch too.
    FrameSendMsg(picker, GM_CTL_COLOR_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    EXPECT_EQ(Picked(picker), std::vector<uintptr_t>{1});
    EXPECT_EQ(Selection(picker), 1u);
    EXPECT_TRUE(Checked(picker, 1));
    EXPECT_FALSE(Checked(picker, 6));
    // Eight colours have the indices 0 to 7, so 8 is the first one refused.
    EXPECT_FATAL(FrameSendMsg(picker, GM_CTL_COLOR_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{8}), nullptr),
                 "colorIndex < m_colorCount");
}

TEST_F(GmCtlColorPickTest, NewColoursKeepTheCountAndCheckTheGivenSwatchOnly) {
    const FrameId picker = Picker(0, 0);
    const uint32_t others[8] = {2, 3, 4, 5, 6, 7, 8, 9};
    // The set holds only the colours and the index to check, without a count, so the array must
    // have as many entries as the picker was made with.
    const GmCtlColorSet set{others, 4};
    FrameSendMsg(picker, GM_CTL_COLOR_MSG_SET_COLORS, const_cast<GmCtlColorSet*>(&set), nullptr);
    EXPECT_EQ(Selection(picker), 4u);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Checked(picker, i), i == 4) << i;
    // Unlike a selection by message, a new set of colours changes the checked swatch without
    // reporting a pick.
    EXPECT_TRUE(Picked(picker).empty());
}

TEST_F(GmCtlColorPickTest, ASwatchDrawsItsFrameAndColourButABlankFirstSwatchOnlyItsFrame) {
    for (uint32_t blank : {0u, 1u}) {
        SCOPED_TRACE(blank);
        const FrameId picker = Picker(blank);
        const FrameId first = FrameGetChild(picker, 0), second = FrameGetChild(picker, 1);
        EXPECT_EQ(Models(first, 1).size(), 1u);
        // Layer 1 holds the frame and layer 0 the colour, so the blank style empties layer 0 of
        // the first swatch and leaves the second as it was.
        EXPECT_EQ(Models(first, 0).size(), blank ? 0u : 1u);
        EXPECT_EQ(Models(second, 0).size(), 1u);
        // At rest a swatch is drawn at 0.85 of its 50-unit square, about its centre.
        const Quad quad = QuadOf(Models(second, 1)[0]);
        // 50 * 0.85 is 42.5, and half of the remaining 7.5 leaves a margin of 3.75 on each side.
        EXPECT_NEAR(quad.rect.x1 - quad.rect.x0, 42.5f, 0.5f);
        EXPECT_NEAR(quad.rect.x0, 3.75f, 0.5f);
        FrameDestroy(picker);
    }
}

// For the background, BACKGROUND_2 wins over CELL_3. For the overlay, CELL_3 wins over DIM, and
// OVERLAY_1 gives cell 1 alone but cell 2 together with DIM.
TEST(GmCtlItemImageCells, EachStyleChoosesItsBackgroundAndOverlayCells) {
    struct Case {
        uint32_t styles, background, overlay;
    };
    const Case cases[] = {
        {0, 0, 0},
        {GM_CTL_ITEM_STYLE_CELL_3, 3, 3},
        {GM_CTL_ITEM_STYLE_CELL_3 | GM_CTL_ITEM_STYLE_BACKGROUND_2, 2, 3},
        {GM_CTL_ITEM_STYLE_DIM | GM_CTL_ITEM_STYLE_OVERLAY_1, 0, 2},
        {GM_CTL_ITEM_STYLE_OVERLAY_1, 0, 1},
        {GM_CTL_ITEM_STYLE_CELL_3 | GM_CTL_ITEM_STYLE_DIM, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmCtlItemBackgroundCell(c.styles), c.background) << c.styles;
        EXPECT_EQ(GmCtlItemOverlayCell(c.styles), c.overlay) << c.styles;
    }
}

}  // namespace

}  // namespace GmCtlColorPickTest_cpp
