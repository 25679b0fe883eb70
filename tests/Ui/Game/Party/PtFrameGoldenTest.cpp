// The party window's golden picture: the leader of a party of two players in a mission
// outpost, with a hero of the leader's and a henchman, seen on the OpenGL ES 3 device.
#include "PtGoldenFixture.h"

#include "Ui/Game/Party/PtFrame.h"
#include "Ui/UiIcon.h"

namespace PtFrameGoldenTest_cpp {

using PtFrameGoldenTest = PtGoldenFixture;

TEST_F(PtFrameGoldenTest, TwoPlayersAHeroAndAHenchmanMatchTheirGolden) {
    MsCliContextGet()->playerId = 77;
    // Party 5: players 77 (leading) and 78, 77's hero 201 in slot 1, henchman 300.
    Play(465, "5");
    Play(458, "5 77 1");
    Play(458, "5 78 1");
    Play(449, "5 77 201 1 0");
    Play(446, "5 300");
    Play(466, "5");
    Play(433, "5 77");
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, PtFrameProc, nullptr, 0x20, {10, 10}, {220, 300});
    PtResizeWindow(window);
    Settle();
    Check("Ui/PartyWindow", SteadyPicture());
    FrameDestroy(window);
    UiIconShutdown();  // the icons the rows drew hold their files
}

}  // namespace PtFrameGoldenTest_cpp
