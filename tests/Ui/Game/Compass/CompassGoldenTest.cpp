// The compass's hero commands on the OpenGL ES 3 device: the command buttons with hero 1's
// flag armed and the party flag placed (its icon on the disc), a ping half way through its
// first pulse, and a party member's drawing.
#include "../../UiGoldenFixture.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassInt.h"

namespace CompassGoldenTest_cpp {

namespace {

// The time the canvas clock reads. It moves only when the test adds to it, so the ping and the
// drawing are painted at the same age on every run.
uint32_t s_compassGoldenNow = 5000;

// Agent 1 is the only valid agent and stands at the origin, and no others are listed, so the disc
// holds just what the test puts there.
const CompassOps kCompassGoldenViews = {
    .viewAgent = [] { return 1u; },
    .viewMarker = [] { return 0u; },
    .agentValid = [](uint32_t agent) { return agent == 1; },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = [] { return 0u; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint = [](uint32_t) { return Coord2f{0, 0}; },
};

class CompassGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(CompassGoldenTest, TheCommandButtonsPingsAndDrawingsMatchTheirGolden) {
    // The views and the clock are in place before the compass is made, so its first layout and
    // paint already use them.
    CompassSetOps(&kCompassGoldenViews);
    CompassCanvasSetClock([] { return s_compassGoldenNow; });
    PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 1, false);
    // Two heroes in the map: the buttons of the party and heroes 1 and 2 are available.
    const uint32_t values[CHAR_HERO_VALUES] = {};
    // Heroes 1 and 2 are activated with 11 and 12. Hero 3 is left out, which is why button 3 is
    // expected to be unavailable below.
    for (uint32_t hero = 1; hero <= 2; ++hero) {
        HeroDataAdd(hero, 20, values, 0, 0, nullptr, nullptr, nullptr);
        HeroActivate(hero, 10 + hero, 0, 1);
    }
    // This is the party flag's place, which makes button 0 show its placed image.
    CharCliCompassPointSet({1500, -1200, 0, 0});
    CLogCapture log;
    const FrameId ground = StartGround();
    const FrameId compass = Make(ground, CompassProc, nullptr, 0, {60, 10}, {200, 220});
    Settle();
    CompassState state{};
    CompassGetState(compass, &state);
    ASSERT_NE(state.ai, nullptr);
    ASSERT_NE(state.canvas, nullptr);
    FrameSendMsg(compass, COMPASS_MSG_ARM_FLAG, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    CompassCanvasAddPing(state.canvas, {-2500, -1000}, COMPASS_PING_RED);
    std::vector<int32_t> knots;
    // Twelve x, y pairs: x runs from -20 to 13 in steps of 3, and y jumps about, as 8, 9, 12, 11
    // for the first four. The count passed on is 12 knots, not 24 numbers.
    for (int32_t i = 0; i < 12; ++i) {
        knots.push_back(-20 + 3 * i);
        knots.push_back(i % 4 < 2 ? 8 + i : 14 - i);
    }
    CharCliPostCompassDrawing(7, 1, 12, knots.data());
    // The clock moves only after the ping is added at 5000, so the picture shows it at an age of
    // 500.
    s_compassGoldenNow += 500;
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    // The first state was read before the flag was armed, so it is read again.
    CompassGetState(compass, &state);
    EXPECT_EQ(state.armedFlag, 1u);
    const CompassAIControlView& buttons = CompassAIControlGetView(state.ai);
    EXPECT_EQ(buttons.images[0], 0 + COMPASS_AI_IMAGE_PLACED);
    EXPECT_EQ(buttons.images[1], 1 + COMPASS_AI_IMAGE_ARMED);
    EXPECT_EQ(buttons.images[3], 3 + COMPASS_AI_IMAGE_UNAVAILABLE);
    Check("Ui/CompassCommands", picture);
    // An armed flag is a running drag, which is ended before its frame goes.
    FrameDragCancel();
    FrameDestroy(compass);
    // The point, the heroes, the preference and the hooks outlive the frame, so they are put back
    // for the tests that follow. The hooks go last, when no compass is left to call them.
    CharCliCompassPointSet(AGENT_INVALID_POSITION);
    HeroClearAll();
    PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 0, false);
    CompassCanvasSetClock(nullptr);
    CompassSetOps(nullptr);
}

}  // namespace CompassGoldenTest_cpp
