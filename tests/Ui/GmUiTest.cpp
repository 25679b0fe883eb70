/*
 * Puts a journal in place of the game view's neighbours and a test server behind the client. SetUp
 * installs a table of recording operations, which add their lines to one shared list; ViewCalls
 * hands that list over and empties it. EnterGame builds the game frame, plays the map entry and
 * the agent set-up through the server, and drops the lines written meanwhile. The operations reach
 * the running test through a file-wide pointer that SetUp sets and TearDown clears, so one test at
 * a time can use them.
 */
#include "GmUiTest.h"

#include "Ui/Game/GmCam.h"
#include "Ui/UiInput.h"

#include <sstream>

#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/UiGame.h"
#include "Ui/UiStartup.h"
#include "Engine/Frame/FrFrame.h"
#include "UiTest.h"

namespace {

// Shared by the tests in turn, so SetUp clears it before the recording table goes in.
std::vector<std::string> s_calls;
// Null outside SetUp and TearDown; the operations that use it check it first.
GmUiTest* s_test;

// ---- The view's neighbours, recorded ------------------------------------------------------

void Call(const std::string& line) {
    // The line is stored before the hook runs, so a hook that calls ViewCalls finds it there. A
    // hook that calls RecordCall comes back through here and enters itself again.
    s_calls.push_back(line);
    if (s_test && s_test->m_onViewCall)
        s_test->m_onViewCall(line);
}
std::string Hex(uint32_t value) {
    // Lower-case digits without padding, as expected lines must spell them: 0 gives "0x0".
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// A float as the journal shows it (up to six significant digits).
std::string Num(float value) {
    // Trailing zeros are dropped: 1.0f gives "1" and 0.25f gives "0.25".
    std::ostringstream out;
    out << value;
    return out.str();
}

// Operations that must answer give fixed values and write no line: nothing is hidden by frames, an
// agent is valid, post-processing is on, the player is 0 and the allegiance 1.
const GmViewOps kRecordingOps = {
    .chatGameEntered = [](bool entered) { Call(entered ? "chat entered" : "chat left"); },
    .chatAddCoded = [](uint32_t channel, const char16_t* coded) {
        Call("chat line " + std::to_string(channel) + " " + UiTestCoded(coded));
    },
    .avSetInputPrefs = [](uint32_t a, uint32_t b, bool pad) {
        // A bool goes through to_string as a number, so pad reads 1 or 0 in the journal.
        Call("av input " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(pad));
    },
    .avSetGameMapHighlight = [](bool on) { Call("av game map " + std::to_string(on)); },
    .avSetPref17 = [](uint32_t v) { Call("av pref17 " + std::to_string(v)); },
    .avSetPickMask = [](uint32_t mask) { Call("av pick " + std::to_string(mask)); },
    .avHiddenByFrames = [] { return false; },
    .avHideAll = [] { Call("av hide all"); },
    .avUpdateDisplayMask = [] { Call("av display mask"); },
    .avEnumAgents = [](uint32_t mask, std::vector<uint32_t>* agents) {
        // The mask is recorded but does not filter: the answer is m_agents whatever was asked for,
        // and it replaces what the list held.
        Call("av enum " + Hex(mask));
        if (s_test)
            *agents = s_test->m_agents;
    },
    .agentValid = [](uint32_t) { return true; },
    .iconCacheReset = [] { Call("icon reset"); },
    .partyNameTagsReset = [] { Call("tags reset"); },
    .agentTextShutdown =
        [] {
            // An exception to recording instead of doing: the real shutdown runs too, after its
            // line is written.
            Call("agent text shutdown");
            AgentTextShutdown();  // the next view sets the texts up again
        },
    .iconCachesRelease = [] { Call("icons release"); },
    .camAimAtViewAgent = [] { Call("cam aim"); },
    .camReset = [] { Call("cam reset"); },
    .camSetRequest = [](uint32_t r, bool on) { Call("cam request " + std::to_string(r) + " " + std::to_string(on)); },
    .camSetOption = [](uint32_t o, uint32_t v) { Call("cam option " + std::to_string(o) + " " + std::to_string(v)); },
    .camSetPref22 = [](uint32_t v) { Call("cam pref22 " + std::to_string(v)); },
    .charObserveFollowOff = [] { Call("char follow off"); },
    .walkSetPlayer = [](uint32_t player) { Call("walk player " + std::to_string(player)); },
    .walkReset = [] { Call("walk reset"); },
    .walkSetPref66 = [](uint32_t v) { Call("walk pref66 " + std::to_string(v)); },
    .walkStop = [] { Call("walk stop"); },
    .skillControlsReset = [] { Call("skill controls reset"); },
    .dialogsReopen = [](uint32_t view) {
        // Written before the optional reopening, so lines which that work causes follow this one.
        Call("dialogs reopen");
        if (s_test && s_test->m_reopenDialogs)
            GmViewDialogsReopen(view);
    },
    .registerHotkeys = [](uint32_t view) {
        Call("hotkeys");
        if (s_test && s_test->m_registerHotkeys)
            GmViewRegisterHotkeys(view);
    },
    .mapBanner = [](uint32_t, uint32_t mapId) { Call("banner " + std::to_string(mapId)); },
    .helpGuideNoteMission = [](uint32_t mapId) { Call("help " + std::to_string(mapId)); },
    .outpostStateText = [](uint32_t) -> const char16_t* { return nullptr; },
    .playSound = [](uint32_t fileId, uint32_t flags) { Call("sound " + Hex(fileId) + " " + Hex(flags)); },
    .proximityClear = [] { Call("proximity clear"); },
    .postProcIsEnabled = [] { return true; },
    .postProcFadeIn = [](float s) { Call("post fade in " + Num(s)); },
    .postProcFadeOut = [](float s) { Call("post fade out " + Num(s)); },
    .postProcSetTint = [](float t, const uint32_t* colour, float sat) {
        Call("post tint " + Num(t) + " " + Hex(*colour) + " " + Num(sat));
    },
    .postProcSetTargetPair = [](float a, float b) { Call("post pair " + Num(a) + " " + Num(b)); },
    .postProcSetTargetTriple = [](float a, float f, float v) {
        Call("post triple " + Num(a) + " " + Num(f) + " " + Num(v));
    },
    .charPlayer = [](uint32_t) { return 0u; },
    .charAllegiance = [](uint32_t) { return 1u; },
    .avShowAll = [] { Call("av show all"); },
    .mapBannerHide = [] { Call("banner hide"); },
};

}  // namespace

void GmUiTest::SetUp() {
    // The base comes first, since m_ops is changed further down and must not be filled in again
    // afterwards.
    UiShellTest::SetUp();
    s_test = this;
    // The camera starts from the program's field of view, whatever an earlier test's start-up
    // set from its preferences.
    GmCamSetFieldOfView(GMCAM_DEFAULT_FOV_DEGREES);
    GmCamReset();
    s_calls.clear();
    m_server.Open();
    GmViewSetOps(&kRecordingOps);
    // Window preferences are stored without the save that needs the program's event context.
    m_ops.prefSetWindow = [](uint32_t pref, const PrefWindow& window) { PrefStoreWindow(pref, window, false); };
}

// The order matters: the game frame goes while the server is open and the recording table
// installed, so calls the view makes as it is destroyed still find both.
void GmUiTest::TearDown() {
    if (m_game)
        FrameDestroy(m_game);
    // View() answers 0 from here on instead of asking a destroyed frame.
    m_game = 0;
    if (m_formsLoaded)
        FrFormShutdown();  // the forms stay loaded otherwise, for the tests that follow
    m_formsLoaded = false;
    m_server.Close();
    GmViewSetOps(nullptr);
    s_test = nullptr;
    UiInputShutdown();  // the key glyphs' image lists that the skill bar's images drew
    UiShellTest::TearDown();
}

// Call before EnterGame, as the dialog tests do, so that the view's windows find their places when
// they are created.
void GmUiTest::LoadForms() {
    if (!m_withContent)
        UiTestLoadContent();
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    m_formsLoaded = true;
}

// Two places hold the kind, the server's mission record and the game-UI context's table; both are
// written here so that they agree.
void GmUiTest::SetMap(uint32_t mapId, uint32_t kind, uint32_t flags, uint32_t region) {
    m_server.SetMap(mapId, kind, flags, region);
    g_gameWorld.mapKinds[mapId] = kind;
}

// Writes the mission record alone. A map's kind belongs in SetMap, or the context's table keeps
// the old one.
void GmUiTest::SetMapWord(uint32_t mapId, uint32_t word, uint32_t value) {
    m_server.SetMapWord(mapId, word, value);
}

void GmUiTest::Serve(const std::string& steps) {
    m_server.Serve(steps);
}

std::vector<std::vector<uint32_t>> GmUiTest::Sent() {
    return m_server.Sent();
}

// Goes through Sent and so uses the records up; a test that needs ids and fields of the same
// records calls Sent once.
std::vector<uint32_t> GmUiTest::SentIds() {
    std::vector<uint32_t> ids;
    for (const std::vector<uint32_t>& record : Sent())
        ids.push_back(record[0]);
    return ids;
}

// May be called again after LeaveGame: the game frame is made on the first entry and kept for the
// next.
void GmUiTest::EnterGame(uint32_t mapId, uint32_t mapKind, uint32_t observer, uint32_t connectFlags,
                         const std::string& seed) {
    if (!m_game)
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
    // Set before the records are played, so that handlers running inside Serve already read the
    // new map.
    g_gameWorld.map = mapKind;
    g_gameWorld.mapId = mapId;
    // With the defaults, EnterGame(11) plays "words 408 77 11 0 1 0 0".
    Serve("words 408 " + std::to_string(m_playerId) + " " + std::to_string(mapId) + " " + std::to_string(mapKind) +
          " 1 0 " + std::to_string(observer));
    // The game frame keeps the connect flags of the map load it answered.
    uint32_t found = 0;
    UiMsgMapLoad load{nullptr, mapId, 0, 0, 0, 0, connectFlags, &found};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    // Played between the map load and the agent set-up, so what the seed makes is there when the
    // view is set up.
    Serve(seed);
    Serve("words 170");
    ViewCalls();
}

void GmUiTest::StartAgentViews() {
    m_server.StartAgentViews();
}

std::string GmUiTest::OwnCharacter(uint32_t agentId, const std::u16string& name, float x, float y) const {
    return GmTestGame::OwnCharacter(m_playerId, agentId, name, x, y);
}

std::string GmUiTest::PlayerCharacter(uint32_t agentId, uint32_t playerId, const std::u16string& name, float x,
                                      float y) {
    return GmTestGame::PlayerCharacter(agentId, playerId, name, x, y);
}

std::string GmUiTest::NpcCharacter(uint32_t agentId, uint32_t classIndex, float x, float y) {
    return GmTestGame::NpcCharacter(agentId, classIndex, x, y);
}

// Ends the view but leaves m_game standing.
void GmUiTest::LeaveGame() {
    UiMsgLeaveResult result{1};
    FrameBroadcast(UI_MSG_LEAVE_RESULT, &result, nullptr);
}

// 0 before the first EnterGame and again after LeaveGame.
FrameId GmUiTest::View() const {
    return m_game ? FrameGetChild(m_game, CONTROL_GAME_VIEW) : 0;
}

void GmUiTest::RecordCall(const std::string& line) {
    Call(line);
}

std::vector<std::string> GmUiTest::ViewCalls() {
    // The swap empties the shared list as it is read, so a line is handed out once.
    std::vector<std::string> calls;
    calls.swap(s_calls);
    return calls;
}
