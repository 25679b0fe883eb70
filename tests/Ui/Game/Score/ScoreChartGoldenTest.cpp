// The score chart's golden picture: two teams' curves of the team score over a graph's width
// of slices, with the grid and the time labels, seen on the OpenGL ES 3 device.
#include "../../UiGoldenFixture.h"

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliScore.h"
#include "Ui/Game/Score/ScoreChart.h"

namespace ScoreChartGoldenTest_cpp {

namespace {

class ScoreChartGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(ScoreChartGoldenTest, TheChartMatchesItsGolden) {
    const bool ownContext = PropGet(PROP_ID_CHAR) == nullptr;
    ScoreChartReset();
    // Columns 2 and 5: 360 slices, one team's score falling in steps with short peaks, the
    // other's rising slowly.
    constexpr uint32_t kSlices = 360;
    std::vector<uint32_t> values;
    for (uint32_t column = 0; column < 2; ++column)
        for (uint32_t s = 0; s < kSlices; ++s) {
            const uint32_t score = column ? 40 + s / 2 : 200 - (s / 40) * 20 + (s % 40 > 36 ? 50 : 0);
            values.insert(values.end(), {0, 0, score});
        }
    ASSERT_TRUE(ChCliScoreReplace(kSlices, 1u << 2 | 1u << 5, static_cast<uint32_t>(values.size()), values.data()));
    LoadForms();
    const FrameId ground = StartGround();
    Make(ground, ScoreChartProc, nullptr, 0, {4, 4}, {312, 232});
    Settle();
    Check("Ui/ScoreChart", SteadyPicture());
    FrameDestroy(FrameGetRelative(ground, FRAME_RELATION_CHILD_FIRST, 0));
    ChCliScoreReplace(0, 0, 0, nullptr);
    if (ownContext) {
        ChCliContextDestroy(PropGet(PROP_ID_CHAR));
        PropSet(PROP_ID_CHAR, nullptr);
    }
}

}  // namespace ScoreChartGoldenTest_cpp
