// The game view's key actions under the default key map: the walking keys walk and turn the
// player's character until released (its figure in the world walking in its walk and
// standing again), and the held camera keys last as long as the key.
#include "GmUiTest.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Char/CharData.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsPlayer.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Model/ModelIface.h"
#include "ModelWriter/StageWriter.h"
#include "Ui/UiPregame.h"
#include "UiTestFiles.h"
#include "fakes/FakeMap.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Download/FeatureToggle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmCamCtl.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmWalk.h"

namespace GmViewKeysTest_cpp {

namespace {

constexpr uint32_t kGmViewKeysMap = 11;
// The player's own character, agent 40 of player 77, made facing +x; with its player record,
// declared the controlled character.
const std::string kOwnMade =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0";
const std::string kOwnCharacter = kOwnMade + ";words 88 77 40;msg 34 40 1";

// Walking as the program has it, its requests going to the test's game connection; only the
// agent view, the camera's view vector and the map, which the fixture lacks, are answered
// here (the character stands still, facing and looking along +x, on open ground).
GmWalkOps WalkOps() {
    GmWalkSetOps(nullptr);
    GmWalkOps ops = GmWalkGetOps();
    ops.agentHasView = [](uint32_t agent) { return agent != 0; };
    ops.agentVelocity = [](uint32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; };
    ops.camViewVector = [](Coord3f* out) { *out = {1.0f, 0.0f, 0.0f}; };
    ops.pickGround = [](const Coord2f&, AgentPoint*) { return false; };
    ops.insideMap = [](const AgentPoint&) { return true; };
    return ops;
}

class GmViewKeysTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        m_registerHotkeys = true;
        FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
        m_walkOps = WalkOps();
        GmWalkSetOps(&m_walkOps);
        GmWalkShutdown();
        GmCamReset();
    }
    void TearDown() override {
        GmWalkShutdown();
        GmWalkSetOps(nullptr);
        GmCamReset();
        GmUiTest::TearDown();
    }
    void Enter(uint32_t observer = 0, uint32_t mapKind = 2) {
        SetMap(kGmViewKeysMap, mapKind);
        EnterGame(kGmViewKeysMap, MISSION_MAP_GAME, observer, 0, kOwnCharacter);
        ASSERT_NE(View(), 0u);
        GmWalkSetPlayer(m_playerId);  // the recording table only notes the view's call
        Sent();
    }
    void Update(float seconds = 0.05f) {
        FrameUpdateMsg update{seconds, seconds};
        FrMsgSend(FrameFromId(View()), FRAME_MSG_UPDATE, &update, nullptr);
    }
    GmWalkOps m_walkOps{};
};

}  // namespace

namespace {

// A word of a request as the float it carries.
float F(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}
float FacingYaw() {
    float facing[2] = {};
    CharCliGetFacing(facing);
    return std::atan2(facing[1], facing[0]);
}

constexpr uint32_t kMoveDirection = 61, kCancel = 40, kStopReport = 71;
// Physical keys and what the default map makes of them.
constexpr uint32_t kKeyW = 87, kKeyS = 83, kKeyA = 65, kKeyD = 68, kKeyQ = 81, kKeyE = 69, kKeyZ = 90;
constexpr uint32_t kKeyEscape = 9, kKeyAlt = 0, kKeyCtrl = 1, kKeyShift = 2;

uintptr_t PlainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

// Stands in for a window of the view and notes the control messages it gets.
std::vector<std::string> s_probeMessages;
uintptr_t ProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= 84 && hdr->msgId <= 89)
        s_probeMessages.push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + " " +
                                  std::to_string(hdr->msgId) + " " +
                                  std::to_string(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

TEST_F(GmViewKeysTest, WalkingKeysSendTheirMoveWhileHeldAndStopOnRelease) {
    // The character at (100, 100) faces +x; a move is the position, the step and its code.
    struct Case {
        uint32_t key;
        float dx, dy;
        uint32_t code;
    } cases[] = {
        {kKeyW, 768.0f, 0.0f, 1},   // forward
        {kKeyS, -768.0f, 0.0f, 4},  // back
        {kKeyQ, 0.0f, 768.0f, 7},   // strafe left
        {kKeyE, 0.0f, -768.0f, 8},  // strafe right
    };
    Enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Key(c.key);
        Update();
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), 7u);
        EXPECT_EQ(sent[0][0], kMoveDirection);
        EXPECT_FLOAT_EQ(F(sent[0][1]), 100.0f);
        EXPECT_FLOAT_EQ(F(sent[0][2]), 100.0f);
        EXPECT_FLOAT_EQ(F(sent[0][4]), c.dx);
        EXPECT_FLOAT_EQ(F(sent[0][5]), c.dy);
        EXPECT_EQ(sent[0][6], c.code);
        EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_KEY_WALK), 1u);
        KeyUp(c.key);
        Update();
        Update();
        EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_KEY_WALK), 0u);
        EXPECT_EQ(GmWalkGetStatus().forward + GmWalkGetStatus().backward + GmWalkGetStatus().strafeLeft +
                      GmWalkGetStatus().strafeRight,
                  0u);
        // Letting go stops the character and tells the server where.
        EXPECT_EQ(SentIds(), std::vector<uint32_t>{kStopReport});
    }
}

TEST_F(GmViewKeysTest, TurnKeysTurnTheStandingCharacterOnlyWhileHeld) {
    struct Case {
        uint32_t key;
        float sign;
    } cases[] = {{kKeyA, 1.0f}, {kKeyD, -1.0f}};
    Enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const float before = FacingYaw();
        Key(c.key);
        Update(0.1f);
        const float turned = FacingYaw();
        // 120 degrees a second at full speed while standing.
        EXPECT_NEAR((turned - before) * c.sign, GMWALK_TURN_SPEED * 0.1f, 1e-3f);
        KeyUp(c.key);
        Update(0.1f);
        EXPECT_FLOAT_EQ(FacingYaw(), turned);
        EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_KEY_WALK), 0u);
    }
}

TEST_F(GmViewKeysTest, HeldKeysLastExactlyAsLongAsTheKey) {
    struct Case {
        uint32_t key;  // a physical key of the default map, or the action itself
        bool (*held)();
    } cases[] = {
        {GM_VIEW_KEY_FREE_LOOK, [] { return GmCamIsFreeLook(); }},  // no key of its own by default
        {kKeyZ, [] { return GmCamRec().reverseView != 0; }},
        {kKeyShift, [] { return (GmViewGetFlags() & GM_VIEW_FLAG_CALL_MODIFIER) != 0; }},
        // The display keys show the opposite of their preferences (both off here).
        {kKeyAlt, [] { return (GmViewGetFlags() & GM_VIEW_FLAG_PREF_89) != 0; }},
        {kKeyCtrl, [] { return (GmViewGetFlags() & GM_VIEW_FLAG_PREF_90) != 0; }},
    };
    Enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.held());
        Key(c.key);
        EXPECT_TRUE(c.held());
        KeyUp(c.key);
        EXPECT_FALSE(c.held());
    }
}

TEST_F(GmViewKeysTest, AnObserverDoesNotWalkButKeepsTheCameraKeys) {
    Enter(1);
    Key(kKeyW);
    Update();
    EXPECT_EQ(GmWalkGetStatus().forward, 0u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    KeyUp(kKeyW);
    Key(kKeyZ);
    EXPECT_EQ(GmCamRec().reverseView, 1u);
    KeyUp(kKeyZ);
}

TEST_F(GmViewKeysTest, WhileTheWorldMapCoversTheScreenOnlyItsKeysAct) {
    Enter();
    const FrameId map = FrameCreate(View(), 0, GM_VIEW_CHILD_WORLD_MAP, PlainProc, nullptr, nullptr);
    ASSERT_NE(map, 0u);
    FrameSetUserData(map, 2);
    Key(kKeyW);
    Update();
    Key(kKeyZ);
    EXPECT_EQ(GmWalkGetStatus().forward, 0u);
    EXPECT_EQ(GmCamRec().reverseView, 0u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    KeyUp(kKeyW);
    KeyUp(kKeyZ);
    // Opening or closed, the map lets every key through.
    FrameSetUserData(map, 1);
    Key(kKeyW);
    Update();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kMoveDirection});
    KeyUp(kKeyW);
}

TEST_F(GmViewKeysTest, EscapeClosesTheOpenDialogsBeforeItCancels) {
    Enter();
    ASSERT_NE(GmViewDialogShow(View(), DLG_INVENTORY, true, nullptr), 0u);
    Press(GM_VIEW_KEY_ESCAPE);
    EXPECT_EQ(DialogGetFrame(View(), DLG_INVENTORY), 0u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    // Nothing left to close: the current action is cancelled and the character stopped where
    // it stands (reported once: it has not moved since).
    Press(GM_VIEW_KEY_ESCAPE);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{kCancel, kStopReport}));
    // The Escape key of the default map cancels at once.
    Press(kKeyEscape);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kCancel});
}

TEST_F(GmViewKeysTest, AKeyOfStartMenuItemsActsOnlyWhileOneOfThemIsAvailable) {
    // The map window's key: its start-menu item cannot be chosen in a map of kind 4.
    constexpr uint32_t kMapWindowKey = 182, kMapWindowDialog = 23;
    struct Case {
        uint32_t mapKind;
        bool opens;
    } cases[] = {{2, true}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapKind);
        Enter(0, c.mapKind);
        Press(kMapWindowKey);
        EXPECT_EQ(DialogGetFrame(View(), kMapWindowDialog) != 0, c.opens);
        LeaveGame();
    }
}

TEST_F(GmViewKeysTest, WeaponChatAndPartyKeysReachTheirWindows) {
    constexpr uint32_t kShift = 0x4, kCtrl = 0x2;
    struct Case {
        uint32_t key, modifiers;
        std::vector<std::string> messages;  // child code, message, value
    } cases[] = {
        {129, 0, {"125 84 0"}},
        {132, 0, {"125 84 3"}},
        {134, 0, {"125 85 1"}},
        {134, kShift, {"125 85 0"}},
        {315, 0, {"125 85 1"}},
        {316, kShift, {"125 85 0"}},
        {136, 0, {"13 88 0", "13 85 0"}},
        {136, kCtrl, {}},  // a whisper needs a targeted player
        {309, 0, {"99 84 0"}},
    };
    Enter();
    for (int32_t code : {GM_VIEW_CHILD_WEAPON_BAR, GM_VIEW_CHILD_CHAT, CONTROL_PARTY_MAIN}) {
        GmViewDestroyChildren(View(), code);
        ASSERT_NE(FrameCreate(View(), 0, code, ProbeProc, nullptr, nullptr), 0u);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.modifiers);
        s_probeMessages.clear();
        Press(c.key, c.modifiers);
        EXPECT_EQ(s_probeMessages, c.messages);
    }
    // A hidden party window is left alone.
    GmViewChildShow(View(), CONTROL_PARTY_MAIN, false, GM_VIEW_HIDE_REQUEST);
    s_probeMessages.clear();
    Press(309);
    EXPECT_EQ(s_probeMessages, std::vector<std::string>{});
}

namespace {

void FireTimer(FrameId view, uint32_t timerId) {
    FrameTimerMsg timer{timerId, 0.3f};
    FrMsgSend(FrameFromId(view), FRAME_MSG_TIMER, &timer, nullptr);
}
uint32_t MapState(FrameId view) {
    return FrameGetUserData(FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP));
}
bool HudHiddenByMap() {
    return (GmViewGetHideByte(GM_VIEW_CHILD_CHAT) & (1u << GM_VIEW_HIDE_WORLD_MAP)) != 0;
}

}  // namespace

TEST_F(GmViewKeysTest, TheWorldMapKeyOpensTheMapWhichCoversTheScreenAfterItsFadeAndClosesIt) {
    constexpr uint32_t kOpening = 0, kClosed = 1, kCovering = 2;
    Enter();
    Press(GM_VIEW_KEY_WORLD_MAP);
    ASSERT_NE(ViewChild(GM_VIEW_CHILD_WORLD_MAP), 0u);
    EXPECT_EQ(MapState(View()), kOpening);
    EXPECT_FALSE(GmViewWorldMapIsFull(View()));
    EXPECT_FALSE(HudHiddenByMap());
    // The fade's end: the map covers the screen and the HUD goes.
    FireTimer(View(), GM_VIEW_TIMER_WORLD_MAP);
    EXPECT_EQ(MapState(View()), kCovering);
    EXPECT_TRUE(GmViewWorldMapIsFull(View()));
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    EXPECT_TRUE(HudHiddenByMap());
    Press(GM_VIEW_KEY_WORLD_MAP);
    EXPECT_EQ(MapState(View()), kClosed);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    EXPECT_FALSE(HudHiddenByMap());
    // Opened again and closed while still fading in: the fade's end no longer covers.
    Press(GM_VIEW_KEY_WORLD_MAP);
    EXPECT_EQ(MapState(View()), kOpening);
    Press(GM_VIEW_KEY_WORLD_MAP);
    EXPECT_EQ(MapState(View()), kClosed);
    FireTimer(View(), GM_VIEW_TIMER_WORLD_MAP);
    EXPECT_EQ(MapState(View()), kClosed);
    EXPECT_FALSE(HudHiddenByMap());
    // A state the map cannot have is taken as opening (and so closes).
    FrameSetUserData(ViewChild(GM_VIEW_CHILD_WORLD_MAP), 7);
    CLogCapture log;
    GmViewWorldMapToggle(View());
    EXPECT_EQ(MapState(View()), kClosed);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(GmViewKeysTest, TheWayOutClosesTheWorldMapThenTheDialogsAndOnlyThenCancels) {
    constexpr uint32_t kClosed = 1;
    Enter();
    Press(GM_VIEW_KEY_WORLD_MAP);
    FireTimer(View(), GM_VIEW_TIMER_WORLD_MAP);
    ASSERT_NE(GmViewDialogShow(View(), DLG_INVENTORY, true, nullptr), 0u);
    // While the map covers the screen the way out still acts: it closes the map alone.
    Press(GM_VIEW_KEY_ESCAPE);
    EXPECT_EQ(MapState(View()), kClosed);
    EXPECT_NE(DialogGetFrame(View(), DLG_INVENTORY), 0u);
    Press(GM_VIEW_KEY_ESCAPE);
    EXPECT_EQ(DialogGetFrame(View(), DLG_INVENTORY), 0u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    Press(GM_VIEW_KEY_ESCAPE);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{kCancel, kStopReport}));
}

// With an open dialog, a manual target and a carried bundle, the way out first closes the
// dialog (its own close key), then clears the target, then asks the server to drop the
// bundle, and only then cancels; each step leaves the later ones for the next press.
TEST_F(GmViewKeysTest, TheWayOutClosesTheDialogThenClearsTheTargetThenDropsTheBundleThenCancels) {
    constexpr uint32_t kDropBundle = 46;
    StartAgentViews();
    SetMap(kGmViewKeysMap, 2);
    // Item 900 is a bundle (type 6), held in the own character's hand slot.
    EnterGame(kGmViewKeysMap, MISSION_MAP_GAME, 0, 0,
              OwnCharacter() + ";" + PlayerCharacter(41, 79) + ";words 352 900 4242 6;msg 110 40 0 900");
    Sent();
    ASSERT_EQ(CharCliGetOwnAttachedId(), 900u);
    ASSERT_NE(GmViewDialogShow(View(), DLG_INVENTORY, true, nullptr), 0u);
    AvSelectSetTarget(41);
    ASSERT_EQ(AvSelectGetManualTarget(), 41u);
    Sent();

    struct Step {
        const char* what;
        uint32_t target;
        bool dialog;
        std::vector<uint32_t> sent;
        std::string answer;  // the server's answer before the next press
    } steps[] = {
        {"the dialog", 41, false, {}, ""},
        {"the target", 0, false, {}, ""},
        {"the bundle", 0, false, {kDropBundle}, "msg 110 40 0 0"},
        {"the action", 0, false, {kCancel, kStopReport}, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Press(GM_VIEW_KEY_ESCAPE);
        EXPECT_EQ(AvSelectGetManualTarget(), step.target);
        EXPECT_EQ(DialogGetFrame(View(), DLG_INVENTORY) != 0, step.dialog);
        EXPECT_EQ(SentIds(), step.sent);
        Serve(step.answer);
    }
    EXPECT_EQ(CharCliGetOwnAttachedId(), 0u);
}

TEST_F(GmViewKeysTest, HeroFlagKeysArmTheCompassFlagsAndThePartyCancelClearsThem) {
    Enter();
    GmViewDestroyChildren(View(), GM_VIEW_CHILD_COMPASS);
    ASSERT_NE(FrameCreate(View(), 0, GM_VIEW_CHILD_COMPASS, ProbeProc, nullptr, nullptr), 0u);
    struct Case {
        uint32_t key;
        std::string message;
    } cases[] = {
        {214, "14 88 0"}, {215, "14 88 1"}, {217, "14 88 3"}, {258, "14 88 4"}, {261, "14 88 7"}, {219, "14 89 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        s_probeMessages.clear();
        Press(c.key);
        EXPECT_EQ(s_probeMessages, std::vector<std::string>{c.message});
    }
    // The view's own cancel arms flag 8; any other key is a programming error.
    s_probeMessages.clear();
    GmViewHeroFlag(View(), CONST_KEY_ACTION_CANCEL);
    EXPECT_EQ(s_probeMessages, std::vector<std::string>{"14 88 8"});
    EXPECT_FATAL(GmViewHeroFlag(View(), 218),
                 "key == CONST_KEY_COMMAND_HENCHMEN || key == CONST_KEY_COMMAND_HERO1 || key == "
                 "CONST_KEY_COMMAND_HERO2 || key == CONST_KEY_COMMAND_HERO3 || key == CONST_KEY_COMMAND_HERO4 || key == "
                 "CONST_KEY_COMMAND_HERO5 || key == CONST_KEY_COMMAND_HERO6 || key == CONST_KEY_COMMAND_HERO7 || key == "
                 "CONST_KEY_ACTION_CANCEL || key == CONST_KEY_COMMAND_PARTY_CANCEL");
}

TEST_F(GmViewKeysTest, AHeroSkillKeyUsesItsSkillOnTheTargetOrCallsItWithTheModifierInGameMapsOnly) {
    // Hero 5 active as agent 43 with skill 100 on hot key 0 of its bar (217: agent, count and
    // skills, count and copies, the initial flag), commanded from slot 2.
    const std::string hero = "words 114 5 1;words 113 5 43 9 0;words 217 43 1 100 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 1";
    constexpr uint32_t kSlot2HotKey0 = 245, kSlot2HotKey1 = 246, kSlot0HotKey0 = 229;
    struct Case {
        uint32_t mapKind;  // MISSION_MAP_*
        uint32_t key;
        bool call;
        bool sends;
    } cases[] = {
        {MISSION_MAP_GAME, kSlot2HotKey0, false, true},   {MISSION_MAP_GAME, kSlot2HotKey0, true, true},
        {MISSION_MAP_GAME, kSlot2HotKey1, false, false},  // nothing on that hot key
        {MISSION_MAP_GAME, kSlot0HotKey0, false, false},  // no hero in that slot
        {MISSION_MAP_OUTPOST, kSlot2HotKey0, false, false}, {MISSION_MAP_OUTPOST, kSlot2HotKey0, true, true},
    };
    std::vector<uint32_t> used, called;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapKind << " " << c.key << " " << c.call);
        SetMap(kGmViewKeysMap, 2);
        EnterGame(kGmViewKeysMap, c.mapKind, 0, 0, kOwnCharacter + ";" + hero);
        ASSERT_TRUE(GmContextExists());
        GmContextGet()->heroCommanderSlot[2] = 5;
        GmContextGet()->heroCommanders.Append(GmHeroCommanderEntry{0, 2, 5});
        Sent();
        if (c.call)
            Key(GM_VIEW_KEY_CALL_MODIFIER);
        Press(c.key);
        if (c.call)
            KeyUp(GM_VIEW_KEY_CALL_MODIFIER);
        const std::vector<uint32_t> ids = SentIds();
        EXPECT_EQ(ids.size(), c.sends ? 1u : 0u) << testing::PrintToString(ids);
        if (!ids.empty())
            (c.call ? called : used).push_back(ids[0]);
        GmContextGet()->heroCommanders.SetCount(GM_CONTEXT_HERO_COMMANDER_ROOM, 0);
        GmContextGet()->heroCommanderSlot[2] = 0;
        LeaveGame();
    }
    // The call is one request, the use on the target another.
    ASSERT_EQ(used.size(), 1u);
    ASSERT_EQ(called.size(), 2u);
    EXPECT_EQ(called[0], called[1]);
    EXPECT_NE(used[0], called[0]);
}

// In a game map a hero's skill key uses the skill on the selected target, except the hero's
// active skill slot (the server's activation), which is used directly without a target.
TEST_F(GmViewKeysTest, AHeroSkillKeyUsesTheActiveSlotDirectlyAndTheOthersOnTheTarget) {
    constexpr uint32_t kUseOnTarget = 28, kUseActive = 29, kHeroAgent = 43, kTarget = 41;
    constexpr uint32_t kSlot2HotKey0 = 245, kSlot2HotKey1 = 246;
    StartAgentViews();
    SetMap(kGmViewKeysMap, 2);
    // Hero 5 active as agent 43 with skills 100 and 101 on hot keys 0 and 1.
    EnterGame(kGmViewKeysMap, MISSION_MAP_GAME, 0, 0,
              OwnCharacter() + ";" + PlayerCharacter(kTarget, 79) +
                  ";words 114 5 1;words 113 5 43 9 0;words 217 43 2 100 101 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0 1");
    ASSERT_TRUE(GmContextExists());
    GmContextGet()->heroCommanderSlot[2] = 5;
    GmContextGet()->heroCommanders.Append(GmHeroCommanderEntry{0, 2, 5});
    AvSelectSetTarget(kTarget);
    Sent();

    struct Case {
        std::string activation;  // the server's activation before the key
        uint32_t key;
        std::vector<uint32_t> sent;
    } cases[] = {
        {"", kSlot2HotKey1, {kUseOnTarget, kHeroAgent, 101, 0, kTarget}},
        {"msg 103 43 101 0", kSlot2HotKey1, {kUseActive, kHeroAgent, 101, 0}},
        {"", kSlot2HotKey0, {kUseOnTarget, kHeroAgent, 100, 0, kTarget}},
        {"msg 104 43", kSlot2HotKey1, {kUseOnTarget, kHeroAgent, 101, 0, kTarget}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.activation << " " << c.key);
        Serve(c.activation);
        Press(c.key);
        EXPECT_EQ(Sent(), std::vector<std::vector<uint32_t>>{c.sent});
    }
    GmContextGet()->heroCommanders.SetCount(GM_CONTEXT_HERO_COMMANDER_ROOM, 0);
    GmContextGet()->heroCommanderSlot[2] = 0;
}

TEST_F(GmViewKeysTest, ObserveAndShowAllKeysInAnOutpost) {
    constexpr uint32_t kObserveSelect = 26;
    SetMap(kGmViewKeysMap, 2);
    EnterGame(kGmViewKeysMap, MISSION_MAP_OUTPOST, 0, 0, kOwnCharacter);
    ASSERT_NE(View(), 0u);
    struct Case {
        uint32_t key, dialog;
    } cases[] = {{194, kObserveSelect}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Press(c.key);
        EXPECT_NE(DialogGetFrame(View(), c.dialog), 0u);
        Press(c.key);
        EXPECT_EQ(DialogGetFrame(View(), c.dialog), 0u);
    }
    // Show-all sets both display flags; off again, they follow their preferences (off).
    constexpr uint32_t kBoth = GM_VIEW_FLAG_PREF_89 | GM_VIEW_FLAG_PREF_90;
    Press(304);
    EXPECT_EQ(GmViewGetFlags() & (kBoth | GM_VIEW_FLAG_DISPLAY_ALL), kBoth | GM_VIEW_FLAG_DISPLAY_ALL);
    Press(304);
    EXPECT_EQ(GmViewGetFlags() & (kBoth | GM_VIEW_FLAG_DISPLAY_ALL), 0u);
}

TEST_F(GmViewKeysTest, ThePvpItemsKeyTogglesTheirWindowOnlyForAPvpCharacterOutsideGameMaps) {
    constexpr uint32_t kPvpItemsKey = 218, kPvpItemsDialog = 39;
    struct Case {
        bool pvp;
        uint32_t map;
        bool opens;
    } cases[] = {
        {true, MISSION_MAP_OUTPOST, true},
        {false, MISSION_MAP_OUTPOST, false},
        {true, MISSION_MAP_GAME, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pvp << " " << c.map);
        SetMap(kGmViewKeysMap, 2);
        EnterGame(kGmViewKeysMap, c.map, 0, 0, kOwnCharacter);
        ASSERT_NE(View(), 0u);
        uint32_t& flags = CharCliPlayerGetData(m_playerId)[CHAR_PLAYER_DATA_FLAGS];
        flags = c.pvp ? flags | CHAR_PLAYER_FLAG_PVP : flags & ~CHAR_PLAYER_FLAG_PVP;
        Press(kPvpItemsKey);
        EXPECT_EQ(DialogGetFrame(View(), kPvpItemsDialog) != 0, c.opens);
        Press(kPvpItemsKey);
        EXPECT_EQ(DialogGetFrame(View(), kPvpItemsDialog), 0u);
        flags &= ~CHAR_PLAYER_FLAG_PVP;
        LeaveGame();
    }
}

// Keys 209..213 open the template dialogs of kinds 2..6 and close them again; the equipment
// kinds (load 209, save 212) answer only a PvP character.
TEST_F(GmViewKeysTest, TemplateKeysToggleTheirDialogsAndEquipmentOnesOnlyForAPvpCharacter) {
    SetMap(kGmViewKeysMap, 2);
    EnterGame(kGmViewKeysMap, MISSION_MAP_OUTPOST, 0, 0, kOwnCharacter);
    ASSERT_NE(View(), 0u);
    uint32_t& flags = CharCliPlayerGetData(m_playerId)[CHAR_PLAYER_DATA_FLAGS];
    for (const bool pvp : {false, true}) {
        flags = pvp ? flags | CHAR_PLAYER_FLAG_PVP : flags & ~CHAR_PLAYER_FLAG_PVP;
        for (uint32_t key = 209; key <= 213; ++key) {
            SCOPED_TRACE(testing::Message() << "pvp " << pvp << " key " << key);
            const uint32_t dialog = GmViewTemplatesDialog(key - 209 + 2);
            const bool answers = pvp || (key != 209 && key != 212);
            Press(key);
            EXPECT_EQ(DialogGetFrame(View(), dialog) != 0, answers);
            Press(key);
            EXPECT_EQ(DialogGetFrame(View(), dialog), 0u);
        }
    }
    flags &= ~CHAR_PLAYER_FLAG_PVP;
}

// Key 317 switches the gamepad's pointer on and off, only while gamepad support is on.
TEST_F(GmViewKeysTest, TheGamepadCursorKeyFlipsThePointerOnlyWithGamepadSupport) {
    for (const bool support : {false, true}) {
        SCOPED_TRACE(support);
        m_ops.featureOn = support ? [](uint32_t feature) { return feature == FEATURE_TOGGLE_GAMEPAD; }
                                  : [](uint32_t) { return false; };
        Enter();
        FrameGamepadEnable();
        FrameGamepadSetCursorArt(u"pad-cursor.tga", {32, 32}, {0, 32}, 16);
        FrGamepadOnAxis(0, 0, 0, 0);  // the pad in use
        ASSERT_FALSE(FrGamepadIsCursorMode());
        Press(317);
        EXPECT_EQ(FrGamepadIsCursorMode(), support);
        Press(317);
        EXPECT_FALSE(FrGamepadIsCursorMode());
        FrGamepadShutdown();
        FrGamepadReset();
        LeaveGame();
    }
}

namespace {

constexpr uint32_t kFigureStandRow = 2;

// The own character as the world shows it: the sample content's figure (its skeleton stands
// and walks in the character table's codes) in the agent views the map entry starts, with
// the character client answering the views as in the program, so that the player record,
// sent before the character is made as the sample's game server sends it, gives the figure
// its looks. Walking is the program's but for the camera, which looks along +y while the
// character faces +x, and the map, which the fixture lacks: flat open ground.
class GmViewKeysFigureTest : public GmViewKeysTest {
protected:
    void SetUp() override {
        GmViewKeysTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            UiTestWriteFiles(StageWriterFiles(UI_PREGAME_MODEL_FILES, UI_PREGAME_STAGE_POINT, CPS_DATA_FILE_ID)));
        CpsInitialize();
        GmWalkSetOps(nullptr);
        m_walkOps = GmWalkGetOps();
        m_walkOps.camViewVector = [](Coord3f* out) { *out = {0.0f, 1.0f, 0.0f}; };
        m_walkOps.pickGround = [](const Coord2f&, AgentPoint*) { return false; };
        m_walkOps.insideMap = [](const AgentPoint&) { return true; };
        GmWalkSetOps(&m_walkOps);
        FakeMapInstall();
        StartAgentViews();
        AnswerAsTheCharacterClient();
    }
    void TearDown() override {
        // The views and the composites they leave cached hold the figure's files.
        AvShutdownAll();
        CpsReleaseAll();
        FakeMapRemove();
        GmViewKeysTest::TearDown();
    }
    // The own character (agent 40 of player 77) of the sample's profession, facing +x.
    IAgentView::CViewChar* EnterWithFigure() {
        const uint32_t looks = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1);
        SetMap(kGmViewKeysMap, 2);
        EnterGame(kGmViewKeysMap, MISSION_MAP_GAME, 0, 0,
                  "words 88 77 40 " + std::to_string(looks) + ";" + kOwnMade + ";msg 34 40 1");
        GmWalkSetPlayer(m_playerId);
        Sent();
        return static_cast<IAgentView::CViewChar*>(AvCharFind(40));
    }
    // Frames as the program runs them: the agents move, the view updates (walking and the
    // agent views), then prepares its scene (where the views' models are collected).
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            AgentUpdate(50);
            Update(0.05f);
            float elapsed = 0.05f;
            FrMsgSend(FrameFromId(View()), FRAME_MSG_PREPARE, &elapsed, nullptr);
        }
    }
    static CICompositePlayer* Figure(const IAgentView::CViewChar* view) {
        return dynamic_cast<CICompositePlayer*>(
            static_cast<CICompositeBase*>(HandleGetObject(view->m_composite, FourCC("comp"))));
    }
};

}  // namespace

// W held turns the figure to where the camera looks and walks it there in its walk; letting
// go stands it again in its stand, still facing the way it went.
TEST_F(GmViewKeysFigureTest, WHeldWalksTheFigureWhereTheCameraLooksAndLettingGoStandsIt) {
    CLogCapture log;
    IAgentView::CViewChar* view = EnterWithFigure();
    ASSERT_NE(view, nullptr);
    // The figure is the sample's skeleton, built from the looks the record gave.
    char16_t skeleton[FILE_ID_PATH_CHARS], model[FILE_ID_PATH_CHARS];
    FileMakeIdPath(CPS_SAMPLE_SKELETON_FILE, skeleton);
    ASSERT_NE(view->m_model, nullptr);
    ModelGetFileName(view->m_model, FILE_ID_PATH_CHARS, model);
    EXPECT_EQ(std::u16string(model), std::u16string(skeleton));
    for (const std::string& line : log.TakeAll())
        EXPECT_EQ(line.find("Composite: "), std::string::npos) << line;
    // Its parts join it with the frame's scene.
    CICompositePlayer* figure = Figure(view);
    ASSERT_NE(figure, nullptr);
    EXPECT_NE(figure->m_geometryDirty, 0u);

    const CpsSampleMoves moves = StageWriterCharacterMoves();
    Frames(2);
    EXPECT_EQ(figure->m_geometryDirty, 0u);
    EXPECT_EQ(figure->m_profession, 1u);
    EXPECT_EQ(view->m_animation, kFigureStandRow);
    EXPECT_EQ(view->m_sequenceId, moves.idle);
    EXPECT_NEAR(view->m_dir[0], 1.0f, 1e-4f);
    const float startY = view->m_pos[1];

    Key(kKeyW);
    Frames(10);
    EXPECT_EQ(view->m_sequenceId, moves.walk);
    EXPECT_NE(view->m_animation, kFigureStandRow);
    EXPECT_TRUE(view->m_state & AV_CHAR_MOVING);
    EXPECT_NEAR(view->m_dir[0], 0.0f, 1e-3f);
    EXPECT_NEAR(view->m_dir[1], 1.0f, 1e-3f);
    EXPECT_GT(view->m_pos[1], startY + 10.0f);
    EXPECT_NEAR(view->m_velocity[0], 0.0f, 1e-3f);
    EXPECT_GT(view->m_velocity[1], 0.0f);

    KeyUp(kKeyW);
    Frames(10);
    EXPECT_EQ(view->m_animation, kFigureStandRow);
    EXPECT_EQ(view->m_sequenceId, moves.idle);
    EXPECT_FALSE(view->m_state & AV_CHAR_MOVING);
    EXPECT_NEAR(view->m_dir[1], 1.0f, 1e-3f);
}

}  // namespace GmViewKeysTest_cpp
