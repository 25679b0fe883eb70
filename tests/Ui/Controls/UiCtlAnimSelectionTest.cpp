// The animated selection frame: the scroll of its pattern, the band's shape and its scale.
#include "../UiTest.h"

#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlAnimSelection.h"

namespace UiCtlAnimSelectionTest_cpp {

namespace {

class UiCtlAnimSelectionTest : public UiFrameTest {};

TEST_F(UiCtlAnimSelectionTest, ThePhaseAdvancesByTheElapsedTimeModuloOne) {
    struct Case {
        uint32_t styles;
        uint32_t steps[3];  // frame ticks in ms (each fires the timer once)
        float phase;
    };
    const Case cases[] = {
        {0, {500, 500, 0}, 0.5f},                             // 0.5 per second
        {0, {20, 20, 20}, 0.03f},                             // ordinary ticks
        {0, {500, 7300, 0}, 0.9f},                            // a long pause: 3.9 turns
        {UI_ANIM_SELECTION_STYLE_THIN, {1000, 2000, 250}, 0.65f},  // the thin look turns at 0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        const FrameId frame = Make(UiCtlAnimSelectionProc, nullptr, c.styles, {0, 0}, {40, 40});
        EXPECT_EQ(UiCtlAnimSelectionGetPhase(frame), 0.0f);
        Tick(0);  // the timer is set to the first tick after creation
        for (uint32_t step : c.steps)
            if (step)
                Tick(step);
        EXPECT_NEAR(UiCtlAnimSelectionGetPhase(frame), c.phase, 1e-5f);
        // The texture of both bands is shifted back by the phase.
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(IGrModelFromHandle(UiCtlAnimSelectionGetModel(frame)), &count, &slots);
        ASSERT_GE(count, 1u);
        EXPECT_NEAR(slots[0].m[0][3], -c.phase, 1e-5f);
        FrameDestroy(frame);
    }
}

TEST_F(UiCtlAnimSelectionTest, TheBandRunsInsideTheFrameAtAFractionOfItsSizeInEitherLook) {
    struct Case {
        uint32_t styles;
        Coord2f size;
        Coord2f inner;  // the band's inner corner in frame units
    };
    const Case cases[] = {
        {0, {77, 77}, {10, 10}},
        {0, {154, 77}, {20, 10}},  // wider frame, wider band
        {UI_ANIM_SELECTION_STYLE_THIN, {154, 77}, {8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x);
        const FrameId frame = Make(UiCtlAnimSelectionProc, nullptr, c.styles, {0, 0}, c.size);
        Tick();
        ASSERT_EQ(Models(frame, UI_ANIM_SELECTION_LAYER).size(), 1u);
        const HGrModel model = Models(frame, UI_ANIM_SELECTION_LAYER)[0];
        EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(model)), 2u);
        const GrMatrix& world = *IGrModelGetWorldMatrix(IGrModelFromHandle(model), 0);
        const float thickness =
            c.styles ? UI_ANIM_SELECTION_THICKNESS_THIN : UI_ANIM_SELECTION_THICKNESS;
        FrModelVertex band[10];
        UiCtlAnimSelectionBand(thickness, 0, 0.5f, band);
        EXPECT_NEAR(world.m[0][0] * band[5].x, c.inner.x, 1e-3f);
        EXPECT_NEAR(world.m[1][1] * band[5].y, c.inner.y, 1e-3f);
        EXPECT_NEAR(world.m[0][0] * band[2].x, c.size.x, 1e-3f);
        FrameDestroy(frame);
    }
}

TEST(UiCtlAnimSelectionBand, TheTextureGoesOnceAroundFromCornerToCorner) {
    FrModelVertex band[10];
    UiCtlAnimSelectionBand(0.25f, 0.5f, 1, band);
    const float u[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(band[i].u, u[i]);
        EXPECT_EQ(band[5 + i].u, u[i]);
        EXPECT_EQ(band[i].v, 0.5f);
        EXPECT_EQ(band[5 + i].v, 1.0f);
    }
    // The outer ring is the unit square, the inner one a quarter in, both closed.
    EXPECT_EQ(band[2].x, 1.0f);
    EXPECT_EQ(band[2].y, 1.0f);
    EXPECT_EQ(band[7].x, 0.75f);
    EXPECT_EQ(band[7].y, 0.75f);
    EXPECT_EQ(band[4].x, band[0].x);
    EXPECT_EQ(band[9].y, band[5].y);
}

}  // namespace

}  // namespace UiCtlAnimSelectionTest_cpp
