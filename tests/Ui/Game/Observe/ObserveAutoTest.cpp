// The observer HUD panel: the camera switch's start state and its requests.
#include "../../GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrCursor.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Observe/ObserveAuto.h"

namespace ObserveAutoTest_cpp {

namespace {

class ObserveAutoTest : public GmUiTest {
protected:
    static constexpr uint32_t kMap = 11;
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kMap, 2);
        // The real store of preferences, without the saves (which need an event context).
        m_ops.prefFlag = PrefGetFlag;
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
    }
    void TearDown() override {
        PrefStoreFlag(OB_PREF_FLAG_AUTO_CAMERA, 0, false);
        PrefStoreFlag(OB_PREF_FLAG_HIDE_UI, 0, false);
        GmUiTest::TearDown();
    }
    // A switch set by the player: checked, then its notification to the panel.
    static void Switch(FrameId button, bool on) {
        CtlSendMsgArg(button, CTL_BTN_MSG_SET_CHECKED, on ? 1 : 0);
        FrameNotifyParent(button, on ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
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
    Switch(FrameGetChild(panel, OB_AUTO_PANEL_CHILD_CAMERA), true);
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

TEST_F(ObserveAutoTest, EachSwitchStoresItsPreferenceAndOnlyTheCameraTellsTheServerAndTheView) {
    PrefStoreFlag(OB_PREF_FLAG_AUTO_CAMERA, 1, false);
    PrefStoreFlag(OB_PREF_FLAG_HIDE_UI, 1, false);
    EnterGame(kMap, MISSION_MAP_GAME, 1);
    const FrameId panel = ViewChild(GM_VIEW_CHILD_OBSERVE_AUTO);
    ASSERT_NE(panel, 0u);
    Sent();
    ViewCalls();
    struct Case {
        int32_t child;
        bool on;
        std::vector<std::vector<uint32_t>> sent;
        const char* camera;  // the view's camera request, or null for none
        uint32_t cameraPref, hidePref;
    };
    const Case cases[] = {
        {OB_AUTO_PANEL_CHILD_CAMERA, false, {{32, 0}}, "cam request 8 0", 0, 1},
        {OB_AUTO_PANEL_CHILD_HIDE_UI, false, {}, nullptr, 0, 0},
        {OB_AUTO_PANEL_CHILD_CAMERA, true, {{32, 1}}, "cam request 8 1", 1, 0},
        {OB_AUTO_PANEL_CHILD_HIDE_UI, true, {}, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        Switch(FrameGetChild(panel, c.child), c.on);
        EXPECT_EQ(Sent(), c.sent);
        const std::vector<std::string> calls = ViewCalls();
        const bool asked = std::any_of(calls.begin(), calls.end(),
                                       [](const std::string& call) { return call.rfind("cam request", 0) == 0; });
        if (c.camera)
            EXPECT_NE(std::find(calls.begin(), calls.end(), c.camera), calls.end());
        else
            EXPECT_FALSE(asked);
        EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_AUTO_CAMERA), c.cameraPref);
        EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_HIDE_UI), c.hidePref);
    }
}

// The panel is the game's fading HUD panel: on the panel background, dim until the mouse
// comes over anything inside it, lit while it stays there, dim again once it leaves. Its
// second child is the interface's hide-UI toggle, which hides the cursor after a quiet while.
TEST_F(ObserveAutoTest, ThePanelFadesUpUnderTheMouseAndItsSecondChildIsTheHideUiToggle) {
    EnterGame(kMap, MISSION_MAP_GAME, 1);
    const FrameId panel = ViewChild(GM_VIEW_CHILD_OBSERVE_AUTO);
    ASSERT_NE(panel, 0u);
    EXPECT_TRUE(FrameHasClass(panel, UiCtlPanelProc));
    const FrameId hide = FrameGetChild(panel, OB_AUTO_PANEL_CHILD_HIDE_UI);
    ASSERT_NE(hide, 0u);
    EXPECT_TRUE(FrameHasClass(hide, UiCtlHideUiProc));
    FrameSetRect(panel, Coord2f{100, 100}, Coord2f{160, 80});
    Tick();
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    const auto centre = [](FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    };
    const Coord2f camera = centre(FrameGetChild(panel, OB_AUTO_PANEL_CHILD_CAMERA)), toggle = centre(hide);
    Move(camera.x, camera.y);
    for (int i = 0; i < 20; ++i)
        Tick(16);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
    Move(toggle.x, toggle.y);  // still inside: no fade
    Tick(16);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
    Move(700, 700);
    for (int i = 0; i < 20; ++i)
        Tick(16);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);

    // Checked, the toggle counts down after a second of quiet and then hides the cursor;
    // the panel going away brings it back.
    ASSERT_TRUE(FrameIsCursorShown());
    CtlSendMsgArg(hide, CTL_BTN_MSG_SET_CHECKED, 1);
    for (int i = 0; i < 300 && FrameIsCursorShown(); ++i)
        Tick(100);
    EXPECT_FALSE(FrameIsCursorShown());
    LeaveGame();
    EXPECT_TRUE(FrameIsCursorShown());
}

}  // namespace

}  // namespace ObserveAutoTest_cpp
