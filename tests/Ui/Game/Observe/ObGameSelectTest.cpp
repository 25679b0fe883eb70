// The observer browser as the game view opens it, over the mission client's observe table
// seeded through server records (412 games, 413 commit) on the in-process game connection.
#include "../../GmUiTest.h"
#include "../../UiTestWords.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Char/Composite/CpsCache.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Base/Rtl/Handle.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Observe/ObContext.h"
#include "Ui/Game/Observe/ObGameList.h"
#include "Ui/Game/Observe/ObGameSelect.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/UiMapImage.h"

namespace ObGameSelectTest_cpp {

namespace {

uint32_t s_cardNowMs = 0;

// A game of the observe table: key, map, minutes, type, event, team colours (0: no team).
struct ObGame {
    uint32_t key, map, minutes, type, event;
    uint32_t colors[2];
};

uint32_t BrowserDialog() {
    for (uint32_t i = 0;; ++i)
        if (std::u16string_view(GmViewDialogRow(i).form) == u"ObserveSelect")
            return i;
}

class ObGameSelectTest : public GmUiTest {
protected:
    ObGameSelectTest() { m_withContent = true; }
    static constexpr uint32_t kMap = 11;

    void SetUp() override {
        GmUiTest::SetUp();
        LoadForms();
        SetMap(kMap, 2);
        EnterGame(kMap);
        RandSeed(5, 9);
        s_cardNowMs = 1000;
        ObGameCardSetClock([] { return s_cardNowMs; });
        ObContextReset();
        // The real store of preferences, without the saves (which need an event context).
        m_ops.prefFlag = PrefGetFlag;
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
    }
    void TearDown() override {
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        // The card's tabards made composite textures, which the cache keeps for the process.
        CpsCacheClear();
        ObGameCardSetClock(nullptr);
        // The browser's own preferences: the closed categories (27-35) and automatic observing.
        for (uint32_t pref = 27; pref <= 35; ++pref)
            PrefStoreFlag(pref, 0, false);
        PrefStoreFlag(OB_PREF_FLAG_AUTO_OBSERVE, 0, false);
        GmUiTest::TearDown();
    }
    // A flag preference as the account's stored settings bring it.
    static void Flag(uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }
    // The words of a coded literal name in a 48-unit text field.
    static std::string NameWords(const std::u16string& name) {
        const std::u16string coded = TextEncode(8, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
        return UiTestTextWords(coded, 24);
    }

    // The table replaced by these games (412 each, then the commit 413).
    void ServeGames(const std::vector<ObGame>& games) {
        std::string steps;
        for (const ObGame& g : games) {
            const uint32_t teams = g.colors[0] ? (g.colors[1] ? 2 : 1) : 0;
            steps += "words 412 " + std::to_string(g.key) + " " + std::to_string(g.map) + " " +
                     std::to_string(g.minutes) + " " + std::to_string(g.type) + " " + std::to_string(g.event) + " 0 " +
                     std::to_string(teams);
            for (uint32_t t = 0; t < 2; ++t) {
                // The first byte (bit 1: the emblem shows), the colour, the emblem, the name.
                steps += " 0 " + std::to_string(t < teams ? g.colors[t] : 0) + " 0 0 0 0 0 0 0";
                steps += NameWords(t < teams ? (t ? u"Bo" : u"Al") : u"");
            }
            steps += ";";
        }
        Serve(steps + "words 413");
    }

    FrameId Open() {
        const FrameId dialog = GmViewDialogShow(View(), BrowserDialog(), true, nullptr);
        if (dialog)
            FrameSetRect(dialog, Coord2f{50, 20}, Coord2f{360, 440});
        Tick();
        return dialog;
    }
    void Close() {
        GmViewDialogShow(View(), BrowserDialog(), false, nullptr);
        Tick();
    }
    FrameId Browser() const { return DialogGetFrame(View(), BrowserDialog()); }
    FrameId Child(int32_t code) const { return FrameGetChild(Browser(), code); }
    FrameId Categories() const { return CtlViewGetPage(FrameGetChild(Child(OB_SELECT_CHILD_LIST), OB_LIST_CHILD_VIEW)); }
    FrameId Category(uint32_t code) const { return CtlFrameListGetItemFrameId(Categories(), static_cast<int32_t>(code)); }
    FrameId Card() const { return FrameGetChild(Child(OB_SELECT_CHILD_LIST), OB_LIST_CHILD_CARD); }

    // The category codes in list order, each with its game keys in order.
    std::vector<std::vector<uint32_t>> Shown() const {
        std::vector<std::vector<uint32_t>> out;
        for (FrameId c = FrameGetRelative(Categories(), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(Categories(), FRAME_RELATION_CHILD_NEXT, c)) {
            std::vector<uint32_t> row{static_cast<uint32_t>(FrameGetChildCode(c))};
            const FrameId entries = FrameGetChild(c, OB_CATEGORY_CHILD_ENTRIES);
            for (FrameId e = FrameGetRelative(entries, FRAME_RELATION_CHILD_FIRST, 0); e;
                 e = FrameGetRelative(entries, FRAME_RELATION_CHILD_NEXT, e))
                row.push_back(static_cast<uint32_t>(FrameGetChildCode(e)));
            out.push_back(row);
        }
        return out;
    }
    std::string Coded(FrameId text) const {
        CTextWords coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
    // The observe requests (142) sent, by game key; list requests (143) counted apart.
    std::vector<uint32_t> Observed(uint32_t* listRequests) {
        std::vector<uint32_t> keys;
        for (const auto& words : Sent()) {
            if (words[0] == 142)
                keys.push_back(words[1]);
            if (words[0] == 143 && listRequests)
                ++*listRequests;
        }
        return keys;
    }
    void Countdown(float seconds) {
        FrameUpdateMsg update{seconds, seconds};
        FrMsgSend(FrameFromId(Child(OB_SELECT_CHILD_AUTO)), FRAME_MSG_UPDATE, &update, nullptr);
    }
    bool ObserveEnabled() const { return FrameIsEnabled(Child(OB_SELECT_CHILD_OBSERVE)) != 0; }

};

TEST_F(ObGameSelectTest, OpeningAsksForTheListOnceIn15SecondsAndObserveWaitsForTheAnswer) {
    Sent();
    ASSERT_TRUE(Open());
    uint32_t lists = 0;
    Observed(&lists);
    EXPECT_EQ(lists, 1u);
    EXPECT_TRUE(FrameIsShown(Child(OB_SELECT_CHILD_EMPTY)));
    EXPECT_FALSE(FrameIsShown(Child(OB_SELECT_CHILD_LIST)));
    EXPECT_FALSE(ObserveEnabled());

    ServeGames({{501, kMap, 3, 1, 0, {1, 2}}, {502, kMap, 1, 1, 0, {3, 0}}});
    Tick();
    EXPECT_TRUE(FrameIsShown(Child(OB_SELECT_CHILD_LIST)));
    // The first game of the first category is selected (the category sorts by minutes).
    EXPECT_EQ(Shown(), (std::vector<std::vector<uint32_t>>{{7, 502, 501}}));
    EXPECT_TRUE(ObserveEnabled());

    Close();
    ASSERT_TRUE(Open());
    lists = 0;
    Observed(&lists);
    EXPECT_EQ(lists, 0u) << "a second opening within 15 s only rebuilds from the table";
    EXPECT_EQ(Shown(), (std::vector<std::vector<uint32_t>>{{7, 502, 501}}));

    CtlSendMsgNone(Child(OB_SELECT_CHILD_OBSERVE), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Observed(nullptr), (std::vector<uint32_t>{502}));
    EXPECT_FALSE(ObserveEnabled());
    ServeGames({{501, kMap, 3, 1, 0, {1, 2}}, {502, kMap, 1, 1, 0, {3, 0}}});
    EXPECT_FALSE(ObserveEnabled()) << "a list update does not end the request";
    FrameBroadcast(OB_UI_MSG_OBSERVE_DONE, nullptr, nullptr);
    EXPECT_TRUE(ObserveEnabled());

    // The selected game leaves the table: the selection goes to the first game left.
    ServeGames({{501, kMap, 3, 1, 0, {1, 2}}});
    EXPECT_EQ(Shown(), (std::vector<std::vector<uint32_t>>{{7, 501}}));
    EXPECT_TRUE(ObserveEnabled());
    // The last game of a category leaves: the category goes too.
    ServeGames({{601, kMap, 0, 8, 0, {1, 2}}});
    for (FrameId c = FrameGetRelative(Categories(), FRAME_RELATION_CHILD_FIRST, 0); c; c = FrameGetRelative(Categories(), FRAME_RELATION_CHILD_NEXT, c))
        EXPECT_EQ(Shown(), (std::vector<std::vector<uint32_t>>{{2, 601}}));
    // No game left: no selection, an empty card, Observe disabled, the notice shown.
    ServeGames({});
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(ObserveEnabled());
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Card(), OB_CARD_CHILD_TEAM1)));
    EXPECT_TRUE(FrameIsShown(Child(OB_SELECT_CHILD_EMPTY)));
}

TEST_F(ObGameSelectTest, CategoriesFollowTypeAndEventAndRememberBeingClosed) {
    Flag(28, 0);
    ASSERT_TRUE(Open());
    // Type 0 with named events 100 and 101 shares category 12, named after the first game's
    // event; type 6 goes to category 9 and a type past the known ones to category 13.
    ServeGames({{701, kMap, 0, 0, 100, {1, 2}},
                {702, kMap, 0, 0, 101, {1, 2}},
                {703, kMap, 0, 0, 5, {1, 2}},
                {704, kMap, 0, 9, 0, {1, 2}},
                {705, kMap, 0, 6, 0, {1, 2}},
                {706, kMap, 0, 12, 0, {1, 2}}});
    EXPECT_EQ(Shown(), (std::vector<std::vector<uint32_t>>{{0, 703}, {1, 704}, {9, 705}, {12, 701, 702}, {13, 706}}));

    // Category 1 (type 9) closed by its flag 28: the browser opened again shows it closed,
    // and the categories without a flag of their own stay open.
    Close();
    Flag(28, 1);
    ASSERT_TRUE(Open());
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(1), OB_CATEGORY_CHILD_ENTRIES)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(9), OB_CATEGORY_CHILD_ENTRIES)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(13), OB_CATEGORY_CHILD_ENTRIES)));

    // The player opens category 1 and closes categories 0 (flag 27) and 9 (no flag): the
    // flags are stored and the next opening shows them so; category 9 opens again.
    auto toggle = [&](uint32_t code) {
        CtlSendMsgNone(FrameGetChild(FrameGetChild(Category(code), OB_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_CHILD_BUTTON),
                       CTL_BTN_MSG_CLICK);
    };
    toggle(1);
    toggle(0);
    toggle(9);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(9), OB_CATEGORY_CHILD_ENTRIES)));
    EXPECT_EQ(PrefGetFlag(28), 0u);
    EXPECT_EQ(PrefGetFlag(27), 1u);
    Close();
    ASSERT_TRUE(Open());
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(1), OB_CATEGORY_CHILD_ENTRIES)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(0), OB_CATEGORY_CHILD_ENTRIES)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(9), OB_CATEGORY_CHILD_ENTRIES)));
}

TEST_F(ObGameSelectTest, TheCardShowsTeamsInTheirColoursAndTheRunningTimeMovesOn) {
    ASSERT_TRUE(Open());
    ServeGames({{801, kMap, 5, 1, 0, {3, 0}}, {802, kMap, 9, 1, 0, {0, 0}}});
    Tick();
    const FrameId entries = FrameGetChild(Category(7), OB_CATEGORY_CHILD_ENTRIES);
    auto title = [&](uint32_t key) { return Coded(FrameGetChild(CtlFrameListGetItemFrameId(entries, key), OB_ENTRY_CHILD_TITLE)); };
    EXPECT_EQ(title(801), "[835|[8|Al]|[834]]");
    EXPECT_EQ(title(802), "[3]") << "a game without known teams";

    // Game 801 is selected: its one team in the light variant of colour 3, the unknown
    // second team in the plain colour; a team whose colour id is 0 (game 802's) likewise.
    auto color = [&](int32_t code) {
        return static_cast<uint32_t>(CtlSendMsgGet(FrameGetChild(Card(), code), CTL_TEXT_MSG_GET_COLOR));
    };
    EXPECT_EQ(color(OB_CARD_CHILD_TEAM1), ConstColorGetArgbLight(3));
    EXPECT_EQ(Coded(FrameGetChild(Card(), OB_CARD_CHILD_TEAM2)), "[834]");
    EXPECT_EQ(color(OB_CARD_CHILD_TEAM2), OB_ENTRY_COLOR);

    auto running = [](uint32_t minutes) {
        return "[829|" + UiTestCoded(ConstTimeFormatElapsed(minutes * 60)) + "]";
    };
    EXPECT_EQ(Coded(FrameGetChild(Card(), OB_CARD_CHILD_TIME)), running(5));
    s_cardNowMs += 30000;
    Tick(30000);
    EXPECT_EQ(Coded(FrameGetChild(Card(), OB_CARD_CHILD_TIME)), running(5));
    s_cardNowMs += 31000;
    Tick(31000);
    EXPECT_EQ(Coded(FrameGetChild(Card(), OB_CARD_CHILD_TIME)), running(6));
}

// Each entry shows its icon from the entries' shared image list: by the special event
// when it has one, else by its map; the card shows the selected game's map picture, fitted.
TEST_F(ObGameSelectTest, EntriesShowTheirIconsAndTheCardTheMapsPicture) {
    ASSERT_TRUE(Open());
    ServeGames({{901, kMap, 1, 0, 1, {1, 2}}, {902, kMap, 2, 0, 14, {1, 2}}, {903, kMap, 3, 1, 0, {1, 2}}});
    Tick();
    const FrameId special = FrameGetChild(Category(0), OB_CATEGORY_CHILD_ENTRIES);
    const auto icon = [](FrameId entry, HFrameImageList* list) {
        int32_t index = -1;
        CtlImageListGetImage(FrameGetChild(entry, OB_ENTRY_CHILD_ICON), list, &index);
        return index;
    };
    HFrameImageList first = nullptr, second = nullptr;
    EXPECT_EQ(icon(CtlFrameListGetItemFrameId(special, 901), &first), 22);
    EXPECT_EQ(icon(CtlFrameListGetItemFrameId(special, 902), &second), 28);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FrameImageListGetImageDims(first).x, 24);
    EXPECT_EQ(FrameImageListGetImageDims(second).x, 24);
    HandleCloseSafe(first);
    HandleCloseSafe(second);

    // Game 901 is selected: the card's picture is its map's region picture, scaled into it.
    ASSERT_NE(FrameGetChild(Card(), OB_CARD_CHILD_IMAGE), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Card(), OB_CARD_CHILD_IMAGE)));
    const FrameId picture = FrameGetChild(FrameGetChild(Card(), OB_CARD_CHILD_IMAGE), UI_MAP_IMAGE_CHILD_PICTURE);
    ASSERT_NE(picture, 0u);
    EXPECT_TRUE(FrameHasClass(picture, UiCtlFitImageProc));
    HFrameImageList map = nullptr;
    int32_t index = -1;
    CtlImageListGetImage(picture, &map, &index);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(FrameImageListGetImageDims(map).x, 1024);
    HandleCloseSafe(map);
    EXPECT_EQ(UiMapImageFile(kMap), LdRegionPicture(ConstMissionGetClientData(kMap)->word[2]));
    EXPECT_EQ(UiMapImageFile(CONST_MAPS), 0u);
}

TEST_F(ObGameSelectTest, TheCountdownPicksOpenGamesAtRandomAndRestartsWithoutOne) {
    Flag(OB_PREF_FLAG_AUTO_OBSERVE, 1);
    ASSERT_TRUE(Open());
    const FrameId countdown = FrameGetChild(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_COUNTDOWN);
    ASSERT_TRUE(countdown) << "preference 26 starts the countdown";
    const std::string full = Coded(countdown);
    Sent();
    // No games: each run-out restarts the countdown instead of observing.
    for (int round = 0; round < 2; ++round) {
        Countdown(7.5f);
        EXPECT_NE(Coded(countdown), full);
        Countdown(7.5f);
        EXPECT_EQ(Coded(countdown), full);
    }
    EXPECT_TRUE(Observed(nullptr).empty());

    // Games 901..903 open, 904 in a closed category (type 9, flag 28).
    Flag(28, 1);
    ServeGames({{901, kMap, 0, 1, 0, {1, 2}}, {902, kMap, 0, 1, 0, {1, 2}}, {903, kMap, 0, 2, 0, {1, 2}},
                {904, kMap, 0, 9, 0, {1, 2}}});
    std::vector<uint32_t> picks;
    for (int round = 0; round < 12; ++round) {
        Countdown(15);
        const std::vector<uint32_t> sent = Observed(nullptr);
        ASSERT_EQ(sent.size(), 1u) << "round " << round;
        picks.push_back(sent[0]);
        FrameBroadcast(OB_UI_MSG_OBSERVE_DONE, nullptr, nullptr);
        CtlSendMsgNone(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_MSG_RESTART);
    }
    for (size_t k = 0; k < picks.size(); ++k) {
        EXPECT_NE(picks[k], 904u) << "pick " << k;
        if (k) {
            EXPECT_NE(picks[k], picks[k - 1]) << "pick " << k;
        }
    }
    // The first three take each open game once.
    std::vector<uint32_t> first(picks.begin(), picks.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<uint32_t>{901, 902, 903}));

    // Turned off, the countdown goes and stays off at the next opening; turned on, it is
    // stored again.
    const FrameId autoButton = FrameGetChild(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_BUTTON);
    CtlSendMsgNone(autoButton, CTL_BTN_MSG_CLICK);
    EXPECT_EQ(FrameGetChild(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_COUNTDOWN), 0u);
    EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_AUTO_OBSERVE), 0u);
    Close();
    ASSERT_TRUE(Open());
    EXPECT_EQ(FrameGetChild(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_COUNTDOWN), 0u);
    CtlSendMsgNone(FrameGetChild(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_BUTTON), CTL_BTN_MSG_CLICK);
    EXPECT_NE(FrameGetChild(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_COUNTDOWN), 0u);
    EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_AUTO_OBSERVE), 1u);
}

// The pick over the context alone: excluded keys never come, the last pick never twice in a
// row while another qualifies, one qualifying key only once, nothing from an empty pool.
TEST_F(ObGameSelectTest, RandomPicksNeverTakeExcludedGamesNorTheLastPickWhileAnotherQualifies) {
    const struct {
        std::vector<uint32_t> open, excluded;
        uint32_t draws;
        uint32_t expectPicks;  // picks returned before the first refusal
    } cases[] = {
        {{1, 2, 3, 4}, {}, 40, 40},
        {{1, 2, 3, 4}, {2, 3}, 40, 40},
        {{7}, {}, 3, 1},
        {{7, 8}, {8}, 3, 1},
        {{}, {}, 2, 0},
    };
    for (const auto& c : cases) {
        ObContextReset();
        RandSeed(3, 4);
        ObPickSetExcluded(c.excluded);
        ObPickUpdatePool(c.open);
        std::vector<uint32_t> picks;
        uint32_t key = 0;
        for (uint32_t d = 0; d < c.draws && ObPickNext(&key); ++d)
            picks.push_back(key);
        EXPECT_EQ(picks.size(), c.expectPicks) << c.open.size() << " open, " << c.excluded.size() << " excluded";
        for (size_t k = 0; k < picks.size(); ++k) {
            EXPECT_TRUE(std::find(c.excluded.begin(), c.excluded.end(), picks[k]) == c.excluded.end());
            EXPECT_TRUE(std::find(c.open.begin(), c.open.end(), picks[k]) != c.open.end());
            if (k) {
                EXPECT_NE(picks[k], picks[k - 1]);
            }
        }
    }
    // A game that leaves the pool is not picked again; one that joins is.
    ObContextReset();
    RandSeed(3, 4);
    ObPickSetExcluded({});
    ObPickUpdatePool({1, 2, 3});
    uint32_t key = 0;
    for (int d = 0; d < 3; ++d)
        ASSERT_TRUE(ObPickNext(&key));
    ObPickUpdatePool({1, 4});
    std::vector<uint32_t> later;
    for (int d = 0; d < 6 && ObPickNext(&key); ++d)
        later.push_back(key);
    EXPECT_EQ(later.front(), 4u) << "a new game comes from the fresh bag first";
    for (uint32_t k : later)
        EXPECT_TRUE(k == 1 || k == 4) << k;
}

}  // namespace

}  // namespace ObGameSelectTest_cpp
