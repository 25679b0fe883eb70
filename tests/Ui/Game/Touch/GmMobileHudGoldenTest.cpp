// The touch HUD's action cluster on the OpenGL ES 3 device: the skill slots round the
// middle, the weapon bar's four quarters along the bottom with the first two sets holding
// items and the second active, the weapon-set tap target and the three action buttons.
#include "../Weapon/GmWeaponGolden.h"

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Touch/GmMobileHud.h"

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

}  // namespace GmMobileHudGoldenTest_cpp
