// The formation panel's golden picture: the leader of a party of two in a mission outpost
// with an invitation received, seen on the OpenGL ES 3 device.
#include "PtGoldenFixture.h"

#include <sstream>
#include <vector>
#include "GamePeer/GamePeer.h"
#include "Ui/Game/Party/PtFormation.h"

namespace PtFormationGoldenTest_cpp {

using PtFormationGoldenTest = PtGoldenFixture;

TEST_F(PtFormationGoldenTest, ThePanelMatchesItsGolden) {
    Play(465, "5");
    Play(458, "5 77 1");
    Play(458, "5 78 1");
    Play(466, "5");
    Play(433, "5 1");
    Play(465, "8");
    Play(458, "8 80 1");
    Play(466, "8");
    Play(452, "8");
    const FrameId ground = StartGround();
    Make(ground, PtFormationProc, nullptr, 0x380, {10, 10}, {220, 280});
    Settle();
    Check("Ui/PartyFormation", SteadyPicture());
    FrameDestroy(FrameGetRelative(ground, FRAME_RELATION_CHILD_FIRST, 0));
}

}  // namespace PtFormationGoldenTest_cpp
