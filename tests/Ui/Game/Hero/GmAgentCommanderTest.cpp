// The agent commander over a game map: the AI-mode and flag buttons of a hero and of an agent
// that is none, the requests their clicks send to the test game server, and the window's
// answers to the party window and its title numbers.
#include "GmCommanderTest.h"

#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/CodedText.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/Game/Party/PtUtil.h"

namespace GmAgentCommanderTest_cpp {

namespace {

constexpr uint32_t kHero = 1, kHeroAgent = 201, kFoe = 300, kFriend = 301, kBundle = 900;
constexpr uint32_t kOwnAgent = GM_HUD_TEST_OWN;
// The character client's commander requests as the server reads them.
constexpr uint32_t kSetAiMode = 21, kSetTarget = 22, kDropBundle = 23;

void* Word(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

class GmAgentCommanderTest : public GmCommanderTest {
protected:
    void SetUp() override {
        GmCommanderTest::SetUp();
        Serve(kCommanderParty + ";" + GmCommanderHeroRecords(kHero, kHeroAgent, 1) + ";" +
              GmCommanderJoin(kHero, kHeroAgent) + ";" + GmCommanderAgentRecord(kFoe, 3) + ";" +
              GmCommanderAgentRecord(kFriend, 1));
    }
    FrameId Open(uint32_t agent) {
        const FrameId w = Make(GmAgentCommanderProc, nullptr, 0, {100, 100}, {260, 90});
        FrameSendMsg(w, AGENT_COMMANDER_MSG_SET_AGENT, Word(agent), nullptr);
        Tick();
        return w;
    }
    static std::vector<uint32_t> ModeImages(FrameId w) {
        std::vector<uint32_t> images;
        for (int32_t mode = 0; mode < 3; ++mode)
            images.push_back(GmAgentCommanderButtonImage(FrameGetChild(w, AGENT_COMMANDER_CHILD_MODE_FIRST + mode)));
        return images;
    }
    static FrameId Flag(FrameId w) { return FrameGetChild(w, AGENT_COMMANDER_CHILD_FLAG); }
    // The text id of the flag's tooltip (0: none).
    static std::string FlagTip(FrameId w) { return CodedText(GmAgentCommanderButtonTip(Flag(w))); }
};

}  // namespace

TEST_F(GmAgentCommanderTest, TheModeButtonsShowTheHerosModeAndSendOnlyAHerosClicks) {
    struct Case {
        const char* what;
        uint32_t agent;
        std::vector<uint32_t> images;
        bool sends;
    } cases[] = {
        {"a hero in mode 1", kHeroAgent, {0, 3, 4}, true},
        {"the own character, no hero", kOwnAgent, {0, 2, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId w = Open(c.agent);
        EXPECT_EQ(ModeImages(w), c.images);
        Sent();
        for (int32_t mode = 0; mode < 3; ++mode)
            PressOn(FrameGetChild(w, AGENT_COMMANDER_CHILD_MODE_FIRST + mode));
        std::vector<std::vector<uint32_t>> sent;
        if (c.sends)
            sent = {{kSetAiMode, c.agent, 0}, {kSetAiMode, c.agent, 1}, {kSetAiMode, c.agent, 2}};
        EXPECT_EQ(Sent(), sent);
        // The buttons wait for the server's word before they change.
        EXPECT_EQ(ModeImages(w), c.images);
        FrameDestroy(w);
    }
    const FrameId w = Open(kHeroAgent);
    Serve("words 97 201 2");
    EXPECT_EQ(ModeImages(w), (std::vector<uint32_t>{0, 2, 5}));
    // A mode the buttons do not know shows none current.
    Serve("words 97 201 7");
    EXPECT_EQ(ModeImages(w), (std::vector<uint32_t>{0, 2, 4}));
    // Their tooltips name the modes.
    EXPECT_EQ(CodedText(GmAgentCommanderButtonTip(FrameGetChild(w, 2))), "[44158]");
}

TEST_F(GmAgentCommanderTest, TheFlagClearsALockedTargetAndShowsItOnlyAsTheServerReportsIt) {
    const FrameId w = Open(kHeroAgent);
    struct Step {
        const char* what;
        const char* server;  // the server's target report before the step
        bool enabled;
        uint32_t image;
        std::string tip;              // the tooltip's text id
        std::vector<uint32_t> click;  // what a click sends (empty: not clicked)
    } steps[] = {
        {"no target", "", false, AGENT_COMMANDER_FLAG_IMAGE_DISABLED, "56287", {}},
        {"a foe locked", "words 98 201 300", true, AGENT_COMMANDER_FLAG_IMAGE_LOCKED, "56286",
         {kSetTarget, kHeroAgent, 0}},
        {"the lock cleared", "words 98 201 0", false, AGENT_COMMANDER_FLAG_IMAGE_DISABLED, "56287", {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (*s.server)
            Serve(s.server);
        EXPECT_EQ(FrameIsEnabled(Flag(w)), s.enabled);
        EXPECT_EQ(GmAgentCommanderButtonImage(Flag(w)), s.image);
        EXPECT_EQ(FlagTip(w).substr(1, 5), s.tip);
        Sent();
        if (s.click.empty())
            continue;
        PressOn(Flag(w));
        EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{s.click}));
        EXPECT_EQ(GmAgentCommanderButtonImage(Flag(w)), s.image);  // unchanged until the report
    }
}

// A window narrower than its doll and mode buttons has no room for its bars: they are hidden
// rather than spilling over the buttons and out of the window.
TEST_F(GmAgentCommanderTest, AWindowTooNarrowForItsBarsHidesThem) {
    const FrameId w = Open(kHeroAgent);
    struct Case {
        const char* what;
        Coord2f size;
        bool bars;
    } cases[] = {{"room for the bars", {400, 120}, true}, {"narrower than its content", {150, 120}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameSetRect(w, Coord2f{100, 100}, c.size);
        Tick();
        FrameRect window{};
        FrameGetOuterRect(w, &window);
        for (int32_t bar : {AGENT_COMMANDER_CHILD_HEALTH, AGENT_COMMANDER_CHILD_ENERGY}) {
            const FrameId child = FrameGetChild(w, bar);
            EXPECT_EQ(FrameIsShown(child), c.bars) << bar;
            FrameRect r{};
            FrameGetOuterRect(child, &r);
            if (c.bars) {
                EXPECT_LE(r.x1, window.x1) << bar;
            }
        }
    }
}

TEST_F(GmAgentCommanderTest, AHeroCarryingABundleIsAskedToDropIt) {
    const FrameId w = Open(kHeroAgent);
    ItCliItemParams bundle{};
    bundle.id = kBundle;
    bundle.type = 6;
    ItCliItemCreate(bundle);
    CharCliAgentFindChar(kHeroAgent)->SetEquipment(0, kBundle);
    CharUiBundle held{kHeroAgent, kBundle};
    FrameBroadcast(UI_MSG_BUNDLE_EQUIPPED, &held, nullptr);
    EXPECT_TRUE(FrameIsEnabled(Flag(w)));
    EXPECT_EQ(GmAgentCommanderButtonImage(Flag(w)), AGENT_COMMANDER_FLAG_IMAGE_BUNDLE);
    EXPECT_EQ(FlagTip(w).substr(1, 5), "57912");
    Sent();
    PressOn(Flag(w));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{kDropBundle, kHeroAgent}}));
    CharCliAgentFindChar(kHeroAgent)->SetEquipment(0, 0);
}

TEST_F(GmAgentCommanderTest, AnAgentThatIsNoHeroHasAnInertFlagWithoutATooltip) {
    const FrameId w = Open(kOwnAgent);
    EXPECT_FALSE(FrameIsEnabled(Flag(w)));
    EXPECT_EQ(GmAgentCommanderButtonImage(Flag(w)), AGENT_COMMANDER_FLAG_IMAGE_DISABLED);
    EXPECT_FALSE(FrameHasTip(Flag(w)));
    Sent();
    PressOn(Flag(w));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmAgentCommanderTest, InAnOutpostTheFlagIsOffAndTheBarOffersTheDeckBuilder) {
    LeaveGame();
    EnterGame(GM_HUD_TEST_MAP, MISSION_MAP_OUTPOST, 0, 0,
              "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 "
              "0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1;" +
                  kCommanderParty + ";" + GmCommanderHeroRecords(kHero, kHeroAgent) + ";" +
                  GmCommanderJoin(kHero, kHeroAgent) + ";" + GmCommanderAgentRecord(kFoe, 3));
    const FrameId w = Open(kHeroAgent);
    Serve("words 98 201 300");  // even with a target locked
    EXPECT_FALSE(FrameIsEnabled(Flag(w)));
    EXPECT_EQ(FlagTip(w).substr(1, 5), "56288");
    EXPECT_TRUE(FrameTestStyles(FrameGetChild(w, AGENT_COMMANDER_CHILD_SKILL_BAR), SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON));
}

TEST_F(GmAgentCommanderTest, TheWindowAnswersForItsAgentAndTellsOfItsAgentAndItsClosing) {
    Heard();
    const FrameId w = Open(kHeroAgent);
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_AGENT_COMMANDER_AGENT_SET, kHeroAgent}}));
    for (uint32_t agent : {kHeroAgent, kOwnAgent}) {
        uint32_t open = 0;
        PtCommanderQuery query{agent, &open};
        FrameBroadcast(UI_MSG_AGENT_COMMANDER_QUERY_OPEN, &query, nullptr);
        EXPECT_EQ(open, agent == kHeroAgent ? 1u : 0u) << agent;
    }
    FrameClose(w);
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_AGENT_COMMANDER_CLOSED, kHeroAgent}}));
}

TEST_F(GmAgentCommanderTest, TheSkillBarsHeightSetsTheRowAndTheMonitorsUnderTheWindow) {
    const FrameId w = Open(kHeroAgent);
    FrameRect flag{}, bar{}, doll{}, window{}, upkeep{}, effects{};
    FrameGetOuterRect(Flag(w), &flag);
    FrameGetOuterRect(FrameGetChild(w, AGENT_COMMANDER_CHILD_SKILL_BAR), &bar);
    FrameGetOuterRect(FrameGetChild(w, AGENT_COMMANDER_CHILD_DOLL), &doll);
    FrameGetOuterRect(FrameGetChild(w, AGENT_COMMANDER_CHILD_UPKEEP), &upkeep);
    FrameGetOuterRect(FrameGetChild(w, AGENT_COMMANDER_CHILD_EFFECTS), &effects);
    FrameGetOuterRect(w, &window);
    EXPECT_FLOAT_EQ(flag.x1 - flag.x0, 32);
    EXPECT_FLOAT_EQ(flag.y0, window.y0);
    EXPECT_FLOAT_EQ(bar.x0, flag.x1 + 2);
    EXPECT_FLOAT_EQ(bar.x1, window.x1);
    // The doll stands above the taller of the flag and the bar, 3 units up.
    EXPECT_FLOAT_EQ(doll.y0, window.y0 + std::max(flag.y1 - flag.y0, bar.y1 - bar.y0) + 3);
    EXPECT_FLOAT_EQ(doll.y1, window.y1);
    // Both monitors hang below the window: the upkeep row 9 units under it, the effects 3 under that.
    EXPECT_LE(upkeep.y1, window.y0 - 9 + 0.01f);
    EXPECT_LE(effects.y1, upkeep.y0 - 3 + 0.01f);
}

}  // namespace GmAgentCommanderTest_cpp
