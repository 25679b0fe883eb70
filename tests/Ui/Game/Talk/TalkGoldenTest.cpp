// Golden pictures of the talking and mission windows on the OpenGL ES 3 device: the NPC
// dialogue with its text and three answers of different icons, and the mission status panel
// with the mission clock's line.
#include "../../UiGoldenFixture.h"

#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmNpc.h"

namespace TalkGoldenTest_cpp {

namespace {

class TalkGoldenTest : public UiGoldenFixture {
protected:
    static std::u16string Literal(const std::u16string& text) {
        return TextEncode(8, TEXT_PARAM_LIT1, text.c_str(), TEXT_PARAM_END);
    }
    // A mission record as the client decodes it, from its words in the test game server's syntax.
    static void PlayMission(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(MsCliDispatch(record.data()));
    }
};

}  // namespace

TEST_F(TalkGoldenTest, TheNpcDialogueWithThreeAnswers) {
    const FrameId ground = StartGround();
    const std::u16string text = Literal(u"Welcome, traveller. The pass is closed until the snow melts.");
    const CharUiNoticeShow notice{GM_NPC_KIND_CHARACTER, 0, text.c_str()};
    const FrameId dialog = Make(ground, GmNpcDialogProc, &notice, 0, {10, 10}, {280, 200});
    // A large icon (type 0), the accept and the decline icons of the small list.
    const std::u16string answers[] = {Literal(u"Tell me more"), Literal(u"I will help"), Literal(u"Not now")};
    const uint32_t types[] = {0, 26, 21};
    for (uint32_t i = 0; i < 3; ++i) {
        CharUiNpcRecord record{types[i], answers[i].c_str(), 10 + i, 0};
        FrameBroadcast(UI_MSG_CHAR_NPC_RECORD, &record, nullptr);
    }
    Settle();
    Check("Ui/GmNpc", SteadyPicture());
    FrameDestroy(dialog);
}

TEST_F(TalkGoldenTest, TheMissionStatusPanelWithTheMissionClock) {
    // The clock shows its limit less the time since it started: the test's clock stands still.
    TimeSetRealTime(133170048000000000ull, 1000);
    TimeUseContextClock();
    const bool ownSlot = PropGet(PROP_ID_MISSION) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_MISSION, MsCliCreate());
    const FrameId ground = StartGround();
    const FrameId panel = Make(ground, GmMissionStatusProc, nullptr, 0, {40, 20}, {240, 120});
    // Caption, flags, 4 s gone of a 12:38 limit.
    PlayMission(383, TextWords(Literal(u"Hold the gate"), 61) + " 0 4000 758000");
    // The time is set anew each quarter second and decodes after the caption: it is given
    // the ticks to come through before the picture is read.
    Settle();
    Settle();
    Check("Ui/GmMissionStatus", SteadyPicture());
    FrameDestroy(panel);
    if (ownSlot) {
        MsCliDestroy(PropGet(PROP_ID_MISSION));
        PropSet(PROP_ID_MISSION, nullptr);
    }
    TimeUseSystemClock();
}

}  // namespace TalkGoldenTest_cpp
