// The game view's windows and steps as the running program reaches them: the game frame's
// notice and question, the start menu's world map and leave-observe items, the trade
// button, the frame loop's suspension report and mission time, and the game master's
// chords on the program's own tools.
#include "GmHudTest.h"
#include "GmUiTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AgentView/AvSelect.h"
#include "AgentView/AvSeq.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Support/CodedText.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewGm.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/UiGame.h"
#include "Ui/UiNotice.h"
#include "GmViewLoopEmpty.h"
#include "UiTestWords.h"

namespace GmViewWiringTest_cpp {

namespace {

// Enter hands this one id to both SetMap and EnterGame, so the content that is set up and the map
// that is entered stay the same.
constexpr uint32_t kWiringMap = 11;
constexpr uint32_t kCtrlShift = 6;

// Wraps plain text as the single literal parameter of coded text 8. CodedText prints the same
// value back as "[8|'...']", which is the form the notice test compares against.
std::u16string Literal(const char16_t* text) {
    return TextEncode(8, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}
std::string BodyOf(FrameId box) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(box, DLG_MSG_CHILD_BODY), &coded);
    // CodedText gets only a pointer and no length, so the array needs a terminator before it is
    // read.
    coded.Append(0);
    return CodedText(coded.Ptr());
}
// Sends the click message straight to the button, without going through the pointer's hit test. A
// missing button fails the ASSERT, but that returns only from this helper and the calling test
// carries on.
void ClickButton(FrameId box, int32_t button) {
    const FrameId child = FrameGetChild(box, button);
    ASSERT_NE(child, 0u);
    CtlSendMsgNone(child, CTL_BTN_MSG_CLICK);
}

// Hears the broadcasts a test names.
std::vector<uint32_t> s_wiringHeard, s_wiringListened;
// Registers for the listed broadcasts while its own window is being created, so s_wiringListened
// must be filled before that. Ids added later are never registered. The lists are globals because
// a frame procedure is a plain function and cannot capture the fixture.
uintptr_t WiringProbe(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        for (uint32_t msg : s_wiringListened)
            FrameRegisterBroadcast(hdr->frameId, msg);
    else
        for (uint32_t msg : s_wiringListened)
            if (hdr->msgId == msg)
                s_wiringHeard.push_back(msg);
    return 0;
}

class GmViewWiringTest : public GmUiTest {
protected:
    void Enter(uint32_t observer = 0, uint32_t mapKind = MISSION_MAP_OUTPOST) {
        SetMap(kWiringMap, 2);
        EnterGame(kWiringMap, mapKind, observer, 0, OwnCharacter());
        ASSERT_NE(View(), 0u);
        // Reads and drops what entering the game sent and called, so that later reads show only
        // what the test itself caused.
        Sent();
        ViewCalls();
    }
    void Listen(std::vector<uint32_t> messages) {
        // The list is set before Make, because the probe reads it in its create message. Tests
        // call this after Enter, so broadcasts made while entering are not counted.
        s_wiringListened = std::move(messages);
        s_wiringHeard.clear();
        Make(WiringProbe, nullptr, 0, {0, 0}, {1, 1});
    }
};

}  // namespace

TEST_F(GmViewWiringTest, TheServersNoticeShowsInAMessageBoxWithOk) {
    Enter();
    const std::u16string text = Literal(u"The district closes soon");
    Serve("words 411" + UiTestTextWords(text, 61));
    const FrameId notice = FrameGetChild(Game(), UI_GAME_CHILD_NOTICE);
    ASSERT_NE(notice, 0u);
    // The three class checks hold for one and the same window: the notice's procedure, the message
    // box's and the dialog's are all among its classes.
    EXPECT_TRUE(FrameHasClass(notice, UiNoticeDialogProc));
    EXPECT_TRUE(FrameHasClass(notice, GmMsgBoxProc));
    EXPECT_TRUE(FrameHasClass(notice, UiCtlDlgProc));
    EXPECT_EQ(BodyOf(notice), "[8|'The district closes soon']");
    EXPECT_EQ(FrameGetChild(notice, DLG_MSG_CHILD_YES), 0u);
    ClickButton(notice, DLG_MSG_CHILD_OK);
    // The click may leave the box in place but marked for destruction, so either state counts as
    // closed.
    const FrameId after = FrameGetChild(Game(), UI_GAME_CHILD_NOTICE);
    EXPECT_TRUE(!after || FrameIsDestroying(after));
}

TEST_F(GmViewWiringTest, ThePartysQuestionAsksYesOrNoAndItsAnswerGoesOn) {
    Enter();
    Listen({UI_MSG_TRAVEL_CANCELLED});
    // No: the travel is cancelled.
    Serve("words 484 2");
    FrameId question = FrameGetChild(Game(), UI_GAME_CHILD_QUESTION);
    ASSERT_NE(question, 0u);
    EXPECT_TRUE(FrameHasClass(question, UiQuestionDialogProc));
    EXPECT_EQ(BodyOf(question), "[2621]");
    ClickButton(question, DLG_MSG_CHILD_NO);
    EXPECT_EQ(s_wiringHeard, std::vector<uint32_t>{UI_MSG_TRAVEL_CANCELLED});
    // Answering No stays inside the client: the broadcast is heard, and nothing goes to the
    // server.
    EXPECT_TRUE(Sent().empty());

    // Yes: the last travel is asked again.
    UiGameFakeTake();
    FrameBroadcast(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
    const std::vector<std::string> travel = UiGameFakeTake();
    // Must stop the test when it fails, since travel.back() below is undefined on an empty vector.
    ASSERT_FALSE(travel.empty());
    Serve("words 484 2");
    question = FrameGetChild(Game(), UI_GAME_CHILD_QUESTION);
    ASSERT_NE(question, 0u);
    ClickButton(question, DLG_MSG_CHILD_YES);
    // Yes must repeat exactly one request, the last one recorded, even if the return travel above
    // recorded several.
    EXPECT_EQ(UiGameFakeTake(), std::vector<std::string>{travel.back()});
}

TEST_F(GmViewWiringTest, TheStartMenusWorldMapOpensItAndLeaveObserveAsksFirst) {
    Enter();
    const FrameId bar = ViewChild(GM_VIEW_CHILD_START_MENU_BAR);
    ASSERT_NE(bar, 0u);
    // The item's id travels as the pointer value itself, so there is no record behind it to
    // dereference. The notification is raised in the bar's name, without opening the menu.
    FrameNotifyParent(bar, START_MENU_NOTIFY_ITEM, reinterpret_cast<void*>(uintptr_t{START_MENU_ITEM_WORLD_MAP}),
                      nullptr);
    EXPECT_NE(ViewChild(GM_VIEW_CHILD_WORLD_MAP), 0u);
    LeaveGame();

    Enter(1);
    Listen({UI_MSG_TRAVEL_OWN_MAP});
    FrameNotifyParent(ViewChild(GM_VIEW_CHILD_START_MENU_BAR), START_MENU_NOTIFY_ITEM,
                      reinterpret_cast<void*>(uintptr_t{START_MENU_ITEM_LEAVE_OBSERVE}), nullptr);
    const FrameId box = ViewChild(GM_VIEW_CHILD_TRAVEL_QUESTION);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(BodyOf(box), "[830]");
    // The travel broadcast has to wait for the answer: the list is empty while the box is open and
    // gains its one entry with Yes.
    EXPECT_TRUE(s_wiringHeard.empty());
    ClickButton(box, DLG_MSG_CHILD_YES);
    EXPECT_EQ(s_wiringHeard, std::vector<uint32_t>{UI_MSG_TRAVEL_OWN_MAP});
}

// ---- The frame loop ----

uint64_t s_wiringNow = 0;
// Kept outside the test because the operations below are lambdas without captures.
std::vector<uint64_t> s_wiringSuspensions;
bool s_wiringHandheld = true;

TEST_F(GmViewWiringTest, AHandheldResumedAfterMoreThanFiveSecondsReportsTheSuspensionOnce) {
    Enter();
    GmViewLoopOps ops = GmViewLoopEmptyWorldOps();
    ops.frameServices = [](float) {};  // the test's game connection keeps no message queue
    ops.fileTime = [] { return s_wiringNow; };
    ops.handheld = [] { return s_wiringHandheld; };
    ops.clientSuspended = [](uint64_t gap) { s_wiringSuspensions.push_back(gap); };
    GmViewLoopSetOps(&ops);
    s_wiringSuspensions.clear();
    // Render starts every 16 ms, then one after 5 s, one after 5 s and a bit, then as usual;
    // the same gap on a desktop says nothing.
    struct Step {
        // In these units 160000 is 16 ms and five seconds is 50000000. The limit itself still
        // counts as normal: a gap of exactly GMVIEW_SUSPENDED_GAP reports nothing, while one unit
        // more is reported, and with the whole gap rather than the excess.
        uint64_t after;  // 100-ns units
        bool handheld;
        std::vector<uint64_t> reported;
    } steps[] = {
        {160000, true, {}},
        {160000, true, {}},
        {GMVIEW_SUSPENDED_GAP, true, {}},
        {GMVIEW_SUSPENDED_GAP + 1, true, {GMVIEW_SUSPENDED_GAP + 1}},
        {160000, true, {}},
        {GMVIEW_SUSPENDED_GAP * 4, false, {}},
    };
    // The clock starts at 100 s, yet the first step expects no report.
    s_wiringNow = 1000000000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.after);
        s_wiringNow += s.after;
        s_wiringHandheld = s.handheld;
        uint32_t result = 0;
        FrameRenderStartMsg start{0.016f, 0.016f, &result};
        FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
        // The exchange empties the list as it reads it, so each step is compared with its own
        // reports only. The 16 ms step after the long gap thus proves that the report is not
        // repeated.
        EXPECT_EQ(std::exchange(s_wiringSuspensions, {}), s.reported);
    }
    // The operations live on this test's stack, so they are taken out before it returns. The loop
    // uses only EXPECT, so a failed step still gets here.
    GmViewLoopSetOps(nullptr);
}

TEST_F(GmViewWiringTest, EachUpdateAdvancesTheMissionsProgressBars) {
    Enter(0, MISSION_MAP_GAME);
    // Bar 3 at 0.25 rising by 0.5 a second.
    Serve("words 415 3" + UiTestTextWords(u"", 61) + UiTestTextWords(u"", 61) + " 0 0x3f000000 0x3e800000 11 22");
    MsnProgress bar{};
    ASSERT_TRUE(MissionCliProgressGet(3, &bar));
    // The served words carry floats as their bits: 0x3e800000 is 0.25, the value, and 0x3f000000
    // is 0.5, the rise per second.
    EXPECT_FLOAT_EQ(bar.value, 0.25f);
    // A second of updates (the frame time is smoothed, so a little less reaches the bar).
    for (int i = 0; i < 10; ++i)
        Tick(100);
    ASSERT_TRUE(MissionCliProgressGet(3, &bar));
    // Ten ticks of 100 ms make one second, so the bar can reach at most 0.25 + 0.5 * 1 = 0.75,
    // with a small allowance for rounding. The lower bound asks that more than half a second of it
    // arrives.
    EXPECT_GT(bar.value, 0.5f);
    EXPECT_LE(bar.value, 0.75f + 1e-4f);
}

// ---- The game master's chords on the program's own tools ----

TEST_F(GmViewWiringTest, TheGameMastersErrorLogChordWritesTheAgentViewsErrorsToTheLogFolder) {
    m_registerHotkeys = true;
    GmViewGmSetOps(nullptr);
    Enter(0, MISSION_MAP_GAME);
    Serve("msg 365 4");  // a game master
    AvLogf(LOG_TYPE_ERROR, "wiring test error %d", 7);
    // The counterpart to the error above: it must not turn up in the written file.
    AvLogf(LOG_TYPE_DEBUG, "wiring test note");
    char16_t folder[MAX_PATH], path[MAX_PATH];
    OsGetLogFolder(MAX_PATH, folder);
    // The file name follows the folder directly, so the folder has to end in a separator.
    StrPrintf(path, MAX_PATH, u"%sAvError.log", folder);
    // One UTF-16 unit takes at most three bytes in UTF-8, so the converted path always fits.
    char narrow[MAX_PATH * 3];
    StrToUtf8(narrow, path, sizeof(narrow));
    std::replace(narrow, narrow + strlen(narrow), '\\', '/');
    // Removes a file left by an earlier run, so that the one read below can only come from this
    // chord.
    std::remove(narrow);
    CLogCapture log;
    EXPECT_TRUE(GmViewGmKeyDown(View(), 'A', kCtrlShift));
    std::ifstream file(narrow);
    ASSERT_TRUE(file.good()) << narrow;
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("wiring test error 7\n"), std::string::npos);
    EXPECT_EQ(text.str().find("wiring test note"), std::string::npos);
    bool saved = false;
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        saved = saved || line.find("AgentView log saved to disk") != std::string::npos;
    EXPECT_TRUE(saved);
    // Windows does not remove a file that is still open, so the stream is closed first.
    file.close();
    std::remove(narrow);
}

TEST_F(GmViewWiringTest, TheGameMastersDebugChordsReachTheRendererAndTheMap) {
    m_registerHotkeys = true;
    GmViewGmSetOps(nullptr);
    StartAgentViews();
    Enter(0, MISSION_MAP_GAME);
    Serve("msg 365 4");  // a game master
    ASSERT_TRUE(GrDeviceIsCreated());
    // Starts from a known mode, so the first F9 must give 1 and the second 0.
    GrDeviceSetDebugMode(nullptr, 0);
    // F9 turns the renderer's performance display on and off.
    EXPECT_TRUE(GmViewGmKeyDown(View(), GM_KEY_F9, kCtrlShift));
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    EXPECT_TRUE(GmViewGmKeyDown(View(), GM_KEY_F9, kCtrlShift));
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
    // F2 the terrain's chunk grid.
    const CMap* map = MapGet();
    ASSERT_TRUE(map && map->terrain && map->occluders);
    // The grid's starting state is not assumed: the first press must flip its low bit, and the
    // second must bring the old value back.
    const uint32_t grid = map->terrain->showChunkGrid;
    EXPECT_TRUE(GmViewGmKeyDown(View(), GM_KEY_F2, kCtrlShift));
    EXPECT_EQ(map->terrain->showChunkGrid, grid ^ 1);
    EXPECT_TRUE(GmViewGmKeyDown(View(), GM_KEY_F2, kCtrlShift));
    EXPECT_EQ(map->terrain->showChunkGrid, grid);
    // F8 and K the occluders' planes, which this build only reports.
    for (uint32_t key : {uint32_t{GM_KEY_F8}, uint32_t{'K'}}) {
        CLogCapture log;
        EXPECT_TRUE(GmViewGmKeyDown(View(), key, kCtrlShift));
        // Each key gets a fresh capture, and the whole list is compared, so a second debug line
        // would fail the test as well.
        EXPECT_EQ(log.Take(LOG_TYPE_DEBUG),
                  std::vector<std::string>{"Occlusion plane rendering is only enabled for Dev. build versions."});
    }
}

// ---- The trade button ----

class GmViewWiringAgentsTest : public GmHudAgentsTest {};

TEST_F(GmViewWiringAgentsTest, TheTradeButtonShowsForATargetedPlayerAndItsClickAsksToTrade) {
    // The other character's player as its view tells it (the fixture's table otherwise).
    static GmViewOps ops;
    // Copied anew on each run, with only charPlayer replaced. The copy is static because the view
    // may still read its operations after the test body ends, until the fixture destroys it.
    ops = *GmViewGetOps();
    ops.charPlayer = [](uint32_t agent) { return agent == GM_HUD_TEST_FOE ? 79u : 0u; };
    GmViewSetOps(&ops);
    const FrameId button = ViewChild(GM_VIEW_CHILD_TRADE_BUTTON);
    ASSERT_NE(button, 0u);
    EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
    EXPECT_FALSE(FrameIsShown(button));
    AvSelectSetTarget(GM_HUD_TEST_FOE);
    ASSERT_TRUE(FrameIsShown(button));
    Sent();
    CtlSendMsgNone(button, CTL_BTN_MSG_CLICK);
    // The request names the target by its agent id, not by the player number 79 that charPlayer
    // returns.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{73, GM_HUD_TEST_FOE}}));
    AvSelectSetTarget(0);
    EXPECT_FALSE(FrameIsShown(button));
}

}  // namespace GmViewWiringTest_cpp
