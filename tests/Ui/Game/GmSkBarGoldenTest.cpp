// The skill bar's golden picture on the OpenGL ES 3 device: the bar of a character in a game
// map as the view makes it, its skills from the character module's own records, slot 1
// recharging, slot 2 waiting for the server's answer to a use, slot 3 unusable here, and the
// tooltip of slot 0 under the bar.
#include "../UiGoldenFixture.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Char/CharMsg.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Event/EvtOs.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/UiIcon.h"
#include "Ui/UiInput.h"

namespace GmSkBarGoldenTest_cpp {

namespace {

constexpr uint32_t kGmSkBarGoldenAgent = 40;
constexpr uint32_t kGmSkBarGoldenMap = 11;

class GmSkBarGoldenTest : public UiGoldenFixture {
protected:
    // A character record in the test game server's syntax, taken by the character module.
    static void Play(const std::string& step) { ASSERT_TRUE(UiGoldenServe("words " + step, CharMsgDispatch)) << step; }
    // The tooltip the frame system shows for the hovered frame, once it stands.
    static FrameId ShownTip() {
        const FrameId tip = FrameGetChild(0, -1);
        return tip && FrameHasClass(tip, GmTipSkillProc) && FrameIsVisible(tip) ? tip : 0;
    }
};

}  // namespace

TEST_F(GmSkBarGoldenTest, ABarWithRechargingPendingAndUnusableSkillsAndATooltipMatchesItsGolden) {
    MsCliContextGet()->map = MISSION_MAP_GAME;
    MsCliContextGet()->mapId = kGmSkBarGoldenMap;
    // Agent 40's bar of four skills (217: agent, count and skills, count and copies, the
    // initial flag); 3412 recharges for an hour, 3413 is being used.
    Play("217 40 4 3411 3412 3413 345 0 0 0 0 4 0 0 0 0 0 0 0 0 1");
    Play("228 40 3412 0 3600");
    Play("227 40 3413 0");
    const FrameId ground = StartGround();
    const FrameId bar = Make(ground, GmSkBarProc, nullptr, SKILL_SLOT_STYLE_USE | SKILL_BAR_STYLE_BACKGROUND,
                             {12, 100}, {296, 37});
    FrameSendMsg(bar, GM_SKILL_BAR_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kGmSkBarGoldenAgent}), nullptr);
    // No map of the table makes a skill unusable: the slot's image is told as the slot tells it.
    const FrameId slot3 = FrameGetChild(bar, 3);
    ASSERT_NE(slot3, 0u);
    FrameSendMsg(FrameGetChild(slot3, GM_SKILL_SLOT_CHILD_IMAGE), GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE,
                 reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    Settle();
    // The pointer rests on slot 0 until its tooltip shows.
    FrameRect r{};
    FrameGetOuterRect(FrameGetChild(bar, 0), &r);
    const Coord2f screen = FrameGetScreenSize();
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, (r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y, 0, 0});
    for (int i = 0; i < 40 && !ShownTip(); ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(ShownTip(), 0u);
    Settle();
    Check("Ui/GmSkBar", SteadyPicture());
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, 0.99f, 0.99f, 0, 0});
    FrameDestroy(bar);
    ChCliSkillForget(kGmSkBarGoldenAgent);
    MsCliContextGet()->map = 2;
    MsCliContextGet()->mapId = MISSIONS;
    UiIconShutdown();
    UiInputShutdown();
}

}  // namespace GmSkBarGoldenTest_cpp
