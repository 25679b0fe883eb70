// The attributes window's factions page drawn on the OpenGL ES 3 device with the interface's
// own art and texts: every faction's row (icon, name, bar with points against the maximum,
// dividers between rows), faction 2's first.
#include "UiGoldenFixture.h"

#include "Char/Cli/ChCliApi.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliStat.h"
#include "Ui/Game/Attributes/AttribFactions.h"

namespace AttribGoldenTest_cpp {

namespace {

class AttribGoldenTest : public UiGoldenFixture {};

TEST_F(AttribGoldenTest, TheFactionsPageWithEveryRowMatchesItsGolden) {
    // Points with faction 0 earned: every row shows, each bar part full.
    uint32_t stats[CHAR_STATS] = {};
    const uint32_t points[][2] = {{1, 1200}, {2, 3000}, {3, 400}, {5, 2500}, {11, 5000}, {12, 9000}};
    for (const auto& p : points)
        stats[p[0]] = p[1];
    CharCliStatSetAll(stats);
    CharCliFactionCounterSet0(5000);
    CharCliFactionCounterSet1(5000);
    CharCliFactionCounterSet2(10000);
    CharCliFactionCounterSet3(5000);
    const FrameId ground = StartGround();
    Make(ground, AttribFactionsProc, nullptr, 0, {4, 4}, {300, 232});
    Settle();
    Check("Ui/AttribFactions", SteadyPicture());
    FrameShutdown();
    CharCliContextReset();
}

}  // namespace

}  // namespace AttribGoldenTest_cpp
