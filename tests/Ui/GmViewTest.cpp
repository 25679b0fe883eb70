// The game view: made by the game frame when the server's agent set-up arrives, its
// creation steps in order, the heads-up windows' hide reasons and customisation, its size,
// its end, and what it makes of agent ids a server sent.
#include "GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiGame.h"
#include "Ui/UiIcon.h"

namespace GmViewTest_cpp {

namespace {

constexpr uint32_t kGmViewMap = 11;
constexpr uint32_t kMapKind = 2;  // the mission table's kind word of an outpost

class GmViewTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kGmViewMap, kMapKind);
    }
    // Every frame of the tree under a frame (the root by default).
    static uint32_t CountFrames(FrameId parent = FRAME_ID_ROOT) {
        uint32_t count = 0;
        for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); f;
             f = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, f))
            count += 1 + CountFrames(f);
        return count;
    }
    bool Shown(int32_t code) const { return FrameIsShown(ViewChild(code)); }
};

uintptr_t GmViewPlainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

// Listens to the game's leave as a window would and writes it into the view's journal.
uintptr_t LeaveProbe(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_GAME_LEAVE);
    if (hdr->msgId == UI_MSG_GAME_LEAVE) {
        const auto* leave = static_cast<const UiMsgGameLeave*>(data);
        GmUiTest::RecordCall("game leave " + std::to_string(leave->leave) + " " + std::to_string(leave->toCharSelect));
    }
    return 0;
}

}  // namespace

TEST_F(GmViewTest, TheAgentSetUpRaisesTheViewWhoseCreationRunsItsStepsInOrder) {
    g_gameWorld.flags = {{PREF_FLAG_VIEW_AGENT_INPUT_58, 1}, {PREF_FLAG_VIEW_CAMERA_22, 1}, {PREF_FLAG_VIEW_WALK_66, 1},
                         {PREF_FLAG_VIEW_CLICK_INTERACTS, 1}};
    // What stands at each step, as the step is taken.
    std::vector<std::string> seen;
    m_onViewCall = [&](const std::string& call) {
        const FrameId view = View();
        auto has = [&](int32_t code) { return FrameGetChild(view, code) != 0; };
        if (call == "chat entered" || call == "av enum 0x2000100")
            seen.push_back(call + (has(GM_VIEW_CHILD_CHAT) ? " with HUD" : " without HUD"));
        if (call == "dialogs reopen")
            seen.push_back(call + (has(GM_VIEW_CHILD_CHAT) && has(GM_VIEW_CHILD_COMPASS) ? " with HUD" : ""));
        if (call == "av display mask" || call == "banner 11")
            seen.push_back(call + (has(GM_VIEW_CHILD_CINEMATIC) ? " with cinematic layer" : " before it"));
    };
    if (!m_game)
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
    g_gameWorld.map = MISSION_MAP_OUTPOST;
    Serve("words 408 77 11 0 1 0 0");
    EXPECT_EQ(View(), 0u);
    Serve("words 170");
    ASSERT_NE(View(), 0u);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{
                               "chat entered",
                               // The state's reset: the agent views, the caches, the camera
                               // (not observing, not a game map; aimed after its reset), walking.
                               "av input 0 1 0", "av game map 0", "av pref17 0", "av pick 1028", "icon reset",
                               "tags reset", "walk player 77", "cam reset", "cam request 7 0",
                               "cam request 8 0", "cam aim", "cam request 9 1", "cam pref22 1", "skill controls reset",
                               "walk reset", "walk pref66 1",
                               // The party name tags, then the HUD.
                               "av enum 0x2000100", "dialogs reopen", "hotkeys", "av display mask", "banner 11",
                               "help 11",
                           }));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "chat entered without HUD",
                        "av enum 0x2000100 without HUD",
                        "dialogs reopen with HUD",
                        "av display mask before it",
                        "banner 11 with cinematic layer",
                    }));
    EXPECT_EQ(GmViewGetFlags(), uint32_t{GM_VIEW_FLAG_PREF_23_OFF | GM_VIEW_FLAG_MATCH_DISPLAY_SET_UP});
    EXPECT_TRUE(FrameTestStyles(View(), FRAME_STYLE_NORMALIZED));
    // The HUD of a player in an outpost: named, titled windows; the trade button starts hidden.
    const FrameId game = Game();
    EXPECT_EQ(FrameGetChildByName(View(), u"SkillBar"), ViewChild(GM_VIEW_CHILD_SKILL_BAR));
    EXPECT_EQ(FrameGetChildByName(View(), u"Compass"), ViewChild(GM_VIEW_CHILD_COMPASS));
    EXPECT_NE(ViewChild(GM_VIEW_CHILD_WEAPON_BAR), 0u);
    EXPECT_NE(ViewChild(GM_VIEW_CHILD_DN_STAT), 0u);
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_OBSERVE_AUTO), 0u);
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_PERF), 0u);
    EXPECT_FALSE(Shown(GM_VIEW_CHILD_TRADE_BUTTON));
    EXPECT_EQ(FrameGetParent(View()), game);
}

TEST_F(GmViewTest, AnObserverGetsTheObserversHudAndCustomisationAndNoLeaveSound) {
    EnterGame(kGmViewMap, MISSION_MAP_OUTPOST, 1);
    ASSERT_NE(View(), 0u);
    EXPECT_NE(ViewChild(GM_VIEW_CHILD_OBSERVE_AUTO), 0u);
    EXPECT_NE(ViewChild(GM_VIEW_CHILD_OBSERVED_PARTIES), 0u);
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_SKILL_BAR), 0u);
    // The query of the customisation reaches the view through its registrations.
    GmViewCustomization custom{};
    FrameBroadcast(UI_MSG_HUD_GET_CUSTOMIZATION, nullptr, &custom);
    EXPECT_EQ(custom.view, View());
    ASSERT_EQ(custom.count, GM_VIEW_HUD_ENTRIES_OBSERVING);
    EXPECT_EQ(custom.entries[0].childCode, GM_VIEW_CHILD_CHAT);
    EXPECT_EQ(custom.entries[0].windowPref, 5u);
    EXPECT_EQ(custom.term, 147u);
    LeaveGame();
    EXPECT_EQ(View(), 0u);
    const std::vector<std::string> calls = ViewCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("sound"); }),
              0);
}

TEST_F(GmViewTest, AChildShowsOnlyWhileNoReasonHidesIt) {
    EnterGame(kGmViewMap);
    const FrameId view = View();
    ASSERT_NE(view, 0u);
    struct Case {
        uint32_t reason;
        int32_t first, last;
    };
    // Reason 1 (a cinematic) covers 10..145; reason 2 (the world map) only 11..143: the book,
    // child 144 and the world map itself stay.
    for (const Case& c : {Case{GM_VIEW_HIDE_CINEMATIC, 10, 145}, Case{GM_VIEW_HIDE_WORLD_MAP, 11, 143}}) {
        GmViewHudShow(view, c.reason, false);
        for (int32_t code : {9, 10, 11, 13, 143, 144, 145}) {
            const bool hidden = code >= c.first && code <= c.last;
            EXPECT_EQ(GmViewGetHideByte(code) >> c.reason & 1, hidden ? 1 : 0) << c.reason << " " << code;
        }
        EXPECT_FALSE(Shown(GM_VIEW_CHILD_CHAT)) << c.reason;
        GmViewHudShow(view, c.reason, true);
        EXPECT_TRUE(Shown(GM_VIEW_CHILD_CHAT)) << c.reason;
    }
    // Two reasons: hidden until both are gone.
    GmViewChildShow(view, GM_VIEW_CHILD_CHAT, false, GM_VIEW_HIDE_REQUEST);
    GmViewChildShow(view, GM_VIEW_CHILD_CHAT, false, GM_VIEW_HIDE_CINEMATIC);
    GmViewChildShow(view, GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_REQUEST);
    EXPECT_FALSE(Shown(GM_VIEW_CHILD_CHAT));
    GmViewChildShow(view, GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_CINEMATIC);
    EXPECT_TRUE(Shown(GM_VIEW_CHILD_CHAT));
    EXPECT_FATAL(GmViewChildShow(view, CONTROL_DIRECTLY_MAPPED_TERM, false, 0),
                 "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    EXPECT_FATAL(GmViewChildShow(view, GM_VIEW_CHILD_CHAT, false, SHOW_TYPES), "showType < SHOW_TYPES");
}

TEST_F(GmViewTest, EnteringDuringACinematicHidesTheHudAndKeepsTheBanner) {
    EnterGame(kGmViewMap, MISSION_MAP_OUTPOST, 0, 1);
    ASSERT_NE(View(), 0u);
    EXPECT_EQ(GmViewGetFlags() & (GM_VIEW_FLAG_WAIT_CINEMATIC | GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC),
              uint32_t{GM_VIEW_FLAG_WAIT_CINEMATIC | GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC});
    EXPECT_FALSE(Shown(GM_VIEW_CHILD_CHAT));
    EXPECT_TRUE(FrameTestStyles(ViewChild(GM_VIEW_CHILD_CINEMATIC), 0x1000));
    LeaveGame();
    ViewCalls();
    // The banner waits for the cinematic's end: the creation did not show it.
    EnterGame(kGmViewMap, MISSION_MAP_OUTPOST, 0, 1);
    LeaveGame();
    const std::vector<std::string> calls = ViewCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "banner 11"), 0);
}

TEST_F(GmViewTest, ACustomisationEntryPlacesItsWindowByItsPreferenceAndFollowsItsChanges) {
    // Entry (85, 0, 31): the level progress keeps its place in window preference 31.
    PrefWindow window{0, 10, 20, 110, 40};  // not visible
    PrefStoreWindow(31, window, false);
    EnterGame(kGmViewMap);
    const FrameId level = ViewChild(GM_VIEW_CHILD_LEVEL_PROGRESS);
    ASSERT_NE(level, 0u);
    FramePosition placed{}, expected{};
    FrameGetPosition(level, &placed);
    PrefWindowToFramePosition(window, &expected);
    EXPECT_EQ(placed.anchorFlags, expected.anchorFlags);
    EXPECT_FLOAT_EQ(placed.sx, 10);
    EXPECT_FLOAT_EQ(placed.ex, 110);
    EXPECT_EQ(GmViewGetHideByte(GM_VIEW_CHILD_LEVEL_PROGRESS), 1u << GM_VIEW_HIDE_CUSTOMIZATION);
    EXPECT_FALSE(FrameIsShown(level));
    // Entries with flag 1 stay shown whatever their preference says: the bundle (11, 1, 3).
    EXPECT_EQ(GmViewGetHideByte(GM_VIEW_CHILD_BUNDLE), 0u);
    // The preference changes: the entry is applied again.
    window.flags = PREF_WINDOW_SHOWN;
    PrefStoreWindow(31, window, false);
    EXPECT_TRUE(FrameIsShown(level));
    EXPECT_FATAL(GmViewHudApplyCustomization(View(), GM_VIEW_HUD_ENTRIES), "customizeIndex < create.codeCount");
}

TEST_F(GmViewTest, TheSizeIsTheLastLayoutsAndTheErrorLineFadesOnTimerZero) {
    EXPECT_EQ(GmViewGetSize().x, 0.0f);
    EnterGame(kGmViewMap);
    Tick();
    const FrameId view = View();
    FrameRect rect{};
    FrameGetOuterRect(view, &rect);
    EXPECT_FLOAT_EQ(GmViewGetSize().x, rect.x1 - rect.x0);
    EXPECT_FLOAT_EQ(GmViewGetSize().y, rect.y1 - rect.y0);
    EXPECT_GT(GmViewGetSize().x, 0.0f);
    // Timer 0 fades the error line (child 4) out over 1.5 s, and the fade ends it.
    const FrameId error = FrameCreate(view, 0, GM_VIEW_CHILD_ERROR_TEXT, GmViewPlainProc, nullptr, u"TxtError");
    FrameSetTimer(view, 0, 0.0f);
    Tick();
    ASSERT_NO_FATAL_FAILURE(ExpectFadesOut(error));
    LeaveGame();
    EXPECT_EQ(GmViewGetSize().x, 0.0f);
}

TEST_F(GmViewTest, TheEndPlaysTheLeaveSoundResetsWalkingAndCameraAndTellsTheLeaveLast) {
    EnterGame(kGmViewMap);
    ASSERT_NE(View(), 0u);
    Make(LeaveProbe, nullptr, 0, {0, 0}, {1, 1});
    LeaveGame();
    EXPECT_EQ(View(), 0u);
    const std::vector<std::string> calls = ViewCalls();
    const std::vector<std::string> end = {"sound 0x40d9a 0x41", "proximity clear", "chat left",   "walk reset",
                                          "cam reset",          "agent text shutdown", "icons release", "game leave 0 0"};
    ASSERT_GE(calls.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + end.size()), end);
}

// The skill slots' overlay images are the view's: made as it enters, closed as it ends, so
// that the next map's view makes them again (a second making is fatal).
TEST_F(GmViewTest, TheViewHoldsTheSkillOverlayImagesFromItsEntryToItsEnd) {
    static GmViewOps ops;
    ops = *GmViewGetOps();
    GmViewSetOps(nullptr);
    ops.iconCacheReset = GmViewGetOps()->iconCacheReset;
    ops.iconCachesRelease = GmViewGetOps()->iconCachesRelease;
    GmViewSetOps(&ops);
    for (int round = 0; round < 2; ++round) {
        EnterGame(kGmViewMap);
        ASSERT_NE(View(), 0u);
        EXPECT_NE(UiIconGetOverlays(), nullptr) << "round " << round;
        LeaveGame();
        EXPECT_EQ(UiIconGetOverlays(), nullptr) << "round " << round;
    }
}

TEST_F(GmViewTest, TwoRoundsOfEnteringAndLeavingLeaveNoFrameBehind) {
    EnterGame(kGmViewMap);
    LeaveGame();
    Tick();
    const uint32_t after = CountFrames();
    for (int round = 0; round < 2; ++round) {
        EnterGame(kGmViewMap);
        ASSERT_NE(View(), 0u);
        EXPECT_GT(CountFrames(View()), 20u);  // the HUD stands
        LeaveGame();
        Tick();
        EXPECT_EQ(View(), 0u);
        EXPECT_EQ(CountFrames(), after) << round;
    }
}

TEST_F(GmViewTest, AnAgentIdBeyondItsCodeRangeMakesNoOverlayAndIsLogged) {
    CLogCapture log;
    m_agents = {5, 0x1000000};
    EnterGame(kGmViewMap);
    ASSERT_NE(View(), 0u);
    EXPECT_NE(ViewChild(GM_VIEW_AGENT_RANGE_PARTY_TAG + 5), 0u);
    EXPECT_EQ(ViewChild(GM_VIEW_AGENT_RANGE_PARTY_TAG + 0x1000000), 0u);
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "GmView: agent 16777216 has no overlay code in range 0x4000000"),
              1)
        << testing::PrintToString(lines);
    EXPECT_FATAL(GmViewAgentCode(GM_VIEW_AGENT_RANGE_TEXT, 0x1000000),
                 "code >= rangeBegin && code < rangeBegin + 0x01000000");
    // A UI message the view follows without a reaction changes nothing.
    const uint32_t record[2] = {1, 2};
    FrameBroadcast(UI_MSG_GADGET_MESSAGE, const_cast<uint32_t*>(record), nullptr);
    EXPECT_NE(View(), 0u);
}

TEST_F(GmViewTest, CancellingAnActionSendsTheCancelOnlyForACharacterAndStopsWalking) {
    EnterGame(kGmViewMap);
    GmViewCancelAction(View());  // no character of the player's yet: nothing for the server
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{"walk stop"});
    // The player's own character: agent 40 of player 77 made on the agent channel, named in
    // the player's record (88) and declared the controlled one (34).
    Serve("msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
          "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1");
    Sent();
    // The cancel, and the character stopped where it stands with the spot reported.
    GmViewCancelAction(View());
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{40, 71}));
    Serve("words 239 40 16");  // dead: nothing to cancel
    GmViewCancelAction(View());
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
}

TEST_F(GmViewTest, EveryActiveHeroIsRemindedOfAnEmptySkillBarAndNoWeaponInAGameMap) {
    // Hero 5 in the pool (114) and active as agent 43 with inventory 9 (113), nothing on its
    // bar, nothing worn.
    const std::string hero = "words 114 5 1;words 113 5 43 9 0";
    std::vector<std::string> lines;
    m_onViewCall = [&](const std::string& call) {
        if (call.starts_with("chat line"))
            lines.push_back(call);
    };
    for (uint32_t map : {MISSION_MAP_OUTPOST, MISSION_MAP_GAME}) {
        lines.clear();
        EnterGame(kGmViewMap, map, 0, 0, hero);
        ASSERT_NE(View(), 0u);
        if (map == MISSION_MAP_OUTPOST) {
            EXPECT_EQ(lines, std::vector<std::string>{});
        } else {
            ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
            for (const std::string& line : lines)
                EXPECT_TRUE(line.starts_with("chat line 11 [1643|")) << line;
            EXPECT_NE(lines[0].find("[56560|"), std::string::npos) << lines[0];
            EXPECT_NE(lines[1].find("[56561|"), std::string::npos) << lines[1];
        }
        LeaveGame();
    }
}

TEST_F(GmViewTest, HeroSixteenAmongTheActiveHeroesGetsItsMapNoteOnlyInAMapWithItsFlag) {
    // Hero 16 active as agent 43 when the view is made.
    const std::string hero = "words 114 16 1;words 113 16 43 9 0";
    std::vector<std::string> lines;
    m_onViewCall = [&](const std::string& call) {
        if (call.starts_with("chat line 10"))
            lines.push_back(call);
    };
    for (uint32_t flags : {0x40000u, 0u}) {
        lines.clear();
        SetMap(kGmViewMap, 2, flags);
        EnterGame(kGmViewMap, MISSION_MAP_OUTPOST, 0, 0, hero);
        ASSERT_NE(View(), 0u);
        EXPECT_EQ(lines, flags ? std::vector<std::string>{"chat line 10 [82876|[82779]]"} : std::vector<std::string>{})
            << flags;
        LeaveGame();
    }
}

}  // namespace GmViewTest_cpp
