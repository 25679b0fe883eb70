// The game master's chords on the game view, over the test game server: what each chord
// asks of its neighbours, the held and stepped ones, the commands that reach the server as
// chat, and that a player without the game-master flag gets none of it.
#include "Ui/GmUiTest.h"

#include <cstring>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Engine/Map/Map.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Dialog/DlgDevSound.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewGm.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiOps.h"
#include "Ui/UiTest.h"

namespace GmViewGmTest_cpp {

namespace {

// Modifier bits: 2 and 4 are Ctrl and Shift, and 1 is Alt, so 6 is exactly Ctrl with Shift, and 7
// adds Alt.
constexpr uint32_t kGmViewGmMap = 11, kOwnAgent = 40, kCtrlShift = 6;
// The 40 in these messages is kOwnAgent written out; the number in the string and the constant
// have to change together.
const std::string kGmViewGmOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";
// The same message gives the game-master flag and takes it away, so a test can serve either one at
// any time during a game.
const std::string kGameMaster = "msg 365 4", kNotGameMaster = "msg 365 0";

// Filled by the recording operations below and emptied by Calls(); the entries stand in the order
// in which the view made the calls.
std::vector<std::string> s_gmViewGmCalls;
uint32_t s_missionPoints = 3;
// Keeps the last value written, so that a chord which flips the preference reads back its own
// change: from 0 the first press writes 1.
uint32_t s_mapPref0 = 0;
// What the prop pick finds.
bool s_picked = false;
// The pick's file, name and result are not reset by SetUp; a test that presses the pick chord sets
// all three first.
uint32_t s_pickedFile = 0;
const char16_t* s_pickedName = nullptr;
// The lambdas capture nothing, so everything they answer or record lives in the file-scope
// variables above.
const GmViewGmOps kGmViewGmRecording = {
    .missionPointCount = [] { return s_missionPoints; },
    .walkToMissionPoint = [](uint32_t i) { s_gmViewGmCalls.push_back("walk point " + std::to_string(i)); },
    .walkToScreenPoint = [](const Coord2f&) { s_gmViewGmCalls.push_back("walk screen"); },
    .mapDebugDisplay = [] { s_gmViewGmCalls.push_back("map display"); },
    .mapDebugStep = [](uint32_t key) { s_gmViewGmCalls.push_back("map step " + std::to_string(key)); },
    .modelDebugStep = [] { s_gmViewGmCalls.push_back("model step"); },
    .rendererDebugFlag = [](bool on) { s_gmViewGmCalls.push_back("renderer " + std::to_string(on)); },
    .modelSuppress = [](bool on) { s_gmViewGmCalls.push_back("suppress " + std::to_string(on)); },
    .pathTexture = [] { s_gmViewGmCalls.push_back("path texture"); },
    .pathDebug = [] { s_gmViewGmCalls.push_back("path debug"); },
    .mapGetPref = [](uint32_t) { return s_mapPref0; },
    .mapSetPref = [](uint32_t pref, uint32_t value) {
        // Stored whatever the preference number is; the number shows up only in the recorded call.
        s_mapPref0 = value;
        s_gmViewGmCalls.push_back("map pref " + std::to_string(pref) + " " + std::to_string(value));
    },
    .mapApplyPrefs = [] { s_gmViewGmCalls.push_back("map apply"); },
    .agentSyncWorlds = [] { s_gmViewGmCalls.push_back("sync"); },
    .agentErrorLog = [](const char16_t* name) {
        // Narrows each UTF-16 unit to one char, which keeps the text intact for plain ASCII names
        // such as AvError.log.
        s_gmViewGmCalls.push_back("error log " + std::string(name, name + std::char_traits<char16_t>::length(name)));
    },
    .pickProp = [](const Coord2f&, uint32_t* fileId, const char16_t** name) {
        *fileId = s_pickedFile;
        *name = s_pickedName;
        // File and name are filled in even when the answer is false, so the caller has to go by
        // the result and not by the outputs.
        return s_picked;
    },
};

// Runs the game view with its neighbours replaced by the recorder. A test enters the game with or
// without the flag, presses chords, then drains one of the lists: Calls() for the operations,
// Said() for chat, ViewCalls() or PostCalls() for what the view shows.
class GmViewGmTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        m_registerHotkeys = true;
        FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
        // Installed before a test enters the game, so the view never runs against the real
        // neighbours here.
        GmViewGmSetOps(&kGmViewGmRecording);
        // The previous test's TearDown may have added entries, since a view that goes away still
        // calls the operations to undo its toggles.
        s_gmViewGmCalls.clear();
        s_missionPoints = 3;
        s_mapPref0 = 0;
    }
    // The order matters: the view leaves while the recorder is still installed, because leaving
    // calls the operations once more. Only then are the operations taken out and the camera reset,
    // so that no free-flight request carries over to the next test.
    void TearDown() override {
        LeaveGame();
        GmViewGmSetOps(nullptr);
        GmCamReset();
        GmUiTest::TearDown();
    }
    // Enters the map and, if asked, has the server grant the flag. An ASSERT in a helper returns
    // from the helper only, so a test goes on even if the view is absent.
    void Enter(bool gameMaster) {
        SetMap(kGmViewGmMap, 2);
        EnterGame(kGmViewGmMap, MISSION_MAP_GAME, 0, 0, kGmViewGmOwnCharacter);
        ASSERT_NE(View(), 0u);
        if (gameMaster)
            Serve(kGameMaster);
        // Entering the game sends messages and makes view calls of its own. Both lists are drained
        // here, so a test's first check sees only what its own steps caused.
        Sent();
        ViewCalls();
    }
    // Hands the list over and leaves an empty one, so each check covers just the calls since the
    // check before it.
    std::vector<std::string> Calls() { return std::exchange(s_gmViewGmCalls, {}); }
    // The chat texts (message 100) that reached the server since the last call.
    std::vector<std::u16string> Said() {
        // Goes through Sent(), so the records that are not chat are used up as well; a test that
        // needs both has to read Sent() itself.
        std::vector<std::u16string> texts;
        for (const std::vector<uint32_t>& record : Sent()) {
            if (record[0] != COMM_MSG_SAY)
                continue;
            // The text starts after two 32-bit words, and each further word holds two UTF-16
            // units: a record of 6 words gives (6 - 2) * 2 = 8 units. The subtraction is unsigned,
            // so a chat record needs at least two words.
            const size_t units = (record.size() - 2) * 2;
            // One unit more than the copy needs, left at zero, so the text ends even if it fills
            // its words. Building the string from the pointer stops at the first zero and so drops
            // padding: the 7 units of /.write take 4 words, which have room for 8.
            std::vector<char16_t> text(units + 1, 0);
            std::memcpy(text.data(), record.data() + 2, units * sizeof(char16_t));
            texts.emplace_back(text.data());
        }
        return texts;
    }
    // Keeps only the calls that begin with "post ". The others are drained with them and cannot be
    // checked afterwards.
    std::vector<std::string> PostCalls() {
        std::vector<std::string> post;
        for (const std::string& call : ViewCalls())
            if (call.rfind("post ", 0) == 0)
                post.push_back(call);
        return post;
    }
};

}  // namespace

// Each key is tried first with four wrong modifier sets and then with the right one. All cases
// share one game, so an expected value of 1 for a toggle means its first press.
TEST_F(GmViewGmTest, ChordsActOnlyWithExactlyCtrlAndShift) {
    struct Case {
        uint32_t key;
        // The whole list is compared, so an additional call or another order fails too. For the
        // map step the number is the key itself: 'K' is 75.
        std::vector<std::string> calls;
    } cases[] = {
        {'S', {"sync"}},
        {'O', {"path texture"}},
        {'P', {"path debug"}},
        {'A', {"error log AvError.log"}},
        {'T', {"walk screen"}},
        {'K', {"map step 75"}},
        {GM_KEY_F2, {"map display"}},
        {GM_KEY_F3, {"suppress 1"}},
        {GM_KEY_F4, {"model step"}},
        {GM_KEY_F8, {"map step 39"}},
        {GM_KEY_F9, {"renderer 1"}},
        {'V', {"map pref 0 1", "map apply"}},
        {GM_KEY_PAGE_UP, {"walk point 1"}},
    };
    Enter(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Ctrl alone, Shift alone, Alt with both, and none: the key goes on as a key action.
        for (uint32_t modifiers : {0u, 2u, 4u, 7u}) {
            // If a wrong modifier set did act, it would also flip a toggle or move the walk
            // position, and the later cases would start from another state.
            Press(c.key, modifiers);
            EXPECT_EQ(Calls(), std::vector<std::string>{}) << modifiers;
        }
        Press(c.key, kCtrlShift);
        EXPECT_EQ(Calls(), c.calls);
    }
    // The view's two toggles go back when the view goes.
    LeaveGame();
    // F3 and F9 were each pressed once with effect, so both are still on when the view goes, and
    // it has to switch them off itself. Leaving here, ahead of TearDown, makes those calls visible
    // to the test.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"suppress 0", "renderer 0"}));
}

// The position starts at 0 and wraps over the three points. Page Down goes 0 to 2 to 1, Page Up
// then goes 2, 0, 1, and the last Page Down returns to 0.
TEST_F(GmViewGmTest, PageKeysWalkTheMissionPointsRoundBothWays) {
    Enter(true);
    struct Step {
        uint32_t key;
        uint32_t point;
    } steps[] = {{GM_KEY_PAGE_DOWN, 2}, {GM_KEY_PAGE_DOWN, 1}, {GM_KEY_PAGE_UP, 2},
                 {GM_KEY_PAGE_UP, 0},   {GM_KEY_PAGE_UP, 1},   {GM_KEY_PAGE_DOWN, 0}};
    for (const Step& s : steps) {
        Press(s.key, kCtrlShift);
        EXPECT_EQ(Calls(), std::vector<std::string>{"walk point " + std::to_string(s.point)});
    }
    // A map without mission points: nothing to walk to.
    s_missionPoints = 0;
    // The count is read at the press and not kept from entry, so setting it to 0 in a running game
    // is enough. With no points there is no range to wrap in, and the press has to end without a
    // call.
    Press(GM_KEY_PAGE_UP, kCtrlShift);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

// The steps form a ring with one more stop than there are presets: each press shows the next
// preset, the press after the last one fades the effect out, and the one after that starts over.
TEST_F(GmViewGmTest, TenPostProcessingStepsShowEveryPresetThenFadeOut) {
    Enter(true);
    for (uint32_t press = 0; press < GM_VIEW_POST_PRESETS; ++press) {
        SCOPED_TRACE(press);
        Press(GM_KEY_F7, kCtrlShift);
        const std::vector<std::string> post = PostCalls();
        // A preset at full strength: targets, tint and the fade in.
        ASSERT_EQ(post.size(), 4u);
        // The fade has to come after the targets and the tint are set. The size check above also
        // keeps back() away from an empty list.
        EXPECT_EQ(post.back(), "post fade in 1");
    }
    Press(GM_KEY_F7, kCtrlShift);
    // The only call for this step: switching off sets no targets and no tint.
    EXPECT_EQ(PostCalls(), std::vector<std::string>{"post fade out 1"});
    // And round again from the first preset.
    Press(GM_KEY_F7, kCtrlShift);
    // Four calls tell a preset from the fade out, which makes one; which preset it is goes
    // unchecked.
    EXPECT_EQ(PostCalls().size(), 4u);
}

// Key() sends the press without a release, unlike Press() in the other tests, so the state while
// the key is held can be looked at.
TEST_F(GmViewGmTest, HoldingDShowsTheOtherSkillDescriptionsOnlyWhileHeld) {
    Enter(true);
    // The preference may start either way, so the test compares against the value found here
    // instead of a fixed one.
    const uint32_t before = UiGetOps()->prefFlag(PREF_FLAG_CONCISE_SKILL_TEXT);
    Key('D', kCtrlShift);
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_CONCISE_SKILL_TEXT), before ? 0u : 1u);
    // The view flag marks that the changed preference is the chord's doing and still has to be
    // undone.
    EXPECT_NE(GmViewGetFlags() & GM_VIEW_FLAG_GM_CONCISE, 0u);
    // Ctrl and Shift let go first: the key still ends the toggle.
    KeyUp('D', 0);
    // The release is recognised by the key alone. If it needed the modifiers as well, letting go
    // of Ctrl first would leave the preference changed.
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_CONCISE_SKILL_TEXT), before);
    EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_GM_CONCISE, 0u);
    // Held while the view goes: the preference is put back.
    Key('D', kCtrlShift);
    // No release reaches the view in this case, so its own leaving has to restore the preference.
    LeaveGame();
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_CONCISE_SKILL_TEXT), before);
}

// Goes through three stages in one game: no flag, flag granted, flag taken away. The view stays
// the same one throughout, so it has to follow the flag as it changes and not only as it was on
// entry.
TEST_F(GmViewGmTest, CommandsReachTheServerAsChatOnlyForAGameMaster) {
    // The agent views, so that the own character can be selected.
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    // Needs the loaded map; the end of the test takes the two down in the opposite order.
    AvInitAll();
    Enter(false);
    // With a target selected, examine has something to name, so the silence checked below comes
    // from the absent flag and not from an empty selection.
    AvSelectSetTarget(kOwnAgent);
    // One key of each kind: F10 and Z send chat, S calls an operation and F5 opens a dialog. The
    // checks below look at each of these outlets.
    for (uint32_t key : {uint32_t{GM_KEY_F10}, uint32_t{'Z'}, uint32_t{'S'}, uint32_t{GM_KEY_F5}})
        Press(key, kCtrlShift);
    // The two broadcasts do not pass through the chords, so the flag has to be checked where they
    // are handled as well.
    FrameBroadcast(UI_MSG_GM_EXAMINE, nullptr, nullptr);
    FrameBroadcast(UI_MSG_GM_TOGGLE_EXAMINE, nullptr, nullptr);
    EXPECT_EQ(Said(), std::vector<std::u16string>{});
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_DEV_SOUND), 0u);
    EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_GM_EXAMINE, 0u);

    // Granted in the running game; the same keys work from here on without entering again.
    Serve(kGameMaster);
    Press(GM_KEY_F10, kCtrlShift);
    Press('Z', kCtrlShift);
    FrameBroadcast(UI_MSG_GM_EXAMINE, nullptr, nullptr);
    // The texts arrive in the order of the requests, and the 40 is the id of the selected agent.
    EXPECT_EQ(Said(), (std::vector<std::u16string>{u"/.write", u"/.hotkey 1 4", u"/.examine 40"}));
    // Examine mode: announced, and every selection change examines the new target.
    ViewCalls();
    FrameBroadcast(UI_MSG_GM_TOGGLE_EXAMINE, nullptr, nullptr);
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{"chat line 10 [8|Examine mode enabled.]"});
    // Clearing the selection first makes the next call a real change of target. The clearing
    // itself sends nothing: of the two changes, only the one to agent 40 gives a command.
    AvSelectSetTarget(0);
    AvSelectSetTarget(kOwnAgent);
    EXPECT_EQ(Said(), std::vector<std::u16string>{u"/.examine 40"});

    // The server takes the flag away: examine mode ends and the chords are gone.
    Serve(kNotGameMaster);
    // Losing the flag has to clear the mode too; otherwise later selections would go on sending
    // commands.
    EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_GM_EXAMINE, 0u);
    Press(GM_KEY_F10, kCtrlShift);
    FrameBroadcast(UI_MSG_GM_EXAMINE, nullptr, nullptr);
    EXPECT_EQ(Said(), std::vector<std::u16string>{});
    // The view has to go before the agent views and the map it works on. TearDown's own LeaveGame
    // would come too late for that.
    LeaveGame();
    AvShutdownAll();
    MapUnload();
}

// The chord is a toggle on the camera's request: the first press sets it to 1, the second puts it
// back to 0.
TEST_F(GmViewGmTest, FreeFlightChordFliesTheCameraAndGivesItsKeys) {
    Enter(true);
    Press('F', kCtrlShift);
    EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT), 1u);
    Press('F', kCtrlShift);
    EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT), 0u);
}

TEST_F(GmViewGmTest, DeveloperDialogChordsToggleTheirChildren) {
    Enter(true);
    // The casts give both child codes one type, which the braced list needs for its element type
    // to be deduced.
    for (int32_t code : {int32_t{GM_VIEW_CHILD_DEV_SOUND}, int32_t{GM_VIEW_CHILD_DEV_TEXT}}) {
        SCOPED_TRACE(code);
        const uint32_t key = code == GM_VIEW_CHILD_DEV_SOUND ? GM_KEY_F5 : GM_KEY_F6;
        Press(key, kCtrlShift);
        EXPECT_NE(ViewChild(code), 0u);
        Press(key, kCtrlShift);
        // The second press destroys the child and does not just hide it, so the code no longer
        // finds a frame.
        EXPECT_EQ(ViewChild(code), 0u);
        // Closed, it opens again.
        Press(key, kCtrlShift);
        EXPECT_NE(ViewChild(code), 0u);
    }
    // The loop ends on a third press, so both dialogs are open here. This check and the one on the
    // sound dialog below rely on that.
    EXPECT_EQ(FrameGetChildByName(View(), u"DevText"), ViewChild(GM_VIEW_CHILD_DEV_TEXT));
    // A second sound dialog beside the first is a programming error.
    void* param = nullptr;
    // Built by hand and passed straight to the dialog's procedure, since the chord would close the
    // open dialog instead of making another.
    FrameMsgHdr create{};
    create.frameId = ViewChild(GM_VIEW_CHILD_DEV_SOUND);
    create.msgId = FRAME_MSG_CREATE;
    create.param = &param;
    // The open dialog has already raised the instance count to 1, so the check in a second
    // creation finds it non-zero and stops.
    EXPECT_FATAL(DlgDevSoundProc(&create, &param, nullptr), "!s_instance++");
}

// Events are broadcast while the log is off, on, and off again. A listening frame writes the
// resulting chat lines into the list that ViewCalls() returns.
TEST_F(GmViewGmTest, TheSkillEventLogWritesEachEventWhileOn) {
    // A lambda without captures, so it converts to the plain procedure pointer a frame needs. All
    // messages go on to the base procedure, the recorded ones too.
    static uintptr_t (*const probe)(const FrameMsgHdr*, void*, void*) = [](const FrameMsgHdr* hdr, void* data,
                                                                            void* result) -> uintptr_t {
        if (hdr->msgId == UI_MSG_CHAT_LINE) {
            const auto* line = static_cast<const UiMsgChatLine*>(data);
            GmUiTest::RecordCall("line " + std::to_string(line->commType) + " " + UiTestCoded(line->codedText));
        }
        return FrameCallBaseProc(hdr, data, result);
    };
    Enter(true);
    const FrameId listener = FrameCreate(Game(), 0, 900, probe, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_CHAT_LINE);
    // Word 38 of the skill's row is the number by which the log line is expected to name the
    // skill. Reading it from the table saves the test from repeating it.
    const uint32_t skill = 3415, skillName = ConstSkillGet(skill)->word[38];
    struct Case {
        uint32_t event;
        const char* verb;
    } cases[] = {{UI_MSG_SKILL_EVENT_CANCELED, " canceled "},
                 {UI_MSG_SKILL_EVENT_EXECUTED, " executed "},
                 {UI_MSG_SKILL_EVENT_USED, " used "},
                 {UI_MSG_SKILL_EVENT_INTERRUPTED, " was interrupted while using "},
                 {UI_MSG_SKILL_EVENT_WARMING_UP, " is warming up "}};
    // As large as the largest of the agent views' records (the skill start's), which the
    // other windows on these messages read.
    struct Record {
        // The event comes first, so a reader that takes the data as a GmViewSkillEvent finds agent
        // and skill at the start.
        GmViewSkillEvent event;
        float impact, activation;
    };
    Record record{{kOwnAgent, skill}, 0.0f, 0.0f};
    // Sent before the chord is first pressed, to show that the log starts switched off.
    FrameBroadcast(UI_MSG_SKILL_EVENT_USED, &record, nullptr);
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});  // the log is off
    Press('L', kCtrlShift);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        FrameBroadcast(c.event, &record, nullptr);
        const std::vector<std::string> calls = ViewCalls();
        ASSERT_EQ(calls.size(), 1u);
        // Looks for the verb and skill parts only, as the agent's name comes ahead of them and is
        // not checked here.
        EXPECT_NE(calls[0].find(std::string("[8|") + c.verb + "][" + std::to_string(skillName) + "]"),
                  std::string::npos)
            << calls[0];
        // rfind with position 0 can match only at the start, so this tests the prefix: the line
        // has to go out as type 5.
        EXPECT_EQ(calls[0].rfind("line 5 ", 0), 0u) << calls[0];
    }
    // A skill the table lacks is refused; an unknown agent is named by text 3.
    GmViewLogSkillEvent(UI_MSG_SKILL_EVENT_USED, {kOwnAgent, CONST_SKILLS});
    // CONST_SKILLS is one past the last valid id. The log is still on, so the empty list shows the
    // refusal and not a log that is off.
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    Record nobody{{0, skill}, 0.0f, 0.0f};
    FrameBroadcast(UI_MSG_SKILL_EVENT_USED, &nobody, nullptr);
    // With agent 0 the name part is known as well, so the whole line can be compared.
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{"line 5 [3][8| used ][" + std::to_string(skillName) + "]"});
    // The second press switches the log off again, and the same event then leaves no line.
    Press('L', kCtrlShift);
    FrameBroadcast(UI_MSG_SKILL_EVENT_USED, &record, nullptr);
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    FrameDestroy(listener);
}

// Shows which description wins: a file id that is not 0 is printed in hex even though a name is
// there too, as with 0x1a2b and "x". The name is used when the id is 0.
TEST_F(GmViewGmTest, PropPickLogsWhatTheRayMeets) {
    struct Case {
        bool picked;
        uint32_t fileId;
        const char16_t* name;
        const char* line;
    } cases[] = {
        {false, 0, nullptr, "No prop intersection found"},
        {true, 0x1a2b, u"x", "Intersection with prop file 0x1a2b found"},
        {true, 0, u"Tree.mdl", "Intersection with prop file \"Tree.mdl\" found"},
    };
    Enter(true);
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        s_picked = c.picked;
        s_pickedFile = c.fileId;
        s_pickedName = c.name;
        // Drops whatever was logged before this press, so the check sees one case at a time.
        log.TakeAll();
        Press(GM_KEY_F11, kCtrlShift);
        // Compares the full list of debug lines, so a second line for the same press would fail.
        EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), std::vector<std::string>{c.line});
    }
}

}  // namespace GmViewGmTest_cpp
