#include "GmUiTest.h"
#include "AgentView/AvApi.h"

#include "Ui/Game/GmCam.h"
#include "Ui/UiInput.h"

#include <array>
#include <iterator>
#include <cstring>
#include <sstream>

#include "Char/CharMsg.h"
#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/ChCliBase.h"
#include "Engine/Map/Map.h"
#include "Engine/Agent/AgApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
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

constexpr float kWorld = 10000.0f;
std::array<ConstMissionRec, MISSIONS> s_maps;
MsgConnection* s_client;
std::vector<std::vector<uint32_t>> s_sent;
std::vector<std::string> s_calls;
GmUiTest* s_test;

// ---- The client's side: every module's requests go on the loopback connection ---------

void SendToServer(uint32_t bytes, const void* record) {
    if (s_client)
        MsgConnSend(s_client, bytes, record);
}
void SendWordsToServer(const uintptr_t* words, uint32_t count) {
    if (s_client)
        MsgConnSendWords(s_client, words, count);
}
const ConstMissionRec* MapRecord(uint32_t mapId) {
    return mapId < MISSIONS ? &s_maps[mapId] : nullptr;
}
uint32_t NoPref(uint32_t) {
    return 0;
}

// ---- The server's side: what arrives is kept as words ----------------------------------

bool OnServer(const void* record, void*) {
    s_sent.push_back(GmUiTestRecordWords(record));
    return true;
}

// ---- The view's neighbours, recorded ------------------------------------------------------

void Call(const std::string& line) {
    s_calls.push_back(line);
    if (s_test && s_test->m_onViewCall)
        s_test->m_onViewCall(line);
}
std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// A float as the journal shows it (up to six significant digits).
std::string Num(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

const GmViewOps kRecordingOps = {
    .chatGameEntered = [](bool entered) { Call(entered ? "chat entered" : "chat left"); },
    .chatAddCoded = [](uint32_t channel, const char16_t* coded) {
        Call("chat line " + std::to_string(channel) + " " + UiTestCoded(coded));
    },
    .avSetInputPrefs = [](uint32_t a, uint32_t b, bool pad) {
        Call("av input " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(pad));
    },
    .avSetGameMapHighlight = [](bool on) { Call("av game map " + std::to_string(on)); },
    .avSetPref17 = [](uint32_t v) { Call("av pref17 " + std::to_string(v)); },
    .avSetPickMask = [](uint32_t mask) { Call("av pick " + std::to_string(mask)); },
    .avHiddenByFrames = [] { return false; },
    .avHideAll = [] { Call("av hide all"); },
    .avUpdateDisplayMask = [] { Call("av display mask"); },
    .avEnumAgents = [](uint32_t mask, std::vector<uint32_t>* agents) {
        Call("av enum " + Hex(mask));
        if (s_test)
            *agents = s_test->m_agents;
    },
    .agentValid = [](uint32_t) { return true; },
    .iconCacheReset = [] { Call("icon reset"); },
    .partyNameTagsReset = [] { Call("tags reset"); },
    .agentTextShutdown =
        [] {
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

MsCliOps s_msOps;
PyCliOps s_pyOps;
TrdCliOps s_trdOps;
CtOps s_ctOps;
GuCliOps s_guOps;
CiCliOps s_ciOps;

}  // namespace

std::vector<uint32_t> GmUiTestRecordWords(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    const MsgSendDef* def = GamePeerFindDef(true, id);
    const uint32_t bytes = def ? MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE) : 4;
    std::vector<uint32_t> words(bytes / 4);
    memcpy(words.data(), record, words.size() * 4);
    return words;
}

void GmUiTest::SetUp() {
    UiShellTest::SetUp();
    s_test = this;
    // The camera starts from the program's field of view, whatever an earlier test's start-up
    // set from its preferences.
    GmCamSetFieldOfView(GMCAM_DEFAULT_FOV_DEGREES);
    GmCamReset();
    s_sent.clear();
    s_calls.clear();
    s_maps = {};
    // The game channel as the program registers it, mirrored on the server's side.
    MsgChannelShutdown();
    GamePeerRegisterAgentChannel();
    CharMsgRegister();
    AcctCliMsgRegister();
    ItCliMsgRegister();
    PyCliMsgRegister();
    GuCliMsgRegister();
    CiCliMsgRegister();
    GdCliMsgRegister();
    TrdCliMsgRegister();
    CommCliMsgRegister();
    MsCliRegisterChannel();
    GameMsgRegisterRest();
    GamePeerRegisterMirror(OnServer);
    static const uint8_t KEY[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
    ASSERT_TRUE(m_loop.Open(KEY));
    s_client = m_loop.client;
    AgentSetConnection(s_client);
    AgentSetWorldBounds(-kWorld, -kWorld, kWorld, kWorld);
    // Each module's requests leave on that connection; the mission table is the test's.
    s_msOps = *MsCliDefaultOps();
    s_msOps.send = SendToServer;
    s_msOps.sendWords = SendWordsToServer;
    s_msOps.mapRecord = MapRecord;
    s_msOps.prefValue = NoPref;
    MsCliSetOps(&s_msOps);
    s_pyOps = *PyCliGetOps();
    s_pyOps.send = SendToServer;
    PyCliSetOps(&s_pyOps);
    s_trdOps = *TrdCliGetOps();
    s_trdOps.send = SendToServer;
    TrdCliSetOps(&s_trdOps);
    s_ctOps = *CtGetOps();
    s_ctOps.send = SendToServer;
    CtSetOps(&s_ctOps);
    s_guOps = *GuCliGetOps();
    s_guOps.send = SendToServer;
    GuCliSetOps(&s_guOps);
    s_ciOps = *CiCliGetOps();
    s_ciOps.send = SendToServer;
    CiCliSetOps(&s_ciOps);
    GmViewSetOps(&kRecordingOps);
    // Window preferences are stored without the save that needs the program's event context.
    m_ops.prefSetWindow = [](uint32_t pref, const PrefWindow& window) { PrefStoreWindow(pref, window, false); };
}

void GmUiTest::TearDown() {
    if (m_game)
        FrameDestroy(m_game);
    m_game = 0;
    if (m_formsLoaded)
        FrFormShutdown();  // the forms stay loaded otherwise, for the tests that follow
    m_formsLoaded = false;
    AvShutdownAll();  // the agents and the agent views' records, so that no test sees the last one's
    if (m_agentViews)
        MapUnload();
    m_agentViews = false;
    GmViewSetOps(nullptr);
    CiCliSetOps(nullptr);
    GuCliSetOps(nullptr);
    CtSetOps(nullptr);
    TrdCliSetOps(nullptr);
    PyCliSetOps(nullptr);
    MsCliSetOps(nullptr);
    AgentSetConnection(nullptr);
    s_client = nullptr;
    m_loop.Close();
    GamePeerUnregisterMirror();
    MsgChannelShutdown();
    s_test = nullptr;
    UiInputShutdown();  // the key glyphs' image lists that the skill bar's images drew
    UiShellTest::TearDown();
}

void GmUiTest::LoadForms() {
    UiTestLoadContent();
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    m_formsLoaded = true;
}

void GmUiTest::SetMap(uint32_t mapId, uint32_t kind, uint32_t flags, uint32_t region) {
    ASSERT_LT(mapId, MISSIONS);
    s_maps[mapId].word[1] = region;
    s_maps[mapId].word[3] = kind;
    s_maps[mapId].word[4] = flags;
    g_gameWorld.mapKinds[mapId] = kind;
}

void GmUiTest::SetMapWord(uint32_t mapId, uint32_t word, uint32_t value) {
    ASSERT_LT(mapId, MISSIONS);
    ASSERT_LT(word, std::size(s_maps[mapId].word));
    s_maps[mapId].word[word] = value;
}

void GmUiTest::Serve(const std::string& steps) {
    std::istringstream all(steps);
    for (std::string step; std::getline(all, step, ';');) {
        std::istringstream in(step);
        std::string what;
        uint32_t id = 0;
        if (!(in >> what >> id))
            continue;
        const MsgSendDef* def = GamePeerFindDef(false, id);
        ASSERT_NE(def, nullptr) << step;
        std::vector<uint8_t> record;
        if (what == "words")
            record = GamePeerFullRecord(*def, in);
        else if (what == "msg")
            record = GamePeerWordRecord(*def, in);
        ASSERT_FALSE(record.empty()) << step;
        EXPECT_TRUE(m_loop.Play(record)) << step;
    }
}

std::vector<std::vector<uint32_t>> GmUiTest::Sent() {
    EXPECT_TRUE(m_loop.Deliver());
    std::vector<std::vector<uint32_t>> sent;
    sent.swap(s_sent);
    return sent;
}

std::vector<uint32_t> GmUiTest::SentIds() {
    std::vector<uint32_t> ids;
    for (const std::vector<uint32_t>& record : Sent())
        ids.push_back(record[0]);
    return ids;
}

void GmUiTest::EnterGame(uint32_t mapId, uint32_t mapKind, uint32_t observer, uint32_t connectFlags,
                         const std::string& seed) {
    if (!m_game)
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
    g_gameWorld.map = mapKind;
    g_gameWorld.mapId = mapId;
    Serve("words 408 " + std::to_string(m_playerId) + " " + std::to_string(mapId) + " " + std::to_string(mapKind) +
          " 1 0 " + std::to_string(observer));
    // The game frame keeps the connect flags of the map load it answered.
    uint32_t found = 0;
    UiMsgMapLoad load{nullptr, mapId, 0, 0, 0, 0, connectFlags, &found};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    Serve(seed);
    Serve("words 170");
    ViewCalls();
}

void GmUiTest::StartAgentViews() {
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    m_agentViews = true;
    AvInitAll();
}

namespace {

// Agent record 32: an agent of a class word standing at (x, y), facing +x, on team 0.
std::string CharacterMade(uint32_t agentId, uint32_t classWord, float x, float y) {
    std::ostringstream step;
    step << "msg 32 " << agentId << " " << classWord << " 1 1 " << std::showpoint << x << " " << y
         << " 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
    return step.str();
}

// Player record 88 binding a player to its agent; the name in its text field, two
// characters a word.
std::string PlayerRecord(uint32_t playerId, uint32_t agentId, const std::u16string& name) {
    std::string step = "words 88 " + std::to_string(playerId) + " " + std::to_string(agentId) + " 0 0 0 0";
    for (size_t i = 0; i < name.size(); i += 2) {
        const uint32_t low = name[i], high = i + 1 < name.size() ? name[i + 1] : 0;
        step += " " + std::to_string(low | high << 16);
    }
    return step;
}

}  // namespace

std::string GmUiTest::OwnCharacter(uint32_t agentId, const std::u16string& name, float x, float y) const {
    return "msg 31 100000;" + PlayerCharacter(agentId, m_playerId, name, x, y) + ";msg 34 " +
           std::to_string(agentId) + " 1";
}

std::string GmUiTest::PlayerCharacter(uint32_t agentId, uint32_t playerId, const std::u16string& name, float x,
                                      float y) {
    return CharacterMade(agentId, CHAR_CLASS_PLAYER_BASE + playerId, x, y) + ";" +
           PlayerRecord(playerId, agentId, name);
}

std::string GmUiTest::NpcCharacter(uint32_t agentId, uint32_t classIndex, float x, float y) {
    return CharacterMade(agentId, CHAR_CLASS_MONSTER_BASE + classIndex, x, y);
}

void GmUiTest::LeaveGame() {
    UiMsgLeaveResult result{1};
    FrameBroadcast(UI_MSG_LEAVE_RESULT, &result, nullptr);
}

FrameId GmUiTest::View() const {
    return m_game ? FrameGetChild(m_game, CONTROL_GAME_VIEW) : 0;
}

void GmUiTest::RecordCall(const std::string& line) {
    Call(line);
}

std::vector<std::string> GmUiTest::ViewCalls() {
    std::vector<std::string> calls;
    calls.swap(s_calls);
    return calls;
}
