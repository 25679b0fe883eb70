// The posse roster's golden picture: the player's own character and two of the player's
// heroes in a mission outpost, the second hero selected, five empty places after them,
// seen on the OpenGL ES 3 device. The dolls' composites are the previews' stand-ins.
#include "PtCharGoldenFixture.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmPosseRoster.h"

namespace PtPosseRosterGoldenTest_cpp {

using PtPosseRosterGoldenTest = PtCharGoldenFixture;

TEST_F(PtPosseRosterGoldenTest, TheOwnCharacterAndTwoHeroesWithTheSecondSelectedMatchTheirGolden) {
    constexpr uint32_t kOwn = 40, kHeroes[2] = {43, 44};
    MsCliContextGet()->playerId = 77;
    g_chWorld.ownAppearance = 0x10;
    PlayChar("words 88 77 " + std::to_string(kOwn));
    // Heroes 5 and 6 of the player's, out as agents 43 and 44, in party 5.
    for (uint32_t i = 0; i < 2; ++i) {
        PlayChar("words 114 " + std::to_string(5 + i) + " 1");
        PlayChar("words 113 " + std::to_string(5 + i) + " " + std::to_string(kHeroes[i]) + " 0 0");
    }
    Play(465, "5");
    Play(458, "5 77 1");
    Play(449, "5 77 43 1 0");
    Play(449, "5 77 44 2 0");
    Play(466, "5");
    Play(433, "5 77");
    const FrameId ground = StartGround();
    const FrameId roster = Make(ground, GmPosseRosterProc, nullptr, 0, {10, 60}, {300, 100});
    FrameSendMsg(roster, POSSE_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{kHeroes[1]}), nullptr);
    uint32_t selected = 0;
    FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, kHeroes[1]);
    for (uint32_t agent : {kOwn, kHeroes[0], kHeroes[1]})
        EXPECT_NE(FrameGetChild(roster, CHILD_DOLL_AGENT_FIRST + static_cast<int32_t>(agent)), 0u) << agent;
    Settle();
    Check("Ui/PosseRoster", SteadyPicture());
    FrameDestroy(roster);
}

}  // namespace PtPosseRosterGoldenTest_cpp
