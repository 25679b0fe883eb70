// The game frame's screen machine: the state answer, the deferred download modes, travel,
// disconnect and leave routing, the pre-game notifications, the login and the district
// preferences, on the recording neighbours of UiGameFake.
#include "UiGameFake.h"
#include "UiTest.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/UiContext.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiOps.h"
#include "Ui/UiPregame.h"
#include "Ui/UiReconnect.h"

namespace UiGameTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// What the pre-game scene was sent, and the state it answers (0: its own).
std::vector<uint32_t> g_sceneMsgs;
uint32_t g_sceneState;
// The answers of the queries a screen of a later issue gives (0xFFFFFFFF: none).
uint32_t g_leaveHandled = 0xFFFFFFFF;
uint32_t g_createPending = 0xFFFFFFFF;
// Ids of the broadcasts the listener heard, in order of arrival. Queries it answers are not
// recorded here. Tests compare the whole list, so they clear it before the step they look at.
std::vector<uint32_t> g_heard;

// Sits as an extra class on the real pre-game scene. It records message ids and then passes them
// on to the scene's own procedure, so the scene still behaves as usual. The messages about the
// creation doll return 0 before that and never reach the scene.
uintptr_t SceneSpy(const FrameMsgHdr* hdr, void* data, void* result) {
    // The creation screen's doll dresses the new character, which this scene never stages.
    if (hdr->msgId >= PREGAME_MSG_SET_CREATION_APPEARANCE && hdr->msgId <= PREGAME_MSG_FOCUS_CREATION)
        return 0;
    // This compares message numbers, so the order of the PREGAME_MSG constants matters: a message
    // added between these two ends up in g_sceneMsgs and in the exact lists the tests expect.
    if (hdr->msgId >= PREGAME_MSG_CREATION_BACK && hdr->msgId <= PREGAME_MSG_SHOW) {
        g_sceneMsgs.push_back(hdr->msgId);
        // The query is recorded before it is answered. A non-zero g_sceneState replaces the
        // scene's own answer, which lets a test put the scene in a state without playing through
        // the screens that lead there.
        if (hdr->msgId == PREGAME_MSG_GET_STATE && g_sceneState) {
            *static_cast<uint32_t*>(result) = g_sceneState;
            return 0;
        }
    }
    // Messages the spy has not answered itself go on to the scene, including the recorded ones;
    // without this call the scene under test would stop working.
    return FrameCallBaseProc(hdr, data, result);
}

// Stands for the screens that answer the game frame's queries and hears its broadcasts.
uintptr_t Listener(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Subscribing at creation is early enough because SetUp makes the listener before the game
        // frame. The break lets the base procedure still see the create message.
        case FRAME_MSG_CREATE:
            for (uint32_t id : {UI_MSG_LEAVE_HANDLED, UI_MSG_CHAR_CREATE_PENDING, UI_MSG_TRAVEL_CANCELLED,
                                UI_MSG_PLAY_STATE, UI_MSG_PREGAME_LOGIN_SHOWN, UI_MSG_GAME_LEAVE})
                FrameRegisterBroadcast(hdr->frameId, id);
            break;
        case UI_MSG_LEAVE_HANDLED:
            // With the marker 0xFFFFFFFF the result stays untouched, so the asker keeps its own
            // default as if no screen had answered. A separate marker is needed because 0 and 1
            // are both real answers.
            if (g_leaveHandled != 0xFFFFFFFF)
                *static_cast<uint32_t*>(result) = g_leaveHandled;
            return 0;
        case UI_MSG_CHAR_CREATE_PENDING:
            if (g_createPending != 0xFFFFFFFF)
                *static_cast<uint32_t*>(result) = g_createPending;
            return 0;
        case UI_MSG_TRAVEL_CANCELLED:
        case UI_MSG_PLAY_STATE:
        case UI_MSG_PREGAME_LOGIN_SHOWN:
        case UI_MSG_GAME_LEAVE: g_heard.push_back(hdr->msgId); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Gives a test a live game frame on the recording neighbours, with a listener for its broadcasts
// and a spy on its pre-game scene. Tests drive it with Send (broadcasts) and Notify (a child's
// answer), then check the screens, the journal, g_heard and g_sceneMsgs.
class UiGameTest : public UiShellTest {
protected:
    // The order matters. The globals outlive a test, so they are reset before any frame can write
    // to them. The listener comes before the game frame, whose creation already broadcasts
    // UI_MSG_PREGAME_LOGIN_SHOWN. The spy comes last, so what the scene receives while it is being
    // made is not recorded.
    void SetUp() override {
        UiShellTest::SetUp();
        g_sceneMsgs.clear();
        g_heard.clear();
        g_sceneState = 0;
        g_leaveHandled = g_createPending = 0xFFFFFFFF;
        m_listener = Make(Listener, nullptr, 0, {0, 0}, {1, 1});
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        SpyScene();
    }
    // The game frame goes first, because its end calls the operations and broadcasts, which need
    // the tables and the listener in place. Tests that destroy the frame themselves make this a
    // second call with the same id. A table swapped in by UseProgramOps is replaced by the
    // recording one before the base fixture cleans up.
    void TearDown() override {
        FrameDestroy(m_game);
        FrameDestroy(m_listener);
        if (m_fakeOps)
            UiGameSetOps(m_fakeOps);
        UiShellTest::TearDown();
    }
    // The recording neighbours but for the given operations, which are the program's own.
    void UseProgramOps(std::initializer_list<void (*UiGameOps::*)()> members) {
        // Remembers the recording table and copies it, then installs null so that UiGameGetOps
        // gives the program's table. The named members are copied from there into the mixture,
        // which is installed last. The parameter type admits only operations that take nothing and
        // return nothing.
        m_fakeOps = UiGameGetOps();
        m_ops = *m_fakeOps;
        UiGameSetOps(nullptr);
        for (auto member : members)
            m_ops.*member = UiGameGetOps()->*member;
        UiGameSetOps(&m_ops);
    }

    // Gives 0 when the game frame has no child with this code, so the result serves both as the
    // frame and as the test for its existence.
    FrameId Screen(int32_t code) const { return FrameGetChild(m_game, code); }
    // The game frame can replace its pre-game scene, and a new scene comes without the spy, so
    // this runs again after each Notify. The FrameHasClass check keeps the spy from being added
    // twice, which would record each message twice.
    void SpyScene() {
        if (const FrameId scene = Screen(UI_GAME_CHILD_PREGAME); scene && !FrameHasClass(scene, SceneSpy))
            FrameAddClass(scene, SceneSpy, 0);
    }
    // Acts as if the screen with this code had sent its parent a notification. The screen must
    // exist: the ASSERT ends this helper, but the calling test runs on. A scene created by the
    // notification is spied on only from its end.
    void Notify(int32_t code, uint32_t notifyId, void* data = nullptr) {
        const FrameId child = Screen(code);
        ASSERT_NE(child, 0u) << "screen " << code;
        FrameNotifyParent(child, notifyId, data, nullptr);
        SpyScene();
    }
    // Passes no result pointer's value back, so it suits messages that tell something rather than
    // queries.
    static void Send(uint32_t msgId, void* data = nullptr) { FrameBroadcast(msgId, data, nullptr); }
    // The screens that exist, by child code.
    std::vector<int32_t> Screens() const {
        // The list comes out in ascending child code, not in the order of opening, so expected
        // lists must be written in code order as well. UI_GAME_CHILDREN itself is excluded.
        std::vector<int32_t> codes;
        for (int32_t code = 0; code < UI_GAME_CHILDREN; ++code)
            if (Screen(code))
                codes.push_back(code);
        return codes;
    }
    // Travels into a map: the load screen, then the game view.
    void EnterGame() {
        // The travel has to come first: it raises the loading screen, and an agent set-up reported
        // without one is logged as an error. Callers that compare the journal take it afterwards
        // to drop the lines of the entry.
        UiMsgMissionTravel travel{12, 0, 0};
        Send(UI_MSG_MISSION_TRAVEL, &travel);
        Send(UI_MSG_AGENT_INIT_REPORTING);
        ASSERT_NE(Screen(CONTROL_GAME_VIEW), 0u);
    }
    // Reads the text control, child 1 of the dialog's child 0, in its coded form. Two dialogs can
    // therefore be compared without loading any string files.
    static std::u16string BodyOf(FrameId errorFrame) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(errorFrame, 0), 1), &text);
        return std::u16string(text.Ptr(), text.Count());
    }

    FrameId m_game = 0;
    FrameId m_listener = 0;
    // Null until UseProgramOps has run, which tells TearDown whether there is a table to put back.
    const UiGameOps* m_fakeOps = nullptr;
    // Hides the base fixture's m_ops, which is a UiOps table; inside this class the name means the
    // game frame's operations. It is a member so that the installed table lasts until TearDown.
    UiGameOps m_ops{};
};

uintptr_t DestroyWatcher(const FrameMsgHdr* hdr, void* data, void* result);
uint32_t g_stateWhileDestroyed;
// Asks for the interface state from inside the destroy message, while the frame is going but not
// yet gone. That moment cannot be observed from outside the FrameDestroy call.
uintptr_t DestroyWatcher(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_DESTROY)
        g_stateWhileDestroyed = UiGetState();
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

// Compares the complete journal, so the order of start and stop is fixed too: the friends start
// before the mission client and stop after it, and the skill images are released last.
TEST_F(UiGameTest, CreationStartsTheModulesAndTheSceneAndStopsThemAtTheEnd) {
    EXPECT_EQ(UiGameFakeTake(), (Lines{"friends start", "mission start", "mission text ", "report sender ",
                                       "skill images ref"}));
    EXPECT_EQ(Screens(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    EXPECT_EQ(g_heard, (std::vector<uint32_t>{UI_MSG_PREGAME_LOGIN_SHOWN}));
    EXPECT_TRUE(FrameIsValid(FrameGetChild(Screen(UI_GAME_CHILD_PREGAME), UI_PREGAME_CHILD_DNSTAT)));
    FrameDestroy(m_game);
    EXPECT_EQ(UiGameFakeTake(), (Lines{"summary player cleared", "font purge", "mission stop",
                                       "friends stop", "skill images release"}));
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
}

// Checks which screen decides the state when several exist at once, then the two cases in which a
// screen that is present does not count in the usual way.
TEST_F(UiGameTest, StateFollowsTheScreens) {
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
    g_sceneState = UI_STATE_PREGAME_CHAR_SELECT;
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
    struct Case {
        std::vector<int32_t> screens;
        uint32_t state;
    };
    // Screens that exist together show their rank: character creation beats the store, the store
    // beats the game view, the view beats loading, and loading beats account edit. In the first
    // row three are present and creation wins. Account creation and the notice give no state of
    // their own.
    const Case cases[] = {
        {{UI_GAME_CHILD_CHAR_CREATE, CONTROL_GAME_VIEW, UI_GAME_CHILD_STORE}, UI_STATE_CHAR_CREATE},
        {{UI_GAME_CHILD_STORE, CONTROL_GAME_VIEW}, UI_STATE_STORE},
        {{CONTROL_GAME_VIEW, UI_GAME_CHILD_LOADING}, UI_STATE_GAME},
        {{UI_GAME_CHILD_LOADING, UI_GAME_CHILD_ACCOUNT_EDIT}, UI_STATE_LOADING},
        {{UI_GAME_CHILD_ACCOUNT_EDIT}, UI_STATE_ACCOUNT_EDIT},
        {{UI_GAME_CHILD_ACCOUNT_CREATE, UI_GAME_CHILD_NOTICE}, UI_STATE_NONE},
    };
    for (const Case& c : cases) {
        // The screens are made with plain FrameDefProc frames, which works because the state
        // follows from the child codes and not from what the screens are.
        FrameDestroyChildren(m_game);
        for (int32_t code : c.screens)
            FrameCreate(m_game, 0, code, FrameDefProc, nullptr, nullptr);
        EXPECT_EQ(UiGetState(), c.state) << c.screens[0];
    }
    // The game view while leaving; a leave that does not leave changes nothing.
    FrameDestroyChildren(m_game);
    EnterGame();
    UiMsgGameLeave stay{0, 0};
    Send(UI_MSG_GAME_LEAVE, &stay);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    UiMsgGameLeave leave{1, 1};
    Send(UI_MSG_GAME_LEAVE, &leave);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME_LEAVING);
    // A screen on its way out no longer counts.
    FrameDestroyChildren(m_game);
    const FrameId creation = FrameCreate(m_game, 0, UI_GAME_CHILD_CHAR_CREATE, DestroyWatcher, nullptr, nullptr);
    FrameDestroy(creation);
    EXPECT_EQ(g_stateWhileDestroyed, UI_STATE_NONE);
}

// A change of mode is not passed on at once. The first update does nothing, the second makes the
// call, and the third shows that it is made once. Mode 1 comes from the game frame's creation,
// mode 3 from the travel.
TEST_F(UiGameTest, ADownloadModeTakesEffectAtTheSecondUpdate) {
    UiGameFakeTake();
    for (const uint32_t mode : {1u, 3u}) {
        if (mode == 3) {
            UiMsgMissionTravel travel{12, 0, 0};
            Send(UI_MSG_MISSION_TRAVEL, &travel);
            EXPECT_EQ(Screens(), (std::vector<int32_t>{UI_GAME_CHILD_LOADING}));
        }
        Tick();
        EXPECT_EQ(UiGameFakeTake(), Lines{}) << mode;
        Tick();
        Lines expected{"download mode " + std::to_string(mode)};
        // Going back to mode 1 also requeues the downloads; mode 3 does not.
        if (mode == 1)
            expected.push_back("download requeue");
        EXPECT_EQ(UiGameFakeTake(), expected);
        Tick();
        EXPECT_EQ(UiGameFakeTake(), Lines{}) << mode;
    }
}

// Follows a login request from the wait dialog to its cancellation. While the request is pending,
// a travel message opens no loading screen.
TEST_F(UiGameTest, ALoginRequestWaitsDisablesTheScreensAndHoldsOffTravel) {
    UiGameFakeTake();
    UiGameLoginRequest request{3};
    Notify(UI_GAME_CHILD_PREGAME, 15, &request);
    EXPECT_NE(Screen(UI_GAME_CHILD_LOGIN_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(Screen(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(UiGameFakeTake(), Lines{"travel own map 3"});
    UiMsgMissionTravel travel{12, 0, 0};
    Send(UI_MSG_MISSION_TRAVEL, &travel);
    EXPECT_EQ(Screen(UI_GAME_CHILD_LOADING), 0u);
    // Cancelling closes the dialog, enables the scene and cancels the travel, but it does not
    // clear the pending request. That is why the same travel message is still ignored below.
    Notify(UI_GAME_CHILD_LOGIN_WAIT, DLG_MSG_NOTIFY_CANCEL);
    EXPECT_EQ(UiGameFakeTake(), Lines{"cancel travel"});
    EXPECT_EQ(Screen(UI_GAME_CHILD_LOGIN_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(Screen(UI_GAME_CHILD_PREGAME)));
    // Still pending: the wait is gone but the request is not answered.
    Send(UI_MSG_MISSION_TRAVEL, &travel);
    EXPECT_EQ(Screen(UI_GAME_CHILD_LOADING), 0u);
}

// The ready message opens the creation screen under three conditions: a request is pending, the
// scene is in its preparation state, and the screen does not exist yet. The steps below break them
// in turn.
TEST_F(UiGameTest, CharacterCreationOpensOnlyWhenItWasAskedForInThePreparation) {
    CLogCapture log;
    Send(UI_MSG_CHAR_CREATE_READY);  // no request pending
    EXPECT_EQ(Screen(UI_GAME_CHILD_CHAR_CREATE), 0u);
    Notify(UI_GAME_CHILD_PREGAME, 15);
    Send(UI_MSG_CHAR_CREATE_READY);  // the scene is not preparing a character
    EXPECT_EQ(Screen(UI_GAME_CHILD_CHAR_CREATE), 0u);
    EXPECT_EQ(Screen(UI_GAME_CHILD_LOGIN_WAIT), 0u);
    // There is one line for two refused messages: without a request the message is dropped
    // silently, and only the one in the wrong state is logged. The refusal does not use up the
    // request, since the next ready message succeeds without a new notification.
    EXPECT_EQ(UiGameErrorLines(log), Lines{"Ui: character creation ready in state 1 ignored"});
    g_sceneState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    UiGameFakeTake();
    Send(UI_MSG_CHAR_CREATE_READY);
    EXPECT_NE(Screen(UI_GAME_CHILD_CHAR_CREATE), 0u);
    EXPECT_EQ(UiGameFakeTake(), Lines{"downloads cancelled"});
    // The scene begins the creation, then the new screen sets the scene's camera.
    ASSERT_GE(g_sceneMsgs.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(g_sceneMsgs.end() - 2, g_sceneMsgs.end()),
              (std::vector<uint32_t>{PREGAME_MSG_CREATION_BEGIN, PREGAME_MSG_SET_CAMERA_MODE}));
    Send(UI_MSG_CHAR_CREATE_READY);  // again, while it exists
    EXPECT_EQ(UiGameErrorLines(log), Lines{"Ui: character creation ready in state 4 ignored"});
}

// Each case starts from the scene with both wait dialogs open and checks what the code and the
// rejoin record leave standing.
TEST_F(UiGameTest, ConnectionLostRoutesByCode) {
    struct Case {
        uint32_t code;
        bool rejoin;
        std::vector<int32_t> screens;
        Lines calls;
    };
    // Code 0 closes the travel wait and keeps the login wait; the other codes close both. Codes 5
    // and 187 offer the rejoin when a record exists, while 5 without one deletes the record and
    // shows the request error. Code 116 goes to account edit with an error text although a record
    // exists, so the code is decisive there.
    const Case cases[] = {
        {0, true, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_LOGIN_WAIT}, {}},
        {5, true, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_RECONNECT}, {}},
        {187, true, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_RECONNECT}, {}},
        {5, false, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_REQUEST}, {"delete rejoin"}},
        {106, false, {UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_TEXT}, {"delete rejoin"}},
        {116, true, {UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_TEXT}, {"delete rejoin"}},
        {7, false, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_REQUEST}, {"delete rejoin"}},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiPregameProc, nullptr, nullptr);
        FrameCreate(m_game, 0, UI_GAME_CHILD_LOGIN_WAIT, DlgNetCancelProc, nullptr, nullptr);
        FrameCreate(m_game, 0, UI_GAME_CHILD_TRAVEL_WAIT, DlgNetCancelProc, nullptr, nullptr);
        g_gameWorld.rejoin = c.rejoin;
        UiGameFakeTake();
        UiMsgConnectionLost lost{c.code, UiTestAddress(10, 1, 2, 3), 4};
        Send(UI_MSG_CONNECTION_LOST, &lost);
        EXPECT_EQ(Screens(), c.screens) << c.code;
        EXPECT_EQ(UiGameFakeTake(), c.calls) << c.code;
        if (const FrameId edit = Screen(UI_GAME_CHILD_ACCOUNT_EDIT)) {
            EXPECT_TRUE(FrameTestStyles(edit, 0x4000)) << c.code;
        }
        // Starts at 0 so that the expected 1 must come from the dialog. The query fails when there
        // is no reconnect dialog, which skips the block for the other cases.
        uint32_t countdown = 0;
        const char16_t* text = nullptr;
        if (UiReconnectGetParam(Screen(UI_GAME_CHILD_RECONNECT), &countdown, &text)) {
            EXPECT_EQ(countdown, 1u);
            EXPECT_EQ(UiTestCoded(text), "[47343]");
        }
        if (const FrameId error = Screen(UI_GAME_CHILD_ERROR_REQUEST)) {
            // The dialog of a failed request for event 29 with the code, district and address.
            uint8_t record[84] = {};
            // Fills the fields the dialog is expected to use at their byte offsets in the event
            // record: the code at 0, the district at 12, the address at 56. The rest stays zero.
            // The comparison dialog hangs under the listener, so it does not appear among the game
            // frame's screens.
            memcpy(record, &c.code, 4);
            memcpy(record + 12, &lost.district, 4);
            memcpy(record + 56, &lost.server, sizeof(lost.server));
            const FrameId expected = UiErrorShowNetResult(m_listener, 5, 29, record, sizeof(record));
            EXPECT_EQ(BodyOf(error), BodyOf(expected)) << c.code;
            EXPECT_FALSE(BodyOf(error).empty());
            FrameDestroy(expected);
        }
    }
    // Code 1 resets the session and goes back to a new pre-game scene.
    EnterGame();
    // Drops the lines written by the loop and by entering the game, so that the exact list below
    // holds just what code 1 causes.
    UiGameFakeTake();
    g_heard.clear();
    UiMsgConnectionLost lost{1, {}, 0};
    Send(UI_MSG_CONNECTION_LOST, &lost);
    EXPECT_EQ(Screens(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    EXPECT_EQ(UiGameFakeTake(), (Lines{"delete rejoin", "chat log closed", "friend status 0", "reset session"}));
    // The game view ends with the screens, telling the game's leave as it goes.
    EXPECT_EQ(g_heard, (std::vector<uint32_t>{UI_MSG_PLAY_STATE, UI_MSG_GAME_LEAVE, UI_MSG_PREGAME_LOGIN_SHOWN}));
}

// Covers where the end of a game leads: to the offer to rejoin, to the pre-game scene with or
// without an error, or nowhere because another screen has taken care of it.
TEST_F(UiGameTest, LeaveRoutesByResult) {
    struct Case {
        uint32_t result;
        bool rejoin;
        uint32_t handled;
        std::vector<int32_t> screens;
    };
    // Result 7 depends on the rejoin record: with one the reconnect dialog opens over the loading
    // screen, without one the scene returns with an error. Result 2 depends on the answer to
    // UI_MSG_LEAVE_HANDLED: 1 leaves the loading screen alone, while 0 has the same outcome as no
    // answer.
    const Case cases[] = {
        {7, true, 0xFFFFFFFF, {UI_GAME_CHILD_LOADING, UI_GAME_CHILD_RECONNECT}},
        {7, false, 0xFFFFFFFF, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_LEAVE}},
        {0, false, 0xFFFFFFFF, {UI_GAME_CHILD_PREGAME}},
        {2, false, 0xFFFFFFFF, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_LEAVE}},
        {2, false, 1, {UI_GAME_CHILD_LOADING}},
        {2, false, 0, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_LEAVE}},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        EnterGame();
        FrameCreate(m_game, 0, UI_GAME_CHILD_LOADING, FrameDefProc, nullptr, nullptr);  // stands for anything else
        g_gameWorld.rejoin = c.rejoin;
        g_leaveHandled = c.handled;
        UiGameFakeTake();
        UiMsgLeaveResult leave{c.result};
        Send(UI_MSG_LEAVE_RESULT, &leave);
        EXPECT_EQ(Screens(), c.screens) << c.result << " " << c.handled;
        // These two clean-up calls come first on every route tested. Later lines differ from route
        // to route and are not compared here.
        const Lines calls = UiGameFakeTake();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ((Lines{calls[0], calls[1]}), (Lines{"skill images purge", "district counts pruned"}));
        // Starts at 1 because 0 is expected: after a leave the dialog has no countdown, whereas
        // after a lost connection it has one.
        uint32_t countdown = 1;
        const char16_t* text = nullptr;
        if (UiReconnectGetParam(Screen(UI_GAME_CHILD_RECONNECT), &countdown, &text)) {
            EXPECT_EQ(countdown, 0u);
            EXPECT_EQ(UiTestCoded(text), "[47342]");
        }
    }
}

TEST_F(UiGameTest, PreGameNotificationsOpenTheirScreens) {
    // The store: the scene steps back while it is open and is refreshed when it closes.
    UiGameFakeTake();
    UiGameStoreOpen open{{1, 2, 3}};
    Notify(UI_GAME_CHILD_PREGAME, 11, &open);
    EXPECT_NE(Screen(UI_GAME_CHILD_STORE), 0u);
    EXPECT_FALSE(FrameIsEnabled(Screen(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    EXPECT_EQ(UiGameFakeTake(), Lines{"downloads cancelled"});
    // The store's opening has already sent the scene messages; clearing here leaves those of the
    // close alone in the list below.
    g_sceneMsgs.clear();
    EXPECT_EQ(FrameClose(Screen(UI_GAME_CHILD_STORE)), 1u);
    EXPECT_EQ(Screen(UI_GAME_CHILD_STORE), 0u);
    EXPECT_TRUE(FrameIsEnabled(Screen(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(g_sceneMsgs, (std::vector<uint32_t>{PREGAME_MSG_SHOW, PREGAME_MSG_REFRESH_CHAR_SELECT}));
    // The account screens.
    struct Case {
        uint32_t notifyId;
        int32_t screen;
        uint32_t style;
    };
    for (const Case& c : {Case{7, UI_GAME_CHILD_ACCOUNT_CREATE, 0}, Case{8, UI_GAME_CHILD_ACCOUNT_EDIT, 0},
                          Case{9, UI_GAME_CHILD_ACCOUNT_CREATE, 0x8000}, Case{10, UI_GAME_CHILD_ACCOUNT_EDIT, 8192}}) {
        g_sceneMsgs.clear();
        Notify(UI_GAME_CHILD_PREGAME, c.notifyId);
        const FrameId screen = Screen(c.screen);
        ASSERT_NE(screen, 0u) << c.notifyId;
        // The mask leaves out the lower style bits other than 0x8000 and 8192, so a bit such as
        // 0x4000 would not fail this check. Notification 9 must give exactly 0x8000 and 10 exactly
        // 8192.
        EXPECT_EQ(FrameTestStyles(screen, 0xFFFF0000 | 0x8000 | 8192), c.style) << c.notifyId;
        // The same id is recorded when the store closes. The spy keeps ids and not their data, so
        // this shows that the scene was told, not what it was told.
        EXPECT_EQ(g_sceneMsgs, std::vector<uint32_t>{PREGAME_MSG_SHOW});
        FrameDestroy(screen);
    }
    // The e-mail of the account being signed in.
    Notify(UI_GAME_CHILD_PREGAME, 14, const_cast<char16_t*>(u"a@b.test"));
    // The journal was last taken after the store opened, so this exact list also shows that
    // closing the store and opening the account screens called no recorded operation.
    EXPECT_EQ(UiGameFakeTake(), (Lines{"mission text a@b.test", "report sender a@b.test"}));
}

// With the program's own guild refresh, a sign-in empties what the guild client kept of the
// account signed in before.
TEST_F(UiGameTest, ASignInRefreshesTheGuildClient) {
    UseProgramOps({&UiGameOps::guildRefresh});
    // Feeds the real guild client one member through its message handler, so that there is
    // something for the refresh to empty.
    MsgRec member(294);
    member.Text(u"AnnaAcct", 20).Text(u"Anna", 20).Text(u"", 20).Text(u"", 64).Words({0, 7, 8, 1, 1});
    GuCliMsgHandle(member.bytes.data());
    // Without this check the final count of 0 would also pass if the member had never been stored.
    ASSERT_EQ(GuildCliMemberCount(), 1u);
    GcSignInRecord record{};
    memcpy(record.loginName, u"me@x.test", 20);
    Notify(UI_GAME_CHILD_PREGAME, 12, &record);
    EXPECT_EQ(GuildCliMemberCount(), 0u);
}

// With the program's own clean-up, leaving the world lets the controlled player's composite go.
TEST_F(UiGameTest, LeavingTheWorldLetsTheControlledPlayersCompositeGo) {
    UseProgramOps({&UiGameOps::clearSummaryPlayer});
    HCompositePlayer player = CpsCreatePlayer(2, 0, 0, {0, 0, 0}, nullptr, nullptr);
    CpsSetControlledPlayer(player);
    // Gives up the test's own reference. The summary can still be read below, so it is the
    // controlled-player slot that keeps the composite alive, and clearing that slot is what lets
    // it go.
    HandleClose(player);
    CpsSummary summary{};
    EXPECT_TRUE(CpsGetSummary(nullptr, &summary));
    FrameDestroy(m_game);
    EXPECT_FALSE(CpsGetSummary(nullptr, &summary));
}

// Runs two sign-ins: one in which everything calls for a screen, then one in which rights, a
// missing rejoin record and cleared flags keep those screens away.
TEST_F(UiGameTest, ASuccessfulLoginStoresTheAccountAndOpensWhatItNeeds) {
    GcSignInRecord record{};
    for (int i = 0; i < 16; ++i)
        record.accountKey[i] = static_cast<uint8_t>(0xA0 + i);
    // 20 bytes are the nine characters of the name and its terminator at two bytes each.
    memcpy(record.loginName, u"me@x.test", 20);
    // The region is unsigned here, but the territory is signed: 0xFFFFFFFF arrives as -1 in both
    // the territory call and preference 21.
    g_gameWorld.accountRegion = 0xFFFFFFFF;
    g_gameWorld.rejoin = true;
    g_gameWorld.flags[37] = 1;
    UiGameFakeTake();
    Notify(UI_GAME_CHILD_PREGAME, 12, &record);
    // Compares with the raw offset 284 instead of the field, so a shift in the layout of
    // GcSignInRecord shows up here.
    EXPECT_EQ(memcmp(UiContextGet()->accountId, reinterpret_cast<const uint8_t*>(&record) + 284, 16), 0);
    EXPECT_EQ(UiGameFakeTake(),
              (Lines{"prefs login reset", "guild refresh", "mission text me@x.test", "report sender me@x.test",
                     "prefs account data", "territory -1", "pref value 21 = -1"}));
    EXPECT_EQ(g_sceneMsgs.back(), PREGAME_MSG_LOGIN_DONE);
    EXPECT_EQ(Screens(), (std::vector<int32_t>{UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME,
                                               UI_GAME_CHILD_SKILL_TEXT_OFFER, UI_GAME_CHILD_RECONNECT_LOGIN}));
    EXPECT_TRUE(FrameTestStyles(Screen(UI_GAME_CHILD_ACCOUNT_EDIT), 0x4000));
    uint32_t countdown = 1;
    const char16_t* text = nullptr;
    ASSERT_TRUE(UiReconnectGetParam(Screen(UI_GAME_CHILD_RECONNECT_LOGIN), &countdown, &text));
    EXPECT_EQ(countdown, 0u);
    EXPECT_EQ(UiTestCoded(text), "[47344]");
    // Rights (the 16 bytes at 320) keep account edit away; a refused language falls back.
    FrameDestroyChildren(m_game);
    // FrameDestroyChildren has removed the scene too, and Notify needs it as the sender, so a new
    // one is made by hand.
    FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiPregameProc, nullptr, nullptr);
    record.rights1 = 1;
    g_gameWorld.rejoin = false;
    g_gameWorld.flags.clear();
    g_gameWorld.languageAllowed = false;
    g_gameWorld.languageReason = 1;
    g_gameWorld.language = 5;
    Notify(UI_GAME_CHILD_PREGAME, 12, &record);
    EXPECT_EQ(Screens(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_TEXT}));
    // Looks at the last call alone: the fallback comes after the usual sign-in calls, which were
    // compared in full above.
    EXPECT_EQ(UiGameFakeTake().back(), "language fallback");
}

TEST_F(UiGameTest, ArrivingInAnOutpostKeepsTheDistrict) {
    struct Case {
        uint32_t map, kind, language;
        int32_t territory;
        Lines prefs;
    };
    // Storing needs map 0 and a language and territory within range: language 18 and territories 7
    // and -1 store nothing, though -2 is accepted with kind 7. Kind 0 writes the pair twice, to
    // preferences 3 and 4 and to 5 and 6; kind 7 writes just the first pair; kinds 4 and 19 write
    // none.
    const Case cases[] = {
        {0, 0, 3, 2, {"pref value 3 = 3", "pref value 4 = 2", "pref value 5 = 3", "pref value 6 = 2"}},
        {0, 7, 4, -2, {"pref value 3 = 4", "pref value 4 = -2"}},
        {0, 4, 3, 2, {}},
        {0, 19, 3, 2, {}},
        {1, 0, 3, 2, {}},
        {0, 0, 18, 2, {}},  // outside the tables: logged, nothing stored
        {0, 0, 3, 7, {}},
        {0, 0, 3, -1, {}},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        g_gameWorld.map = c.map;
        g_gameWorld.mapKind = c.kind;
        g_gameWorld.districtLanguage = c.language;
        g_gameWorld.districtTerritory = c.territory;
        EnterGame();
        Lines prefs;
        // Entering the game journals other calls as well, so the preference lines are picked out
        // by their prefix.
        for (const std::string& line : UiGameFakeTake())
            if (line.rfind("pref value", 0) == 0)
                prefs.push_back(line);
        EXPECT_EQ(prefs, c.prefs) << c.language << " " << c.territory;
        // The indicator starts tracking in every case, including those that store no district.
        EXPECT_TRUE(UiDnStatIsTracking());
    }
}

TEST_F(UiGameTest, TheGameViewWithoutALoadScreenIsLoggedAndARepeatIsIgnored) {
    CLogCapture log;
    // No travel has come before, so there is no loading screen. The view opens all the same, and
    // the missing screen is merely logged.
    Send(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(Screens(), (std::vector<int32_t>{CONTROL_GAME_VIEW}));
    const FrameId view = Screen(CONTROL_GAME_VIEW);
    Send(UI_MSG_AGENT_INIT_REPORTING);
    // The marker leaves the view as it is and adds no log line: the two lines expected below
    // belong to the two agent set-up messages.
    Send(UI_MSG_VIEW_MARKER);
    EXPECT_EQ(Screen(CONTROL_GAME_VIEW), view);
    EXPECT_EQ(UiGameErrorLines(log),
              (Lines{"UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = 0) "
                     "(s_missionConnectFlags = 0)",
                     "Ui: agent set-up reported again while in the game"}));
}

TEST_F(UiGameTest, TheOtherScreensAnswersRouteTheMachine) {
    // The calls that the routes back to the login share; rows that expect them put their own calls
    // in front.
    const Lines toPregame = {"chat log closed", "friend status 0", "reset session"};
    // Takes the first list by value, so the shared list can be appended without changing either
    // original.
    auto plus = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        int32_t screen;
        uint32_t notifyId;
        bool rejoinStarts;
        std::vector<int32_t> screens;
        Lines calls;
        std::vector<uint32_t> heard;
    };
    const std::vector<uint32_t> backToLogin = {UI_MSG_PLAY_STATE, UI_MSG_PREGAME_LOGIN_SHOWN};
    // The child code and notification id select the route. For the rejoin answer 7, rejoinStarts
    // decides: from the in-game dialog a refused start shows an error and resets the session,
    // while from the login dialog it shows the error without a reset, as the player is already at
    // the scene.
    const Case cases[] = {
        {UI_GAME_CHILD_RECONNECT, 8, true, {UI_GAME_CHILD_PREGAME}, plus({"delete rejoin"}, toPregame), backToLogin},
        {UI_GAME_CHILD_RECONNECT, 7, true, {UI_GAME_CHILD_PREGAME}, {"rejoin"}, {}},
        {UI_GAME_CHILD_RECONNECT, 7, false, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_TEXT},
         plus({"rejoin"}, toPregame), backToLogin},
        {UI_GAME_CHILD_RECONNECT_LOGIN, 8, true, {UI_GAME_CHILD_PREGAME}, {"delete rejoin"}, {}},
        {UI_GAME_CHILD_RECONNECT_LOGIN, 7, false, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_TEXT},
         {"friend status 1", "rejoin"}, {UI_MSG_PLAY_STATE}},
        // No travel yet: nothing to retry.
        {UI_GAME_CHILD_QUESTION, 12, true, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_QUESTION}, {}, {}},
        {UI_GAME_CHILD_QUESTION, 10, true, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_QUESTION}, {},
         {UI_MSG_TRAVEL_CANCELLED, UI_MSG_GAME_LEAVE}},
        {UI_GAME_CHILD_ERROR_REQUEST, 7, true, {UI_GAME_CHILD_PREGAME}, toPregame,
         {UI_MSG_PLAY_STATE, UI_MSG_PREGAME_LOGIN_SHOWN, UI_MSG_TRAVEL_CANCELLED, UI_MSG_GAME_LEAVE}},
        {UI_GAME_CHILD_ERROR_REQUEST, 8, true,
         {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_TRAVEL_WAIT, UI_GAME_CHILD_ERROR_REQUEST}, {"travel retry"}, {}},
        {UI_GAME_CHILD_TRAVEL_WAIT, 8, true, {UI_GAME_CHILD_PREGAME}, {"cancel travel"},
         {UI_MSG_TRAVEL_CANCELLED, UI_MSG_GAME_LEAVE}},
        {UI_GAME_CHILD_CHAR_CREATE, 7, true, {UI_GAME_CHILD_PREGAME}, toPregame, backToLogin},
        {UI_GAME_CHILD_CHAR_CREATE, 8, true, {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME}, {},
         {UI_MSG_GAME_LEAVE}},
        {UI_GAME_CHILD_CHAR_CREATE, 9, true,
         {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_TRAVEL_WAIT},
         {"character key 7", "character name Newbie", "friend status 1", "purge models",
          "redirect map " + std::to_string(MissionCliGameTypeOfKind(2, true)) + " 33 -3 0 -1"},
         {UI_MSG_PLAY_STATE}},
    };
    // Gives map 33, the map named in the created character below, kind 2. The expected redirect
    // line derives its game type from the same kind.
    g_gameWorld.mapKinds[33] = 2;
    // (The pre-game scene answers a cancelled travel with a leave that stays, {0, 0}.)
    const uint8_t summary[5] = {1, 2, 3, 4, 5};
    UiMsgCharacterCreated created{{7, 0, 0, 0}, u"Newbie", 33, sizeof(summary), summary};
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiPregameProc, nullptr, nullptr);
        // A plain frame under the right code is enough, because the game frame routes by code and
        // id. For the character creation rows this also avoids running the real screen.
        FrameCreate(m_game, 0, c.screen, FrameDefProc, nullptr, nullptr);
        g_gameWorld.rejoinStarts = c.rejoinStarts;
        UiGameFakeTake();
        g_heard.clear();
        // Just the character creation rows carry data; notification 9 reads the key, name and map
        // from it, which appear in the expected calls as 7, Newbie and 33.
        Notify(c.screen, c.notifyId, c.screen == UI_GAME_CHILD_CHAR_CREATE ? &created : nullptr);
        EXPECT_EQ(Screens(), c.screens) << c.screen << " " << c.notifyId;
        Lines calls = UiGameFakeTake();
        EXPECT_EQ(calls, c.calls) << c.screen << " " << c.notifyId;
        EXPECT_EQ(g_heard, c.heard) << c.screen << " " << c.notifyId;
    }
}

}  // namespace UiGameTest_cpp
