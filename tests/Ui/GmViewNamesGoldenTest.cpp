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
        // Of the program's own neighbours: the agent views' settings, the hot keys, and what the
        // view sets up and takes down with itself.
        GmViewSetOps(nullptr);
        const GmViewOps& own = *GmViewGetOps();
        GmViewOps ops{};
        ops.avSetInputPrefs = own.avSetInputPrefs;
        ops.avSetGameMapHighlight = own.avSetGameMapHighlight;
        ops.avSetPref17 = own.avSetPref17;
        ops.avSetPickMask = own.avSetPickMask;
        ops.avHiddenByFrames = own.avHiddenByFrames;
        ops.avUpdateDisplayMask = own.avUpdateDisplayMask;
        ops.avEnumAgents = own.avEnumAgents;
        ops.agentValid = own.agentValid;
        ops.registerHotkeys = own.registerHotkeys;
        ops.agentTextShutdown = AgentTextShutdown;
        ops.iconCacheReset = UiIconCreateOverlays;
        ops.iconCachesRelease = UiIconShutdown;
        StartGameView([](uint32_t) { return false; }, ops);
        // The character client's relation (the other player is an ally) and names.
        static AvCharQueries s_queries{};
        s_queries = AvGetCharQueries();
        s_queries.agentGetRelation = [](uint32_t) { return 1u; };
        s_queries.agentName = [](uint32_t agent) -> const void* { return CharCliAgentGetName(agent); };
        AvSetCharQueries(&s_queries);
    }
};

}  // namespace

TEST_F(GmViewNamesGoldenTest, TheDisplayKeyShowsTheAllysNameOverItsCharacter) {
    m_server.StartAgentViews();
    m_server.AnswerOwnAgent();
    // Names as the server sends them: coded texts (a literal).
    const std::u16string rin = TextEncode(8, TEXT_PARAM_LIT1, u"Rin", TEXT_PARAM_END);
    const FrameId game =
        EnterGameView(kMap, OwnCharacter(kOwn) + ";" + GmTestGame::PlayerCharacter(kAlly, 79, rin, 100, 160));
    const FrameId view = FrameGetChild(game, CONTROL_GAME_VIEW);
    ASSERT_NE(view, 0u);
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());  // the frames' start reset it
    AvWatchAgent(kOwn);
    GmViewHudShow(view, GM_VIEW_HIDE_CINEMATIC, false);
    for (int i = 0; i < 4; ++i)
        Tick();
    ASSERT_EQ(FrameGetChild(view, GM_VIEW_AGENT_RANGE_TEXT_2 + static_cast<int32_t>(kAlly)), 0u)
        << "no name before the key";
    FrKeyOnKeyDown(kKeyAlt, 0, 0);
    ASSERT_NE(FrameGetChild(view, GM_VIEW_AGENT_RANGE_TEXT_2 + static_cast<int32_t>(kAlly)), 0u);
    for (int i = 0; i < 4; ++i)
        Tick();
    Settle();
    Check("Ui/GmViewNames", SteadyPicture());
    FrKeyOnKeyUp(kKeyAlt, 0, 0);
    // What it hid goes with the view: a dialog of a later view starts shown.
    ASSERT_NE(GmViewGetHideByte(GM_VIEW_CHILD_STAT_HEALTH), 0u);
    FrameDestroy(view);
    EXPECT_EQ(GmViewGetHideByte(GM_VIEW_CHILD_STAT_HEALTH), 0u);
}

}  // namespace GmViewNamesGoldenTest_cpp
