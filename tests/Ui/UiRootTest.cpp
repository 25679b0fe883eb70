// The root's process-wide controls and screenshots: the graph and hide-interface keys, the
// exit menu and options window, the window buttons and the saved window state, the return
// offer, the rating notice, the play-time reminder on a stepped clock, and pictures of the
// next frame saved under the next free number (a synthetic back buffer, a temporary data
// folder).
#include "UiGameFake.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/Journal.h"
#include "UiSvcFake.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Services/UiScreen.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiContext.h"
#include "Ui/UiGame.h"
#include "Ui/UiRoot.h"

namespace UiRootTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Modifier masks for Press. kCtrlShift is the Shift bit 4 plus 2, so a key can be tried with Shift
// alone and with both.
constexpr uint32_t kShift = 4, kCtrlShift = 6;


// These variables stand at namespace scope because the functions put into m_ops capture nothing.
// SetUp resets them, so no test inherits another's values.
uint32_t g_state = UI_STATE_GAME;
// Reading with [] adds a missing preference as 0, so a test that must tell "set to 0" from "never
// set" has to store another value first.
std::map<uint32_t, uint32_t> g_values;  // preference values set
uint32_t g_region = 0;
bool g_gameMaster = false, g_handheld = false;


// Runs a real root on replaced services. What the root asks of them is written as text lines into
// the journal, and a test acts, calls Take and compares the lines, order included. State that the
// root only reads, such as the region or the UI state, comes from the variables above.
class UiRootTest : public UiShellTest {
protected:
    // Set in the constructor because the base SetUp runs before anything this class's SetUp could
    // assign.
    UiRootTest() { m_withContent = true; }
    void SetUp() override {
        UiShellTest::SetUp();
        // Must be set before the first Take, which reaches the journal through this pointer.
        g_svc = &m_svc;
        g_state = UI_STATE_GAME;
        g_region = 0;
        g_gameMaster = g_handheld = false;
        m_svc.dataPath = m_data.Path();
        m_svc.dataSys = m_data.Sys();
        UiSvcSetOps(&kUiSvcFake);
        g_values.clear();
        m_ops.uiState = [] { return g_state; };
        m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { g_values[pref] = value; };
        m_ops.accountRegion = [] { return g_region; };
        m_ops.isGameMaster = [] { return g_gameMaster; };
        m_ops.isHandheld = [] { return g_handheld; };
        // The leave message is written down and stopped here, so a test sees the request without
        // the game acting on it. Other messages go on to the frames as usual.
        m_ops.broadcast = [](uint32_t msgId, void* data) {
            if (msgId == UI_MSG_GAME_LEAVE) {
                const auto* leave = static_cast<const UiMsgGameLeave*>(data);
                // The first number is the leave field and the second toCharSelect, so "leave 1 1"
                // asks for character selection and "leave 1 0" does not.
                UiSvcFakeLine("leave %u %u", leave->leave, leave->toCharSelect);
                return;
            }
            FrameBroadcast(msgId, data, nullptr);
        };
        UiSetOps(&m_ops);
        // The play-time clock steps with the test.
        UiContextDestroy();
        TimeSetRealTime(133170048000000000ull, 1000);
        TimeUseContextClock();
        // The context is created again only after the clock was switched; one made earlier would
        // have started on the other clock.
        UiContextCreate();
        m_root = Make(UiRootProc, nullptr, 0, {0, 0}, {640, 480});
        Tick();
        // The game frame starts on the sign-in screen, whose name field takes the keys; the
        // root's keys are tested as in a game, where no field holds them.
        FrameSetFocus(0);
        // Throws away the lines written while the root was being made, so each test starts with an
        // empty journal.
        Take();
    }
    // Takes things down in reverse: the root goes first, while the replaced services, the stepped
    // clock and g_svc are still in place for whatever it calls while it is destroyed.
    void TearDown() override {
        FrameDestroy(m_root);
        Tick();
        TimeUseSystemClock();
        UiSvcSetOps(nullptr);
        // The flag belongs to the process and not to the fixture. Clearing it here also covers a
        // test that stopped early at a failed assertion.
        ParamSetFlag(PARAM_FLAG_BMP, 0);
        g_svc = nullptr;
        UiShellTest::TearDown();
    }
    // Returns the lines and leaves the journal empty, so each call covers only what happened since
    // the previous one.
    static Lines Take() { return std::exchange(g_svc->journal, {}); }
    // The chat lines of the journal since the last call.
    static Lines TakeChat() {
        // The whole journal is emptied, not just its chat lines; the other lines are lost to a
        // later Take.
        Lines chat;
        for (const std::string& line : Take())
            if (line.rfind("chat ", 0) == 0)
                chat.push_back(line);
        return chat;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_root, code); }
    // Moves the test's clock and the frame timers together.
    void Step(uint32_t ms) {
        // The clock moves before the timers run, so a timer that fires in this tick already reads
        // the new time.
        TimeAdvance(ms);
        Tick(ms);
    }
    // A requested picture is taken on this message, so a screenshot test presses the key first and
    // then calls this.
    static void RenderEnd() { FrMsgBroadcast(FRAME_MSG_RENDER_END, nullptr, nullptr); }
    std::filesystem::path Screens() const { return std::filesystem::path(m_data.Sys()) / "Screens"; }
    // A missing folder gives an empty list. The names are sorted because a directory iterator
    // promises no order.
    std::vector<std::string> ScreenFiles() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(Screens()))
            for (const auto& entry : std::filesystem::directory_iterator(Screens()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void PutScreens(const std::vector<std::string>& names) const {
        std::filesystem::create_directories(Screens());
        // The text "old" only gives the files some content; the numbering tests depend on the
        // names alone.
        for (const std::string& name : names)
            std::ofstream(Screens() / name) << "old";
    }
    // The chat line for a saved picture is text 1862 with the full path. A failed one is text 1863
    // without a path.
    std::string SavedLine(const char* name) const {
        return "chat 10 [1862|" + JournalAscii(m_data.Path()) + "\\Screens\\" + name + "]";
    }
    // A picture of a width x height back buffer in full-screen mode.
    static void ScreenSize(uint32_t width, uint32_t height) {
        // The size is stored for full-screen mode first and the switch to that mode comes last.
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, static_cast<int32_t>(width));
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, static_cast<int32_t>(height));
        GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    }

    SvcWorld m_svc;
    CTempFolder m_data;
    FrameId m_root = 0;
};

// ---- Keys ------------------------------------------------------------------------------

TEST_F(UiRootTest, TheGraphKeyTogglesTheDebugModeAndMakesTheGraphsOnce) {
    struct Case {
        const char* name;
        bool gameMaster;
        uint32_t accountType;
        // Lines expected right after "debug 1" on the first press, in this order.
        Lines made;
        // Lines expected each time the graphs are fed, one for each graph that was made.
        Lines fed;
    };
    const std::string traffic = "graph Network Traffic: Bytes in ffcdcd00, Bytes out ff00cdcd, 2000";
    const std::string ping = "graph Ping (ms): Current ff00cdcd, Average ffffff00, 1000";
    const std::string cpu = "graph Srv Context Cpu: Last CPU ffcdcd00, Last Tick Rate ff00c8e1, 100";
    // The traffic graph appears in all three cases; the ping graph is added for a game master and
    // the CPU graph for account type 1.
    const Case cases[] = {
        {"a player", false, 0, {traffic}, {"feed Network Traffic 100 101"}},
        {"a game master", true, 0, {traffic, ping}, {"feed Network Traffic 100 101", "feed Ping (ms) 30 40"}},
        {"account type 1", false, 1, {traffic, cpu}, {"feed Network Traffic 100 101", "feed Srv Context Cpu 25 20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_gameMaster = c.gameMaster;
        m_svc.accountType = c.accountType;
        // Shift and Ctrl together is not the graph key.
        Press(UI_KEY_GRAPHS, kCtrlShift);
        // A full feeding interval passes, so a graph made by mistake would show up in the journal.
        Tick(1000);
        EXPECT_EQ(Take(), Lines{});
        Press(UI_KEY_GRAPHS, kShift);
        Lines expected{"debug 1"};
        expected.insert(expected.end(), c.made.begin(), c.made.end());
        EXPECT_EQ(Take(), expected);
        Tick();
        EXPECT_EQ(Take(), c.fed);
        // The feed repeats every 1000 ms: nothing after the first 500, the same lines again after
        // the second 500.
        Tick(500);
        EXPECT_EQ(Take(), Lines{});
        Tick(500);
        EXPECT_EQ(Take(), c.fed);
        // Off: the graphs stay and keep being fed; on again makes none.
        Press(UI_KEY_GRAPHS, kShift);
        EXPECT_EQ(Take(), Lines{"debug 0"});
        Press(UI_KEY_GRAPHS, kShift);
        EXPECT_EQ(Take(), Lines{"debug 1"});
        Tick(1000);
        EXPECT_EQ(Take(), c.fed);
        // The fourth press leaves the debug mode off again, so the first press of the next case is
        // once more the one that reports "debug 1".
        Press(UI_KEY_GRAPHS, kShift);
        Take();
        // The next case starts with a new root.
        FrameDestroy(m_root);
        m_root = Make(UiRootProc, nullptr, 0, {0, 0}, {640, 480});
        // Five intervals without a line show that the old root's graph timer ended with it and
        // that a new root starts none by itself.
        Tick(5000);
        EXPECT_EQ(Take(), Lines{});
    }
}

TEST_F(UiRootTest, TheGraphTimerWithoutGraphsIsFatal) {
    // The timer's message straight to the root's procedure.
    void* param = nullptr;
    // The message is built by hand because the timer does not run before the graph key has made a
    // graph.
    const FrameMsgHdr hdr{m_root, FRAME_MSG_TIMER, &param, 0, 0, 0};
    FrameTimerMsg timer{UI_ROOT_TIMER_GRAPHS, 0};
    EXPECT_FATAL(UiRootProc(&hdr, &timer, nullptr), "s_netGraph");
}

TEST_F(UiRootTest, CtrlShiftHidesTheInterfaceAndShowsItAgain) {
    // Shift alone works for the graph key but must do nothing here, where both modifiers are
    // needed.
    Press(UI_KEY_HIDE_UI, kShift);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_TRUE(FrameIsMouseEnabled());
    Press(UI_KEY_HIDE_UI, kCtrlShift);
    EXPECT_EQ(Take(), Lines{"views hidden"});
    // The mouse goes off together with the views and must come back with them, or the shown
    // interface could not be clicked.
    EXPECT_FALSE(FrameIsMouseEnabled());
    Press(UI_KEY_HIDE_UI, kCtrlShift);
    EXPECT_EQ(Take(), Lines{"views shown"});
    EXPECT_TRUE(FrameIsMouseEnabled());
    // The language key's down and up reach the language switch.
    Press(UI_KEY_LANGUAGE);
    EXPECT_EQ(Take(), (Lines{"language key down", "language key up"}));
}

// ---- Exit menu and options -------------------------------------------------------------

TEST_F(UiRootTest, TheExitMenuOpensWhereItMayWithTheButtonsOfItsState) {
    struct Case {
        uint32_t state;
        std::vector<int32_t> buttons;  // empty: no menu
    };
    // The first four states allow no menu. Character selection offers the buttons 1, 3 and 4, and
    // a running game adds button 2.
    const Case cases[] = {
        {UI_STATE_ACCOUNT_EDIT, {}}, {UI_STATE_PREGAME_LOGIN, {}},  {UI_STATE_LOADING, {}},
        {UI_STATE_GAME_LEAVING, {}}, {UI_STATE_PREGAME_CHAR_SELECT, {1, 3, 4}}, {UI_STATE_GAME, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        g_state = c.state;
        // The key and the message are two ways to the same menu, so both must obey the same table.
        for (bool byMessage : {false, true}) {
            if (byMessage)
                FrameBroadcast(UI_MSG_OPEN_EXIT_MENU, nullptr, nullptr);
            else
                Press(UI_KEY_EXIT_MENU);
            const FrameId menu = Child(UI_ROOT_CHILD_EXIT_MENU);
            ASSERT_EQ(menu != 0, !c.buttons.empty());
            // The assertion above has already matched the missing menu with an empty button list,
            // so there is nothing left to check.
            if (!menu)
                continue;
            std::vector<int32_t> buttons;
            for (int32_t code = 1; code <= 4; ++code)
                if (FrameGetChild(menu, code))
                    buttons.push_back(code);
            EXPECT_EQ(buttons, c.buttons);
            EXPECT_TRUE(FrameHasClass(menu, UiCtlDlgProc));
            // The column: every button 150 wide, the title inside its margin.
            Tick();
            Coord2f size{};
            FrameGetPlacement(FrameGetChild(menu, UI_EXIT_BTN_QUIT), nullptr, &size, nullptr, nullptr);
            EXPECT_EQ(size.x, 150.0f);
            // Removes the menu so that the next way in has to make a new one.
            FrameDestroy(menu);
        }
    }
}

TEST_F(UiRootTest, TheExitMenusButtonsLeaveLogOutOrQuit) {
    struct Case {
        int32_t button;
        Lines journal;
        bool loginForgotten;
    };
    const Case cases[] = {
        {UI_EXIT_BTN_RESUME, {}, false},
        {UI_EXIT_BTN_CHAR_SELECT, {"leave 1 1"}, false},
        {UI_EXIT_BTN_LOG_OUT, {"leave 1 0"}, true},
        {UI_EXIT_BTN_QUIT, {"quit"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Both login settings start at values other than 0. Only logging out may clear them, and a
        // setting left alone stays at 2 or 1.
        g_values[PREF_VALUE_LAST_LOGIN_METHOD] = 2;
        g_gameWorld.flags[PREF_FLAG_PLATFORM_AUTO_LOGIN] = 1;
        // The options are opened as well, so the test can see which buttons close them along with
        // the menu.
        Press(UI_KEY_OPTIONS);
        Press(UI_KEY_EXIT_MENU);
        const FrameId menu = Child(UI_ROOT_CHILD_EXIT_MENU);
        ASSERT_NE(menu, 0u);
        // While leaving, a press changes nothing.
        g_state = UI_STATE_GAME_LEAVING;
        FrameNotifyParent(FrameGetChild(menu, c.button), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        // The ignored press must leave the menu open, since the same menu is clicked again once
        // the state is back to UI_STATE_GAME.
        EXPECT_TRUE(FrameIsValid(menu));
        EXPECT_EQ(Take(), Lines{});
        g_state = UI_STATE_GAME;
        FrameNotifyParent(FrameGetChild(menu, c.button), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        EXPECT_EQ(Take(), c.journal);
        // Quit only passes the request on and leaves the menu standing; the other three buttons
        // close it.
        const bool closes = c.button != UI_EXIT_BTN_QUIT;
        EXPECT_EQ(FrameIsValid(menu), !closes);
        // Leaving closes the options too.
        const bool leaves = c.button == UI_EXIT_BTN_CHAR_SELECT || c.button == UI_EXIT_BTN_LOG_OUT;
        // Resume and quit must keep the options window, so closing it is tied to leaving and not
        // to the menu going away.
        EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS) == 0, leaves);
        EXPECT_EQ(g_values[PREF_VALUE_LAST_LOGIN_METHOD], c.loginForgotten ? 0u : 2u);
        EXPECT_EQ(g_gameWorld.flags[PREF_FLAG_PLATFORM_AUTO_LOGIN], c.loginForgotten ? 0u : 1u);
        // Clears whatever the button left open. The calls are also made when the child is already
        // gone, as the menu is after resume.
        UiRootDestroyChild(m_root, UI_ROOT_CHILD_EXIT_MENU);
        UiRootDestroyChild(m_root, UI_ROOT_CHILD_OPTIONS);
        Tick();
    }
}

TEST_F(UiRootTest, TheOptionsKeyTogglesTheWindowWithTheStyleOfItsState) {
    struct Case {
        uint32_t state;
        uint32_t key;
        uint32_t styles;  // 0: nothing opens
    };
    // The three styles share 32. The game options key adds 8192 (8224 = 8192 + 32) and character
    // selection adds 4096 (4128 = 4096 + 32), where the game options key opens nothing.
    const Case cases[] = {
        {UI_STATE_GAME, UI_KEY_OPTIONS, 32},
        {UI_STATE_GAME, UI_KEY_OPTIONS_GAME, 8224},
        {UI_STATE_PREGAME_CHAR_SELECT, UI_KEY_OPTIONS, 4128},
        {UI_STATE_PREGAME_CHAR_SELECT, UI_KEY_OPTIONS_GAME, 0},
        {UI_STATE_LOADING, UI_KEY_OPTIONS, 0},
        {UI_STATE_NONE, UI_KEY_OPTIONS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.key);
        g_state = c.state;
        Press(c.key);
        const FrameId options = Child(UI_ROOT_CHILD_OPTIONS);
        ASSERT_EQ(options != 0, c.styles != 0);
        if (!options)
            continue;
        // The mask keeps the low 24 style bits, so a higher bit set on the frame does not disturb
        // the comparison.
        EXPECT_EQ(FrameTestStyles(options, 0xffffff), c.styles);
        EXPECT_TRUE(FrameHasClass(options, UiCtlDlgProc));
        // A second press of the key that opened the window closes it, which also leaves the next
        // case with no window.
        Press(c.key);
        EXPECT_FALSE(FrameIsValid(options));
    }
    // A travel closes the options and the exit menu.
    g_state = UI_STATE_GAME;
    // Here the window is opened by the message and not by the key, so that way in is covered too.
    FrameBroadcast(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
    ASSERT_NE(Child(UI_ROOT_CHILD_OPTIONS), 0u);
    Press(UI_KEY_EXIT_MENU);
    ASSERT_NE(Child(UI_ROOT_CHILD_EXIT_MENU), 0u);
    FrameBroadcast(UI_MSG_MISSION_TRAVEL, nullptr, nullptr);
    EXPECT_EQ(Child(UI_ROOT_CHILD_EXIT_MENU), 0u);
    EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS), 0u);
}

TEST_F(UiRootTest, TheExitMenuAndTheOptionsHoldTheGamepadWhileTheyAreOpen) {
    // Comes before the windows open, because the modal mark is checked on them right after they
    // appear.
    FrameGamepadEnable();
    g_state = UI_STATE_GAME;
    for (const auto& [key, code] : {std::pair{UI_KEY_EXIT_MENU, UI_ROOT_CHILD_EXIT_MENU},
                                    std::pair{UI_KEY_OPTIONS, UI_ROOT_CHILD_OPTIONS}}) {
        SCOPED_TRACE(code);
        Press(key);
        const FrameId opened = Child(code);
        ASSERT_NE(opened, 0u);
        EXPECT_TRUE(FrameFromId(opened)->gamepad.modal);
        // The first window is removed before the second opens, so each must take the gamepad by
        // itself.
        UiRootDestroyChild(m_root, code);
    }
    FrGamepadReset();
}

TEST_F(UiRootTest, TheOptionsAreTitledWithTheNameOfTheKeyThatOpensThem) {
    // The interface's own strings (in the archive), so that the title and the key's name decode.
    CtlTestTextContext text;
    UiTestTextStart(&text);
    // By default F11 opens the options; a letter key is named by the character it types.
    constexpr uint32_t letterO = 79;
    const char16_t typed = OsInputKeyToChar(letterO);
    // The character may come in either case, and the expected name is built from whichever was
    // returned.
    ASSERT_TRUE(typed == u'o' || typed == u'O') << int(typed);
    // Keeps the key table as it was. It has to be put back at the end, since the loop replaces it
    // for each case.
    uint32_t saved[KEYS];
    FrameGetKeyRemapTable(KEYS, saved);
    const struct {
        uint32_t key;  // acting as the options key; 0: the default table
        std::u16string name;
    } cases[] = {{0, u"F11"}, {letterO, std::u16string(1, typed)}};
    g_state = UI_STATE_GAME;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        uint32_t table[KEYS];
        std::copy(saved, saved + KEYS, table);
        if (c.key) {
            // Keys that act as the options key are first set back to themselves. After the next
            // assignment the letter is the only one left, so the window has a single key to name.
            for (uint32_t key = 0; key < KEYS; ++key)
                if (table[key] == UI_KEY_OPTIONS)
                    table[key] = key;
            table[c.key] = UI_KEY_OPTIONS;
        }
        FrameSetKeyRemapTable(KEYS, table);
        Press(UI_KEY_OPTIONS);
        const FrameId options = Child(UI_ROOT_CHILD_OPTIONS);
        ASSERT_NE(options, 0u);
        // The title and key name arrive only after files are read and text is decoded, so both are
        // awaited for up to 50 rounds. If one never comes, the comparisons below fail and the test
        // does not hang.
        for (int i = 0; i < 50 && (!*FrameGetTitle(options) || !*FrameGetHotkeyText(options)); ++i) {
            WaitFilesIdle(1);
            TextUpdate(200);
        }
        EXPECT_EQ(std::u16string(FrameGetTitle(options)), u"Options");
        EXPECT_EQ(std::u16string(FrameGetHotkeyText(options)), c.name);
        FrameDestroy(options);
    }
    FrameSetKeyRemapTable(KEYS, saved);
    CtlTestTextStop(&text);
}
// ---- Window buttons ----------------------------------------------------------------------

TEST_F(UiRootTest, WindowButtonsShowOffHandheldsInFullScreenOrBorderlessAndTheLayoutIsSaved) {
    struct Case {
        bool handheld;
        uint32_t mode;
        int32_t borderless;
        bool shown;
    };
    // The buttons replace a missing window frame: they show in full screen and in a borderless
    // window, but not in a window with a border, and not on a handheld even in full screen.
    const Case cases[] = {
        {false, GR_MODE_FULLSCREEN, 0, true}, {false, GR_MODE_WINDOWED, 1, true},
        {false, GR_MODE_WINDOWED, 0, false},  {true, GR_MODE_FULLSCREEN, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handheld << " " << c.mode << " " << c.borderless);
        g_handheld = c.handheld;
        // Adding the mode to the sizes gives each mode its own numbers, so a size saved under the
        // other mode's preference would be noticed.
        GrDeviceSetMetric(nullptr, c.mode, GR_METRIC_WIDTH, 700 + static_cast<int32_t>(c.mode));
        GrDeviceSetMetric(nullptr, c.mode, GR_METRIC_HEIGHT, 500 + static_cast<int32_t>(c.mode));
        GrDeviceSetMetric(nullptr, c.mode, GR_METRIC_BORDERLESS, c.borderless);
        GrDeviceSetMode(nullptr, c.mode);
        // A changed metric alone may not start a layout, so one is requested here and carried out
        // by the tick.
        FrameInvalidateLayout(m_root);
        Tick();
        for (int32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
            EXPECT_EQ(FrameIsShown(Child(code)), c.shown) << code;
        const bool windowed = c.mode == GR_MODE_WINDOWED;
        EXPECT_EQ(g_gameWorld.flags[PREF_FLAG_WINDOWED], windowed ? 1u : 0u);
        EXPECT_EQ(g_values[PREF_VALUE_SCREEN_BORDERLESS], static_cast<uint32_t>(c.borderless));
        // The size goes to the window preferences or the screen preferences depending on the mode,
        // so neither overwrites the other.
        EXPECT_EQ(g_values[windowed ? PREF_VALUE_WINDOW_SIZE_X : PREF_VALUE_SCREEN_SIZE_X], 700 + c.mode);
        EXPECT_EQ(g_values[windowed ? PREF_VALUE_WINDOW_SIZE_Y : PREF_VALUE_SCREEN_SIZE_Y], 500 + c.mode);
    }
    EXPECT_EQ(FrameGetChildByName(m_root, u"BtnExit"), Child(UI_ROOT_CHILD_BTN_EXIT));
    EXPECT_EQ(FrameGetChildByName(m_root, u"BtnRestore"), Child(UI_ROOT_CHILD_BTN_RESTORE));
    EXPECT_EQ(FrameGetChildByName(m_root, u"BtnMin"), Child(UI_ROOT_CHILD_BTN_MIN));
}

TEST_F(UiRootTest, WindowButtonsQuitRestoreAndMinimise) {
    // Sends the click notice from the button to its parent, the root, without simulating a mouse.
    auto click = [&](int32_t code) { FrameNotifyParent(Child(code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); };
    click(UI_ROOT_CHILD_BTN_EXIT);
    click(UI_ROOT_CHILD_BTN_MIN);
    EXPECT_EQ(Take(), (Lines{"quit", "minimise"}));
    // Restore: full screen becomes a window; a borderless window gets its border back.
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    click(UI_ROOT_CHILD_BTN_RESTORE);
    EXPECT_EQ(GrDeviceGetMode(nullptr), static_cast<uint32_t>(GR_MODE_WINDOWED));
    // The device is already windowed, so this time the button may only take the borderless metric
    // back to 0 and must leave the mode alone.
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 1);
    click(UI_ROOT_CHILD_BTN_RESTORE);
    EXPECT_EQ(GrDeviceGetMode(nullptr), static_cast<uint32_t>(GR_MODE_WINDOWED));
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS), 0);
}

// ---- Return offer, rating notice, reminder ---------------------------------------------------

TEST_F(UiRootTest, AnAcceptedReturnOfferLeavesForCharacterSelection) {
    // Asks for the stored offer by broadcast. The word starts at 99, a value no check expects, so
    // a broadcast that nobody answers is noticed.
    auto stored = [] {
        uint32_t word = 99;
        FrameBroadcast(UI_MSG_GET_RETURN_OFFER, nullptr, &word);
        return word;
    };
    // An offer of 0 opens no dialog, and the stored word reads 0.
    UiMsgReturnOffer none{0};
    FrameBroadcast(UI_MSG_RETURN_OFFER, &none, nullptr);
    EXPECT_EQ(Child(UI_ROOT_CHILD_RETURN_OFFER), 0u);
    EXPECT_EQ(stored(), 0u);
    UiMsgReturnOffer offer{5};
    FrameBroadcast(UI_MSG_RETURN_OFFER, &offer, nullptr);
    const FrameId first = Child(UI_ROOT_CHILD_RETURN_OFFER);
    // A repeated offer replaces the dialog and does not add a second one, so the first frame id
    // becomes invalid.
    FrameBroadcast(UI_MSG_RETURN_OFFER, &offer, nullptr);
    const FrameId dialog = Child(UI_ROOT_CHILD_RETURN_OFFER);
    EXPECT_FALSE(FrameIsValid(first));
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(stored(), 5u);
    // Cancelling is tried first because it must not leave the game; the same dialog then gets the
    // OK.
    FrameNotifyParent(dialog, DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_EQ(Take(), Lines{});
    FrameNotifyParent(dialog, DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    EXPECT_EQ(Take(), Lines{"leave 1 1"});
    // Accepting also changes the stored offer from 5 to 1.
    EXPECT_EQ(stored(), 1u);
}

TEST_F(UiRootTest, TheRatingNoticeNeedsRegionOneAndItsFlag) {
    struct Case {
        uint32_t region, flag;
        bool shown;
    };
    // Each of the last two cases drops one condition, so neither the region nor the flag is enough
    // alone.
    const Case cases[] = {{1, 1, true}, {1, 0, false}, {2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " " << c.flag);
        g_region = c.region;
        g_gameWorld.flags[18] = c.flag;
        FrameBroadcast(UI_MSG_PREGAME_CHAR_SELECT_SHOWN, nullptr, nullptr);
        // The notice is due exactly 1000 ms after the message: still absent at 999 and present one
        // millisecond later.
        Tick(999);
        EXPECT_EQ(Child(UI_ROOT_CHILD_RATING), 0u);
        Tick(1);
        const FrameId notice = Child(UI_ROOT_CHILD_RATING);
        EXPECT_EQ(notice != 0, c.shown);
        if (notice) {
            EXPECT_EQ(FrameGetChildByName(m_root, u"RatingKorea"), notice);
            // Shown 3.5 s, then faded out and gone.
            Tick(3500);
            EXPECT_TRUE(FrameIsValid(notice));
            // The 300 ms cover the fade. The frame is gone only after one more tick.
            Tick(300);
            Tick();
            EXPECT_FALSE(FrameIsValid(notice));
        }
        // The login screen stops the hourly notice.
        FrameBroadcast(UI_MSG_PREGAME_LOGIN_SHOWN, nullptr, nullptr);
        // A whole hour, 3600 seconds, passes in one tick, which would bring the next notice if its
        // timer were still running.
        Tick(3600 * 1000);
        EXPECT_EQ(Child(UI_ROOT_CHILD_RATING), 0u);
    }
}

TEST_F(UiRootTest, TheReminderSpeaksHourlyAndSaysSoAfterTwoHours) {
    UiMsgPlayState playing{1, 1};
    FrameBroadcast(UI_MSG_PLAY_STATE, &playing, nullptr);
    std::vector<std::pair<uint32_t, std::string>> spoken;
    // Runs 38 steps of five minutes, up to minute 190, and notes the minute of each line. The
    // small steps show when a reminder came, not just that it came.
    for (uint32_t minute = 5; minute <= 190; minute += 5) {
        Step(5 * 60 * 1000);
        for (const std::string& line : Take())
            spoken.emplace_back(minute, line);
    }
    // Builds the expected chat line with the elapsed time formatted from seconds, so 60 minutes is
    // passed as 3600.
    auto line = [](uint32_t text, uint32_t minutes) {
        return "chat 2 [" + std::to_string(text) + "|" + UiTestCoded(ConstTimeFormatElapsed(minutes * 60)) + "]";
    };
    // Two hours exactly still use text 31476; the other text comes first at minute 180.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {60, line(31476, 60)}, {120, line(31476, 120)}, {180, line(31477, 180)}};
    EXPECT_EQ(spoken, expected);
    // Without a play session the reminder is quiet.
    UiMsgPlayState stopped{0, 0};
    FrameBroadcast(UI_MSG_PLAY_STATE, &stopped, nullptr);
    // These 24 steps make two hours, in which two reminders would have come during play.
    for (int i = 0; i < 24; ++i)
        Step(5 * 60 * 1000);
    EXPECT_EQ(Take(), Lines{});
}

// ---- Screenshots --------------------------------------------------------------------------

TEST_F(UiRootTest, PicturesTakeTheNextFreeNumber) {
    struct Case {
        std::vector<std::string> present;
        const char* next;
    };
    // The next number follows the highest one present, whatever the extension: 001 and 007 give
    // 008, and ks998.x gives 999. When 999 is taken the lowest free number is used, here 002.
    // Names without exactly three digits, with another prefix or without an extension do not
    // count.
    const Case cases[] = {
        {{}, "ks001.jpg"},
        {{"ks001.jpg", "ks007.bmp"}, "ks008.jpg"},
        {{"ks999.jpg", "ks001.jpg"}, "ks002.jpg"},
        {{"ks12.jpg", "ks0034.jpg", "kz050.jpg", "ks040"}, "ks001.jpg"},
        {{"KS041.JPG", "ks998.x"}, "ks999.jpg"},
    };
    ScreenSize(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        // Pictures of the previous case would shift the numbering, so the folder is removed first.
        std::filesystem::remove_all(Screens());
        PutScreens(c.present);
        char16_t path[MAX_PATH];
        // Asking for the path does not use the number up: the key press below must save under this
        // same name.
        ASSERT_TRUE(UiScreenMakePath(MAX_PATH, path));
        EXPECT_EQ(JournalAscii(path), JournalAscii(m_data.Path()) + "\\Screens\\" + c.next);
        Press(UI_KEY_SCREENSHOT);
        RenderEnd();
        EXPECT_TRUE(std::filesystem::exists(Screens() / c.next));
        EXPECT_EQ(TakeChat(), Lines{SavedLine(c.next)});
    }
}

TEST_F(UiRootTest, APictureIsTakenOnceAtRaisedDetailWhichIsRestored) {
    ScreenSize(64, 48);
    struct Case {
        bool withInterface;
        // Detail is only ever raised: shadows of 1 become 3 for the picture, while 4 stays at 4.
        uint32_t shadows, raised;
    };
    for (const Case& c : {Case{true, 1, 3}, Case{false, 4, 4}}) {
        SCOPED_TRACE(c.withInterface);
        m_svc.shadows = c.shadows;
        // The two modes get different values, 2 and 1, so restoring one into the other would be
        // noticed. Both must be 0 while the picture is pending.
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD, 2);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD, 1);
        // Shift takes the picture without the interface.
        Press(UI_KEY_SCREENSHOT, c.withInterface ? 0 : kShift);
        Press(UI_KEY_SCREENSHOT);  // a second press before the frame is ignored
        Lines raised;
        if (!c.withInterface)
            raised.push_back("views hidden");
        raised.insert(raised.end(), {"impostors suppressed 1", "map pref 2 = 3", "map pref 1 = 3",
                                     "view pref 0 = " + std::to_string(c.raised), "map prefs applied"});
        EXPECT_EQ(Take(), raised);
        EXPECT_EQ(FrameIsMouseEnabled(), c.withInterface);
        // The cursor is hidden for both kinds of picture, while the mouse is switched off only
        // when the interface is hidden.
        EXPECT_FALSE(FrameIsCursorShown());
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD), 0);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD), 0);
        RenderEnd();
        RenderEnd();  // the root no longer listens
        // The back buffer is read and the file saved before anything is put back; restoring
        // earlier could let the interface or the lower detail into the picture.
        Lines restored{"read 64x48", SavedLine(c.withInterface ? "ks001.jpg" : "ks002.jpg")};
        if (!c.withInterface)
            restored.push_back("views shown");
        // The detail values return to what they were before the key press, and the shadows to this
        // case's own setting.
        restored.insert(restored.end(), {"impostors suppressed 0", "map pref 2 = 1", "map pref 1 = 0",
                                         "view pref 0 = " + std::to_string(c.shadows), "map prefs applied"});
        EXPECT_EQ(Take(), restored);
        EXPECT_TRUE(FrameIsMouseEnabled());
        EXPECT_TRUE(FrameIsCursorShown());
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD), 2);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD), 1);
    }
    EXPECT_EQ(ScreenFiles(), (std::vector<std::string>{"ks001.jpg", "ks002.jpg"}));
    // With no picture pending, a direct capture is fatal.
    EXPECT_FATAL(UiScreenCapture(), "s_waitComplete");
}

TEST_F(UiRootTest, TheJpegIsThePictureAndTheBmpSwitchWritesRgb) {
    constexpr uint32_t kWidth = 64, kHeight = 48;
    ScreenSize(kWidth, kHeight);
    Press(UI_KEY_SCREENSHOT);
    RenderEnd();
    // The switch changes only the format. The numbering goes on across extensions, so the second
    // picture is ks002.bmp.
    ParamSetFlag(PARAM_FLAG_BMP, 1);
    Press(UI_KEY_SCREENSHOT);
    RenderEnd();
    EXPECT_EQ(ScreenFiles(), (std::vector<std::string>{"ks001.jpg", "ks002.bmp"}));
    // The JPEG, decoded by stb_image, is close to the picture (rows top to bottom).
    std::ifstream in(Screens() / "ks001.jpg", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0, n = 0;
    // The final 3 asks stb_image for three channels per pixel, whatever the file holds, and the
    // loop below indexes by that.
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                         &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(w, static_cast<int>(kWidth));
    ASSERT_EQ(h, static_cast<int>(kHeight));
    int worst = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                // Shifts by 16, 8 and 0 pick red, green and blue out of the pixel, in the order in
                // which stb_image stores them.
                const int want = static_cast<int>(UiSvcFakePixel(x, y) >> (16 - 8 * k) & 0xff);
                worst = std::max(worst, std::abs(rgb[(y * kWidth + x) * 3 + k] - want));
            }
    stbi_image_free(rgb);
    // JPEG loses detail, so each channel may be off by up to 12 of 255; the BMP below gets no such
    // allowance.
    EXPECT_LE(worst, 12);
    // The BMP holds 24-bit RGB, exactly the picture.
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    const std::u16string bmp = std::u16string(m_data.Path()) + u"\\Screens\\ks002.bmp";
    ASSERT_TRUE(GrImageReadFile(bmp.c_str(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, static_cast<uint32_t>(GR_FORMAT_RGB888));
    ASSERT_EQ(dims.x, kWidth);
    // bits[0] is the first image level. Its rows follow each other without gaps, so a pixel starts
    // at (y * width + x) * 3.
    const auto* bytes = static_cast<const uint8_t*>(bits[0]);
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = bytes + (y * kWidth + x) * 3;
            // The bytes lie in memory as blue, green, red. The top byte is set to 0xff because the
            // expected pixel carries a full alpha there, which a 24-bit picture does not hold.
            const uint32_t got = 0xff000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
            mismatches += got != UiSvcFakePixel(x, y);
        }
    GrImageFree(bits);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(UiRootTest, APictureNeverReplacesAFile) {
    ScreenSize(16, 16);
    // A file and a link that appear after the folder was listed are skipped.
    for (bool link : {false, true}) {
        SCOPED_TRACE(link);
        std::filesystem::remove_all(Screens());
        // With 004 present, 005 is the number the listing finds free.
        PutScreens({"ks004.jpg"});
        // The replaced back-buffer read creates this name, after the number was chosen but before
        // the file is written. The save must then move on to 006.
        m_svc.appearOnRead = "ks005.jpg";
        m_svc.appearAsLink = link;
        Press(UI_KEY_SCREENSHOT);
        RenderEnd();
        EXPECT_EQ(TakeChat(), Lines{SavedLine("ks006.jpg")});
        EXPECT_EQ(ScreenFiles(), (std::vector<std::string>{"ks004.jpg", "ks005.jpg", "ks006.jpg"}));
        // The link points to a target that does not exist. Writing through it would create that
        // target, so its absence shows the link was not followed.
        EXPECT_FALSE(std::filesystem::exists(Screens() / "elsewhere"));
        if (!link) {
            std::ifstream in(Screens() / "ks005.jpg");
            std::string text;
            in >> text;
            // The other file's content must survive, not just its name.
            EXPECT_EQ(text, "theirs");
        }
        const auto perms = std::filesystem::status(Screens() / "ks006.jpg").permissions();
        // The saved picture carries no permission bits for the group or for others.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
    }
    m_svc.appearOnRead.clear();
}

TEST_F(UiRootTest, WithoutANumberOrAFolderTheChatSaysSo) {
    ScreenSize(16, 16);
    // All of 1-999 taken.
    std::vector<std::string> all;
    // Fills each number with three digits, so 1 becomes ks001.jpg. That leaves neither a number
    // above the highest nor a gap to fall back on.
    for (uint32_t n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "ks%03u.jpg", n);
        all.push_back(name);
    }
    PutScreens(all);
    char16_t path[MAX_PATH];
    EXPECT_FALSE(UiScreenMakePath(MAX_PATH, path));
    // The key is pressed all the same, so the failure must reach the player as a chat line and not
    // go by silently.
    Press(UI_KEY_SCREENSHOT);
    RenderEnd();
    EXPECT_EQ(TakeChat(), Lines{"chat 10 [1863]"});
    // A file where the folder should be.
    std::filesystem::remove_all(Screens());
    // A plain file now has the folder's name, so the folder can be neither listed nor created.
    std::ofstream(Screens()) << "in the way";
    EXPECT_FALSE(UiScreenMakePath(MAX_PATH, path));
    Press(UI_KEY_SCREENSHOT);
    RenderEnd();
    EXPECT_EQ(TakeChat(), Lines{"chat 10 [1863]"});
    // Removes the blocking file again, so that the temporary folder is left without it.
    std::filesystem::remove(Screens());
}

}  // namespace

}  // namespace UiRootTest_cpp
