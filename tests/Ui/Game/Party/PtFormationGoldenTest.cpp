// The formation panel's golden picture: the leader of a party of two in a mission outpost
// with an invitation received, seen on the OpenGL ES 3 device.
#include "../../UiGoldenFixture.h"

#include <sstream>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Party/PtFormation.h"

namespace PtFormationGoldenTest_cpp {

namespace {

constexpr uint32_t kPtFormationGoldenMap = 11;
ConstMissionRec s_map{};

class PtFormationGoldenTest : public UiGoldenFixture {
protected:
    // A party record as the client decodes it, from its words in the test game server's syntax.
    static void Play(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        if (!record.empty())
            PyCliMsgDispatch(record.data(), nullptr);
    }
};

}  // namespace

TEST_F(PtFormationGoldenTest, ThePanelMatchesItsGolden) {
    const bool ownSlot = PropGet(PROP_ID_PARTY) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_PARTY, PyCliContextCreate());
    // A mission outpost (kind 1) for parties of up to 8.
    s_map = {};
    s_map.word[3] = 1;
    s_map.word[7] = 8;
    s_map.word[9] = 8;
    MsCliOps ops = *MsCliGetOps();
    ops.mapRecord = [](uint32_t mapId) -> const ConstMissionRec* { return mapId == kPtFormationGoldenMap ? &s_map : nullptr; };
    MsCliSetOps(&ops);
    MsCliContextGet()->map = MISSION_MAP_OUTPOST;
    MsCliContextGet()->mapId = kPtFormationGoldenMap;
    GmContextCreate();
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
    PartyCliReset();
    GmContextDestroy();
    MsCliContextGet()->map = 2;
    MsCliContextGet()->mapId = MISSIONS;
    MsCliSetOps(nullptr);
    if (ownSlot) {
        PyCliContextDestroy(PropGet(PROP_ID_PARTY));
        PropSet(PROP_ID_PARTY, nullptr);
    }
}

}  // namespace PtFormationGoldenTest_cpp
