// The names over the agents as the real game view shows them on the OpenGL ES 3 device: in a
// game map, while the display key of preference 89 is held, the allied player's name stands
// over its character (the own character, the one the views follow, has none). The view's
// neighbours are the program's own for the agent views' settings and the hot keys; the HUD is
// hidden, and the loop draws an empty world, so that the picture holds the names alone.
#include <string>

#include "AgentView/AvApi.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "GmGoldenFixture.h"
#include "GmViewLoopEmpty.h"
#include "UiGameFake.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiGame.h"
#include "Ui/UiIcon.h"

namespace GmViewNamesGoldenTest_cpp {

namespace {

constexpr uint32_t kMap = 11, kOwn = 40, kAlly = 41;
constexpr uint32_t kKeyAlt = 0;  // the default map's display key of preference 89

class GmViewNamesGoldenTest : public GmGoldenFixture {
protected:
    void SetUp() override {
        GmGoldenFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartGameServices([](uint32_t) { return false; });
        m_started = true;
        // Of the program's own neighbours: the agent views' settings, the hot keys, and what the
        // view sets up and takes down with itself.
        GmViewSetOps(nullptr);
        const GmViewOps& own = *GmViewGetOps();
        m_viewOps.avSetInputPrefs = own.avSetInputPrefs;
        m_viewOps.avSetGameMapHighlight = own.avSetGameMapHighlight;
        m_viewOps.avSetPref17 = own.avSetPref17;
        m_viewOps.avSetPickMask = own.avSetPickMask;
        m_viewOps.avHiddenByFrames = own.avHiddenByFrames;
        m_viewOps.avUpdateDisplayMask = own.avUpdateDisplayMask;
        m_viewOps.avEnumAgents = own.avEnumAgents;
        m_viewOps.agentValid = own.agentValid;
        m_viewOps.registerHotkeys = own.registerHotkeys;
        m_viewOps.agentTextShutdown = AgentTextShutdown;
        m_viewOps.iconCacheReset = UiIconCreateOverlays;
        m_viewOps.iconCachesRelease = UiIconShutdown;
        GmViewSetOps(&m_viewOps);
        m_loopOps = GmViewLoopEmptyWorldOps();
        GmViewLoopSetOps(&m_loopOps);
        // The character client's relation (the other player is an ally) and names.
        static AvCharQueries s_queries{};
        s_queries = AvGetCharQueries();
        s_queries.agentGetRelation = [](uint32_t) { return 1u; };
        s_queries.agentName = [](uint32_t agent) -> const void* { return CharCliAgentGetName(agent); };
        AvSetCharQueries(&s_queries);
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        if (m_started) {
            GmViewLoopSetOps(nullptr);
            GmViewSetOps(nullptr);
        }
        GmGoldenFixture::TearDown();
    }

    bool m_started = false;
    GmViewOps m_viewOps{};
    GmViewLoopOps m_loopOps{};
};

}  // namespace

TEST_F(GmViewNamesGoldenTest, TheDisplayKeyShowsTheAllysNameOverItsCharacter) {
    SetMap(kMap, 2);
    g_gameWorld.mapKinds[kMap] = 2;
    g_gameWorld.map = 1;
    g_gameWorld.mapId = kMap;
    const FrameId game = Make(StartGround(), UiGameProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    m_server.StartAgentViews();
    m_server.AnswerOwnAgent();
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    Serve("words 408 " + std::to_string(kPlayer) + " " + std::to_string(kMap) + " 1 1 0 0");
    uint32_t found = 0;
    UiMsgMapLoad load{nullptr, kMap, 0, 0, 0, 0, 0, &found};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    // Names as the server sends them: coded texts (a literal).
    const std::u16string rin = TextEncode(8, TEXT_PARAM_LIT1, u"Rin", TEXT_PARAM_END);
    Serve(OwnCharacter(kOwn) + ";" + GmTestGame::PlayerCharacter(kAlly, 79, rin, 100, 160) + ";words 170");
    const FrameId view = FrameGetChild(game, CONTROL_GAME_VIEW);
    ASSERT_NE(view, 0u);
    AvWatchAgent(kOwn);
    GmViewHudShow(view, GM_VIEW_HIDE_CINEMATIC, false);
    for (int i = 0; i < 4; ++i)
        Tick();
    ASSERT_EQ(FrameGetChild(view, GM_VIEW_AGENT_RANGE_TEXT_2 + static_cast<int32_t>(kAlly)), 0u) << "no name before the key";
    FrKeyOnKeyDown(kKeyAlt, 0, 0);
    ASSERT_NE(FrameGetChild(view, GM_VIEW_AGENT_RANGE_TEXT_2 + static_cast<int32_t>(kAlly)), 0u);
    for (int i = 0; i < 4; ++i)
        Tick();
    Settle();
    Check("Ui/GmViewNames", SteadyPicture());
    FrKeyOnKeyUp(kKeyAlt, 0, 0);
}

}  // namespace GmViewNamesGoldenTest_cpp
