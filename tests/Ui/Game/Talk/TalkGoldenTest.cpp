// Golden pictures of the talking and mission windows on the OpenGL ES 3 device: the NPC
// dialogue with its text and three answers of different icons, the mission status panel
// with the mission clock's line, and an agent's speech window with its speaker's portrait.
#include "../../GmGoldenFixture.h"

#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmAgentDialogue.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmNpc.h"
#include "Ui/Services/UiFrameQueue.h"

namespace TalkGoldenTest_cpp {

namespace {

class TalkGoldenTest : public GmGoldenFixture {
protected:
    static std::u16string Literal(const std::u16string& text) {
        return TextEncode(8, TEXT_PARAM_LIT1, text.c_str(), TEXT_PARAM_END);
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
    const FrameId ground = StartGround();
    const FrameId panel = Make(ground, GmMissionStatusProc, nullptr, 0, {40, 20}, {240, 120});
    // Caption, flags, 4 s gone of a 12:38 limit.
    Serve("words 383" + TextWords(Literal(u"Hold the gate"), 61) + " 0 4000 758000");
    // The time is set anew each quarter second and decodes after the caption: it is given
    // the ticks to come through before the picture is read.
    Settle();
    Settle();
    Check("Ui/GmMissionStatus", SteadyPicture());
    FrameDestroy(panel);
    TimeUseSystemClock();
}

TEST_F(TalkGoldenTest, ASpeechWindowWithThePortraitOfItsSpeaker) {
    constexpr uint32_t kMap = 11, kSpeaker = 60;
    SetMap(kMap, 2);
    // Another player's character beside the own one, its composite of appearance 0x10 (agent
    // event 0), seen by the agent views.
    const FrameId ground =
        Enter(kMap, MISSION_MAP_GAME,
              OwnCharacter(40) + ";" + GmTestGame::PlayerCharacter(kSpeaker, 90, u"Tolkano", 300, 100) +
                  ";msg 158 0 60 16",
              true);
    const std::u16string name = Literal(u"Tolkano"), text = Literal(u"The gate opens at dawn. Be ready.");
    const CharUiNamedNotice notice{kSpeaker, name.c_str(), text.c_str(), 60000};
    const FrameId speech = Make(ground, GmAgentDialogueProc, &notice, 0, {30, 80}, {260, 80});
    ASSERT_NE(FrameGetChild(speech, GM_AGENT_DIALOGUE_CHILD_PORTRAIT), 0u);
    // Its queue makes it the shown entry: it fades in and stays its minute.
    FrameSendMsg(speech, UI_QUEUE_ITEM_MSG_ACTIVE, nullptr, nullptr);
    Settle();
    Check("Ui/GmAgentDialogue", SteadyPicture());
    FrameDestroy(speech);
}

}  // namespace TalkGoldenTest_cpp
