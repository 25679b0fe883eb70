// The party window's golden picture: the leader of a party of two players in a mission
// outpost, with a hero of the leader's and a henchman, seen on the OpenGL ES 3 device.
#include "../../UiGoldenFixture.h"

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/UiIcon.h"

namespace PtFrameGoldenTest_cpp {

namespace {

constexpr uint32_t kPtFrameGoldenMap = 11;
ConstMissionRec s_ptFrameGoldenMap{};

class PtFrameGoldenTest : public UiGoldenFixture {
protected:
    // A party record as the client decodes it, from its words in the test game server's syntax.
    static void Play(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        if (!record.empty())
            PyCliMsgDispatch(record.data(), nullptr);
    }
};

}  // namespace

TEST_F(PtFrameGoldenTest, TwoPlayersAHeroAndAHenchmanMatchTheirGolden) {
    const bool ownSlot = PropGet(PROP_ID_PARTY) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_PARTY, PyCliContextCreate());
    // A mission outpost (kind 1) for parties of up to 8.
    s_ptFrameGoldenMap = {};
    s_ptFrameGoldenMap.word[3] = 1;
    s_ptFrameGoldenMap.word[7] = 8;
    s_ptFrameGoldenMap.word[9] = 8;
    MsCliOps ops = *MsCliGetOps();
    ops.mapRecord = [](uint32_t mapId) -> const ConstMissionRec* {
        return mapId == kPtFrameGoldenMap ? &s_ptFrameGoldenMap : nullptr;
    };
    MsCliSetOps(&ops);
    MsCliContextGet()->map = MISSION_MAP_OUTPOST;
    MsCliContextGet()->mapId = kPtFrameGoldenMap;
    MsCliContextGet()->playerId = 77;
    GmContextCreate();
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
    PartyCliReset();
    GmContextDestroy();
    MsCliContextGet()->playerId = 0;
    MsCliContextGet()->map = 2;
    MsCliContextGet()->mapId = MISSIONS;
    MsCliSetOps(nullptr);
    if (ownSlot) {
        PyCliContextDestroy(PropGet(PROP_ID_PARTY));
        PropSet(PROP_ID_PARTY, nullptr);
    }
}

}  // namespace PtFrameGoldenTest_cpp
