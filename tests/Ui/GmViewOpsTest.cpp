// The game view with the program's own table of neighbours (not the fixture's recording
// one): what entering a map and the preferences' changes set in the agent views (names over
// the agents of the display and pick masks, the skill text mode, the automatic target's
// sources), in the camera and at the game server for an observer, and in the chat input's
// whisper-name completion.
#include "GmUiTest.h"
#include "UiTest.h"
#include "UiTestWords.h"

#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewOps.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"

namespace GmViewOpsTest_cpp {

namespace {

constexpr uint32_t kMap = 11;
constexpr uint32_t kOwn = 40, kAlly = 41, kNpc = 50;
// Physical keys of the default map: Ctrl holds the names of allies (preference 90).
constexpr uint32_t kKeyCtrl = 1;
constexpr uint32_t kObserverCamera = 32;

// The character client's relation of each agent (the other player an ally, 1; the non-player
// character a neutral one, 6) and its names: the test's contexts hold only the characters.
uint32_t Relation(uint32_t agent) {
    return agent == kNpc ? 6 : 1;
}

std::vector<std::u16string> g_whisperNames;
uintptr_t WhisperNamesProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_WHISPER_NAMES);
    if (hdr->msgId == UI_MSG_WHISPER_NAMES) {
        const auto& names = *static_cast<const UiMsgWhisperNames*>(data);
        g_whisperNames.emplace_back(names.units, names.count);
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmViewOpsTest : public GmUiTest {
public:
    // The agent views over the map, the characters' relations and names answered, then the
    // map entry with the own character, an allied player's and a neutral one's beside it.
    void EnterWithCharacters(uint32_t mapKind = MISSION_MAP_OUTPOST);

protected:
    void SetUp() override {
        GmUiTest::SetUp();
        GmViewSetOps(nullptr);  // the program's own neighbours
        m_ops.prefFlag = PrefGetFlag;
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
        FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
        SetMap(kMap, 2);
        GmCamReset();
    }
    void TearDown() override {
        FrameSetGamepadEnabled(false);
        for (uint32_t pref : {17u, 24u, 57u, 58u, 59u, 89u, 90u, 102u})
            PrefStoreFlag(pref, 0, false);
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        GmCamReset();
        GmUiTest::TearDown();
    }
    static void PrefChanged(uint32_t pref, uint32_t value) {
        PrefStoreFlag(pref, value, false);
        UiMsgPrefChanged changed{pref, value};
        FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &changed, nullptr);
    }
    FrameId NameOver(uint32_t agent) const {
        return ViewChild(GM_VIEW_AGENT_RANGE_TEXT_2 + static_cast<int32_t>(agent));
    }
    static uint32_t ViewFlags(uint32_t agent) {
        const IAgentView::CView* view = AvCharFind(agent);
        return view ? view->m_flags : 0;
    }
};

void GmViewOpsTest::EnterWithCharacters(uint32_t mapKind) {
    StartAgentViews();
    static AvCharQueries s_queries{};
    s_queries = AvGetCharQueries();
    s_queries.agentGetRelation = Relation;
    s_queries.agentName = [](uint32_t agent) -> const void* { return CharCliAgentGetName(agent); };
    AvSetCharQueries(&s_queries);
    AnswerOwnAgent();
    // The ally's name as the server sends names: a coded text (a literal).
    const std::u16string rin = TextEncode(8, TEXT_PARAM_LIT1, u"Rin", TEXT_PARAM_END);
    EnterGame(kMap, mapKind, 0, 0,
              OwnCharacter(kOwn) + ";" + PlayerCharacter(kAlly, 79, rin, 250, 100) + ";" +
                  NpcCharacter(kNpc, 1, 150, 100));
    ASSERT_NE(View(), 0u);
    AvWatchAgent(kOwn);
    Sent();
}

}  // namespace

// The display key shows the names of the agents the display mask takes while it is held:
// in an outpost the allies (not the own character), not the neutral one.
TEST_F(GmViewOpsTest, TheDisplayKeyShowsTheAlliesNamesWhileItIsHeld) {
    EnterWithCharacters();
    EXPECT_EQ(NameOver(kAlly), 0u);
    Key(kKeyCtrl);
    EXPECT_NE(NameOver(kAlly), 0u);
    EXPECT_EQ(NameOver(kNpc), 0u);
    EXPECT_EQ(NameOver(kOwn), 0u);
    KeyUp(kKeyCtrl);
    EXPECT_EQ(NameOver(kAlly), 0u);
}

// The preferences the view hands the agent views at the map's entry and on their change:
// 17 the skill texts' mode; 59 the near names of the pick mask, which takes the neutral
// character in a game map with the map's flag.
TEST_F(GmViewOpsTest, TheSkillTextModeFollowsPreference17AtEntryAndOnItsChange) {
    PrefStoreFlag(PREF_FLAG_VIEW_AGENT_17, 1, false);
    EnterWithCharacters();
    EXPECT_EQ(ManagerGetTextMode(), 1u);
    PrefChanged(PREF_FLAG_VIEW_AGENT_17, 0);
    EXPECT_EQ(ManagerGetTextMode(), 0u);
}

TEST_F(GmViewOpsTest, ThePickMaskOfAGameMapFollowsPreference59) {
    PrefStoreFlag(PREF_FLAG_VIEW_PICK_ALL, 1, false);
    SetMap(kMap, 2, 0x40000);
    EnterWithCharacters(MISSION_MAP_GAME);
    EXPECT_NE(ViewFlags(kNpc) & AV_FLAG_HIGHLIGHT_B, 0u);
    PrefChanged(PREF_FLAG_VIEW_PICK_ALL, 0);
    EXPECT_EQ(ViewFlags(kNpc) & AV_FLAG_HIGHLIGHT_B, 0u);
}

// Preference 58 makes the nearest neutral agent the automatic target as the frames go by;
// without it nothing is proposed. A change of the preference takes effect at once.
TEST_F(GmViewOpsTest, TheNonCombatTargetingPreferenceProposesTheNearestNeutralAgent) {
    PrefStoreFlag(PREF_FLAG_VIEW_AGENT_INPUT_58, 0, false);
    EnterWithCharacters();
    for (int i = 0; i < 4; ++i)
        AvUpdate(0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    PrefChanged(PREF_FLAG_VIEW_AGENT_INPUT_58, 1);
    for (int i = 0; i < 4; ++i)
        AvUpdate(0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), kNpc);
    PrefChanged(PREF_FLAG_VIEW_AGENT_INPUT_58, 0);
    for (int i = 0; i < 4; ++i)
        AvUpdate(0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
}

// With the gamepad, a manual target near the player holds the automatic target's search,
// unless the game map's dynamic targeting (preference 102) is on: then the nearest neutral
// agent is proposed beside it.
uint32_t GamepadAutoTargetBesideANearManualTarget(GmViewOpsTest* test, uint32_t dynamic) {
    PrefStoreFlag(PREF_FLAG_VIEW_AGENT_INPUT_58, 1, false);
    PrefStoreFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE, dynamic, false);
    FrameGamepadEnable();
    FrameSetGamepadActive(1, 0);
    test->EnterWithCharacters(MISSION_MAP_GAME);
    AvSelectSetTarget(kAlly);
    for (int i = 0; i < 4; ++i)
        AvUpdate(0.05f);
    return AvSelectGetAutoTarget();
}

TEST_F(GmViewOpsTest, WithTheGamepadANearManualTargetHoldsTheAutomaticTarget) {
    EXPECT_EQ(GamepadAutoTargetBesideANearManualTarget(this, 0), 0u);
}

TEST_F(GmViewOpsTest, WithTheGamepadsDynamicTargetingTheNearestNeutralAgentIsProposedBesideIt) {
    EXPECT_EQ(GamepadAutoTargetBesideANearManualTarget(this, 1), kNpc);
}

// An observer's camera follows the game (request 8) as preference 24 says; with it off the
// game server is told the camera does not follow (32 with 0).
TEST_F(GmViewOpsTest, AnObserversCameraFollowsAsPreference24SaysAndTheServerHearsWhenItDoesNot) {
    struct Case {
        uint32_t follow;
        uint32_t request;
        std::vector<std::vector<uint32_t>> sent;
    } cases[] = {
        {1, 1, {}},
        {0, 0, {{kObserverCamera, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.follow);
        PrefStoreFlag(PREF_FLAG_VIEW_OBSERVE_FOLLOW, c.follow, false);
        Sent();
        EnterGame(kMap, MISSION_MAP_GAME, 1);
        EXPECT_EQ(GmCamGetRequest(8), c.request);
        std::vector<std::vector<uint32_t>> camera;
        for (const std::vector<uint32_t>& record : Sent())
            if (record[0] == kObserverCamera)
                camera.push_back(record);
        EXPECT_EQ(camera, c.sent);
        LeaveGame();
    }
}

// With the interface's mouse off (the interface hidden) the view's entry hides the agent
// views; otherwise they stay shown.
TEST_F(GmViewOpsTest, AViewEnteredWithTheInterfaceHiddenHidesTheAgentViews) {
    FrameEnableMouse(0);
    EnterWithCharacters();
    EXPECT_FALSE(ManagerIsShown());
    FrameEnableMouse(1);
}

TEST_F(GmViewOpsTest, AViewEnteredWithTheInterfaceShownShowsTheAgentViews) {
    EnterWithCharacters();
    EXPECT_TRUE(ManagerIsShown());
}

// The chat input completes whisper names only while a game view stands: entering offers the
// party's other player, a whisper sent in the game its addressee; after the game is left a
// whisper's addressee is not offered.
TEST_F(GmViewOpsTest, WhisperNamesAreOfferedOnlyWhileTheGameViewStands) {
    CtChatShutdown();
    g_whisperNames.clear();
    const FrameId probe = FrameCreate(0, 0, 0, WhisperNamesProbe, nullptr, nullptr);
    // Party 5 of the own player (77) and player 78, "Tam".
    const std::string party = "words 88 78 41 0 0 0 0" + UiTestTextWords(u"Tam", 2) +
                              ";words 465 5;words 458 5 77 1;words 458 5 78 0;words 466 5;words 433 5 1";
    Serve(party);
    CtChatEditRefresh();
    EXPECT_TRUE(g_whisperNames.empty()) << "no game view yet";
    EnterGame(kMap, MISSION_MAP_OUTPOST);
    ASSERT_EQ(g_whisperNames.size(), 1u);
    EXPECT_NE(g_whisperNames.back().find(u"Tam"), std::u16string::npos);
    CtChatEditAddWhisperName(u"Lee");  // a whisper sent in the game
    ASSERT_EQ(g_whisperNames.size(), 2u);
    LeaveGame();
    CtChatEditAddWhisperName(u"Kai");
    EXPECT_EQ(g_whisperNames.size(), 2u);
    FrameDestroy(probe);
    CtChatShutdown();
}

}  // namespace GmViewOpsTest_cpp
