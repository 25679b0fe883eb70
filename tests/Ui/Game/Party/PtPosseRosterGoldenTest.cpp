// The posse roster's golden picture: the player's own character and two of the player's
// heroes in a mission outpost, the second hero selected, five empty places after them,
// seen on the OpenGL ES 3 device. The dolls' composites are the previews' stand-ins.
#include "../../GmGoldenFixture.h"
#include "../../UiChFake.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmPosseRoster.h"

namespace PtPosseRosterGoldenTest_cpp {

using PtPosseRosterGoldenTest = GmGoldenFixture;

TEST_F(PtPosseRosterGoldenTest, TheOwnCharacterAndTwoHeroesWithTheSecondSelectedMatchTheirGolden) {
    constexpr uint32_t kOutpost = 11, kOwn = 40, kHeroes[2] = {43, 44};
    // An outpost (kind 1) for parties of up to 8.
    SetMap(kOutpost, 1);
    SetMapWord(kOutpost, 7, 8);
    SetMapWord(kOutpost, 9, 8);
    g_chWorld.ownAppearance = 0x10;
    // Heroes 5 and 6 of the player's, out as agents 43 and 44, in party 5.
    const FrameId ground = Enter(kOutpost, MISSION_MAP_OUTPOST,
                                 "words 88 77 40;words 114 5 1;words 113 5 43 0 0;words 114 6 1;words 113 6 44 0 0;"
                                 "words 465 5;words 458 5 77 1;words 449 5 77 43 1 0;words 449 5 77 44 2 0;"
                                 "words 466 5;words 433 5 77");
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
