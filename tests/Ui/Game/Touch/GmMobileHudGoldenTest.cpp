// The touch HUD on the OpenGL ES 3 device: its action cluster alone (the skill slots round
// the middle, the weapon bar's four quarters along the bottom with the first two sets
// holding items and the second active, the weapon-set tap target and the three action
// buttons), and the whole HUD as the game view lays it out.
#include "../Weapon/GmWeaponGolden.h"

#include <string>

#include "../../GmGoldenFixture.h"
#include "Download/FeatureToggle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Touch/GmMobileHud.h"
#include "Ui/UiGame.h"
#include "Ui/UiIcon.h"

namespace GmMobileHudGoldenTest_cpp {

namespace {

class GmMobileHudGoldenTest : public GmWeaponGoldenFixture {};

}  // namespace

TEST_F(GmMobileHudGoldenTest, TheActionClusterWithTwoArmedSetsMatchesItsGolden) {
    const FrameId ground = StartGround();
    const GmMobileActionClusterParam param{0, 0x4000};
    const FrameId cluster = Make(ground, GmMobileActionClusterProc, &param, 0, {25, 8}, {270, 225});
    // The weapon slots' scale animation runs out.
    for (int i = 0; i < 4; ++i)
        Tick();
    Settle();
    Check("Ui/GmMobileCluster", SteadyPicture());
    FrameDestroy(cluster);
}

// The whole touch HUD as the real game view makes and lays it out on a game map with the
// mobile HUD switched on, the own character entered: the level bar with health and energy
// under it along the top, the action cluster at the right (skill slots, the weapon-set tap
// target, the weapon bar's quarters along its foot, the action buttons), the compass at the
// lower left. The view's neighbours with effects of their own (camera, walking, sounds,
// chat) are left out, and its loop draws an empty world.
class GmMobileHudViewGoldenTest : public GmGoldenFixture {
protected:
    void SetUp() override {
        GmGoldenFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Of the view's neighbours only what it sets up and takes down with itself: the agent
        // texts and the skill slots' overlay images.
        GmViewOps ops{};
        ops.agentTextShutdown = AgentTextShutdown;
        ops.iconCacheReset = UiIconCreateOverlays;
        ops.iconCachesRelease = UiIconShutdown;
        StartGameView([](uint32_t feature) { return feature == FEATURE_TOGGLE_MOBILE_HUD; }, ops);
    }
};

TEST_F(GmMobileHudViewGoldenTest, TheTouchHudOfAGameMapMatchesItsGolden) {
    const FrameId game = EnterGameView(11, OwnCharacter(40));
    ASSERT_TRUE(GmViewIsMobileHud());
    ASSERT_NE(FrameGetChild(FrameGetChild(game, CONTROL_GAME_VIEW), GM_VIEW_CHILD_MOBILE_ACTIONS), 0u);
    for (int i = 0; i < 6; ++i)
        Tick();
    Settle();
    Check("Ui/GmMobileHud", SteadyPicture());
    // The touch mode goes with the view: dialogs of a later view are the desktop's.
    FrameDestroy(FrameGetChild(game, CONTROL_GAME_VIEW));
    EXPECT_FALSE(GmViewIsMobileHud());
}

}  // namespace GmMobileHudGoldenTest_cpp
