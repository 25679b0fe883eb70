// The observer HUD panel: the camera switch's start state and its requests.
#include "../../GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Observe/ObserveAuto.h"

namespace {

class ObserveAutoTest : public GmUiTest {
protected:
    static constexpr uint32_t kMap = 11;
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kMap, 2);
    }
    static bool Checked(FrameId button) { return CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED) != 0; }
};

TEST_F(ObserveAutoTest, TheCameraSwitchStartsCheckedOnlyWhenTheCameraCanFollowAndAsksForIt) {
    // The account's stored settings: both switches on (no change is marked for saving).
    PrefStoreFlag(OB_PREF_FLAG_AUTO_CAMERA, 1, false);
    PrefStoreFlag(OB_PREF_FLAG_HIDE_UI, 1, false);

    // Not observing: the camera cannot follow a game, the switch starts unchecked.
    EnterGame(kMap, MISSION_MAP_GAME);
    const FrameId panel = FrameCreate(View(), 0, GM_VIEW_CHILD_OBSERVE_AUTO, ObserveAutoProc, nullptr, nullptr);
    EXPECT_FALSE(Checked(FrameGetChild(panel, OB_AUTO_PANEL_CHILD_CAMERA)));
    EXPECT_TRUE(Checked(FrameGetChild(panel, OB_AUTO_PANEL_CHILD_HIDE_UI)));
    // Checking it tells the game server (32 with 1) and the view's camera (request 8 on).
    Sent();
    ViewCalls();
    CtlSendMsgArg(FrameGetChild(panel, OB_AUTO_PANEL_CHILD_CAMERA), CTL_BTN_MSG_SET_CHECKED, 1);
    FrameNotifyParent(FrameGetChild(panel, OB_AUTO_PANEL_CHILD_CAMERA), CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{32, 1}}));
    const std::vector<std::string> calls = ViewCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "cam request 8 1"), calls.end());
    FrameDestroy(panel);
    LeaveGame();

    // Observing: the game view makes the panel itself, the switch checked.
    EnterGame(kMap, MISSION_MAP_GAME, 1);
    const FrameId observing = ViewChild(GM_VIEW_CHILD_OBSERVE_AUTO);
    ASSERT_NE(observing, 0u);
    EXPECT_TRUE(Checked(FrameGetChild(observing, OB_AUTO_PANEL_CHILD_CAMERA)));
    Coord2f size{};
    FrameMeasure(&size, observing, Coord2f{400, 400});
    float insets[4];
    FrameGetInsets(observing, insets);
    EXPECT_EQ(size.x - insets[0] - insets[2], OB_AUTO_PANEL_WIDTH) << "130 wide inside the panel's frame";
}

}  // namespace
