/*
 * Checks how the view frustum of the current camera is turned into rows and columns of a grid.
 * Each test sets the projection and view transforms through Camera, then calls
 * GrCullFrustumToGrid, which takes no camera argument and so depends on those transforms. Its
 * results are half-open: a span or bound runs from its first cell up to, but not including, its
 * end.
 */
#include "Engine/Gr/GrCull.h"

#include "Engine/Gr/GrTrans.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"

#include <numbers>
#include <vector>

namespace GrCullTest_cpp {

namespace {

class GrCullTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        // Transforms are shared state, so they are reset here and again in TearDown to keep one
        // test's camera out of the next.
        IGrTransReset();
        Create();
    }
    void TearDown() override {
        IGrTransReset();
        GrDevTest::TearDown();
    }
    // A camera at eye looking at target; the far rectangle of a 90 degree square view at far.
    static void Camera(const float eye[3], const float target[3], const float up[3], float far) {
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, far, 1,
                              GR_PERSPECTIVE_HORIZONTAL);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    }
};

TEST_F(GrCullTest, TopDownCameraGivesEqualSpansAndEmptyRowsOutside) {
    // Far rectangle x, y in [-100, 100] at z = 0; cells of 30.
    const float eye[3] = {0, 0, 100}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    Camera(eye, target, up, 100);
    const Coord2f step = {30, 30};
    const GrGridRange range = {-6, 7};
    // Filled with 99 so that a row left unwritten would show; rows outside the footprint must come
    // back as {0, 0}.
    std::vector<GrGridSpan> spans(13, GrGridSpan{99, 99});
    GrGridBounds bounds;
    GrCullFrustumToGrid(&step, &range, spans.data(), &bounds);
    // The edge lies 100 / 30 = 3.33 cells from the centre: rounded down to -4 on the low side and
    // up to 4 on the high side.
    EXPECT_EQ(bounds.firstColumn, -4);
    EXPECT_EQ(bounds.firstRow, -4);
    EXPECT_EQ(bounds.endColumn, 4);
    EXPECT_EQ(bounds.endRow, 4);
    for (int32_t row = range.min; row < range.max; ++row) {
        const GrGridSpan& s = spans[row - range.min];
        bool inside = row >= -4 && row < 4;
        EXPECT_EQ(s.first, inside ? -4 : 0) << row;
        EXPECT_EQ(s.end, inside ? 4 : 0) << row;
    }
}

TEST_F(GrCullTest, TiltedCameraNarrowsTowardsTheEye) {
    // Looking north and down from the south: the footprint widens with distance.
    const float eye[3] = {0, -50, 60}, target[3] = {0, 50, 0}, up[3] = {0, 0, 1};
    Camera(eye, target, up, 150);
    const Coord2f step = {10, 10};
    GrGridBounds bounds;
    const GrGridRange none = {0, 0};
    // With an empty row range the span pointer may be null. This call asks for the bounds alone,
    // whose rows then size the span array for the second call.
    GrCullFrustumToGrid(&step, &none, nullptr, &bounds);
    const GrGridRange range = {bounds.firstRow, bounds.endRow};
    std::vector<GrGridSpan> spans(range.max - range.min);
    GrCullFrustumToGrid(&step, &range, spans.data(), nullptr);
    int32_t nearWidth = spans.front().end - spans.front().first;
    int32_t farWidth = spans[spans.size() / 2].end - spans[spans.size() / 2].first;
    EXPECT_GT(farWidth, nearWidth);
    for (const GrGridSpan& s : spans) {
        EXPECT_GE(s.first, bounds.firstColumn);
        EXPECT_LE(s.end, bounds.endColumn);
        EXPECT_LT(s.first, s.end);
    }
}

TEST_F(GrCullTest, ArgumentChecks) {
    const float eye[3] = {0, 0, 100}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    Camera(eye, target, up, 100);
    const Coord2f step = {30, 30}, flat = {30, 0};
    const GrGridRange range = {0, 3}, empty = {2, 2};
    GrGridBounds bounds;
    // Null spans are refused here because the range holds three rows.
    EXPECT_FATAL(GrCullFrustumToGrid(&step, &range, nullptr, &bounds),
                 "horzLineData || (horzLineRange.min == horzLineRange.max)");
    EXPECT_FATAL(GrCullFrustumToGrid(&step, &empty, nullptr, nullptr), "horzLineData || overallBounds");
    EXPECT_FATAL(GrCullFrustumToGrid(&flat, &empty, nullptr, &bounds), "gridStep.y > 0");
}

}  // namespace

}  // namespace GrCullTest_cpp
