// The feats board as the game view opens it, over the mission client's feat entries seeded
// through server records (401 entries, 402 the page complete).
#include "../../GmUiTest.h"
#include "../../UiTestWords.h"

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/Feat/FeatBoard.h"
#include "Ui/Game/GmViewDialog.h"

namespace FeatBoardTest_cpp {

namespace {

uint32_t FeatBoardDialog() {
    for (uint32_t i = 0;; ++i)
        if (std::u16string_view(GmViewDialogRow(i).form) == u"FeatBoard")
            return i;
}

class FeatBoardTest : public GmUiTest {
protected:
    FeatBoardTest() { m_withContent = true; }
    static constexpr uint32_t kFeatMap = 11;

    void SetUp() override {
        GmUiTest::SetUp();
        LoadForms();
        SetMap(kFeatMap, 2);
        // The mission client paces its requests by the tick clock: the test's own.
        TimeSetRealTime(133170048000000000ull, 1000);
        TimeUseContextClock();
        EnterGame(kFeatMap);
    }
    void TearDown() override {
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        GmUiTest::TearDown();
        TimeUseSystemClock();
    }

    // The character's notice that shows a feat (the view opens the board).
    void ShowFeat(uint32_t feat) {
        CharUiAgentNotice notice{4242, feat, 0};
        FrameBroadcast(UI_MSG_FEAT_SHOW, &notice, nullptr);
        if (Board())
            FrameSetRect(Board(), Coord2f{40, 20}, Coord2f{480, 560});
        Tick();
    }
    FrameId Board() const { return DialogGetFrame(View(), FeatBoardDialog()); }
    FrameId Pages() const { return FrameGetChild(Board(), FEAT_BOARD_CHILD_PAGES); }
    FrameId Entries(uint32_t page) const {
        uintptr_t frame = 0;
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t{page}), &frame);
        return FrameGetChild(CtlViewGetPage(static_cast<FrameId>(frame)), FEAT_CATEGORY_CHILD_LIST);
    }
    // Entries of a page: one per rank with the given number of member names, then the end.
    void ServeEntries(uint32_t feat, uint32_t page, uint32_t count, uint32_t names = 0) {
        std::string steps;
        for (uint32_t rank = 0; rank < count; ++rank) {
            steps += "words 401 " + std::to_string(feat) + " 1 " + std::to_string(page) + " " + std::to_string(rank) +
                     " " + std::to_string(1000 - rank) + UiTestTextWords(u"Team", 32) + " " + std::to_string(names);
            for (uint32_t n = 0; n < names; ++n)
                steps += UiTestTextWords(u"M" + std::u16string(1, char16_t(u'a' + n)), 10);
            steps += ";";
        }
        Serve(steps + "words 402 " + std::to_string(feat) + " " + std::to_string(page));
    }
    // The feat requests (141) sent since the last call, as "feat/page".
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const auto& words : Sent())
            if (words[0] == 141)
                out.push_back(std::to_string(words[1]) + "/" + std::to_string(words[2]));
        return out;
    }
    void Wait(uint32_t ms) {
        TimeAdvance(ms);
        Tick(ms);
    }
};

TEST_F(FeatBoardTest, ShowingAFeatRefreshesItsPageEvery30SecondsAndAPageChangeRefreshesAtOnce) {
    Sent();
    ShowFeat(2);
    ASSERT_TRUE(Board());
    EXPECT_EQ(Requests(), (std::vector<std::string>{"2/0"}));
    Wait(29000);
    EXPECT_TRUE(Requests().empty());
    Wait(1000);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"2/0"}));

    Wait(10000);
    // The player clicks the second tab (tab codes are the page codes' complements).
    CtlSendMsgNone(FrameGetChild(Pages(), ~1), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"2/1"})) << "a page change asks at once";
    Wait(29000);
    EXPECT_TRUE(Requests().empty()) << "and restarts the 30 seconds";
    Wait(1000);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"2/1"}));

    // A feat outside the table is refused without a request.
    ShowFeat(13);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(FeatBoardTest, PlacesOneToThreeShowMedalsAndEntriesOfAnotherFeatAreIgnored) {
    ShowFeat(2);
    ServeEntries(2, 0, 5);
    ServeEntries(3, 0, 2);
    Tick();
    const FrameId list = Entries(0);
    std::vector<int32_t> ranks;
    for (FrameId e = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); e;
         e = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, e))
        ranks.push_back(FrameGetChildCode(e));
    EXPECT_EQ(ranks, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    struct Case {
        int32_t rank;
        float medal;        // 0: a place number instead
        const char* place;  // the place text
    };
    for (const Case& c : {Case{0, 32, ""}, Case{1, 24, ""}, Case{2, 24, ""}, Case{3, 0, "[27505|4]"},
                          Case{4, 0, "[27505|5]"}}) {
        const FrameId entry = CtlFrameListGetItemFrameId(list, c.rank);
        const FrameId medal = FrameGetChild(entry, FEAT_ENTRY_CHILD_MEDAL);
        const FrameId place = FrameGetChild(entry, FEAT_ENTRY_CHILD_PLACE);
        EXPECT_EQ(medal != 0, c.medal > 0) << c.rank;
        EXPECT_EQ(place != 0, c.medal == 0) << c.rank;
        if (medal) {
            FrameRect rect{};
            FrameGetOuterRect(medal, &rect);
            EXPECT_FLOAT_EQ(rect.x1 - rect.x0, c.medal) << c.rank;
        } else {
            CTextWords coded;
            FrameSendMsg(place, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
            EXPECT_EQ(UiTestCoded(coded.Ptr()), c.place);
        }
        EXPECT_TRUE(FrameHasTip(entry));
    }
}

TEST_F(FeatBoardTest, TheDetailLaysOutEightNamesWithABulletBetweenTwo) {
    ShowFeat(2);
    ServeEntries(2, 0, 1, 8);
    Tick();
    FeatDetailKey key{2, 0, 0};
    const FrameId detail = FrameCreate(m_game, 0, 900, FeatDetailProc, &key, nullptr);
    FrameSetRect(detail, Coord2f{10, 10}, Coord2f{300, 200});
    Tick();
    uint32_t names = 0, bullets = 0;
    for (int32_t i = 0; i < 8; ++i)
        names += FrameGetChild(detail, FEAT_DETAIL_CHILD_NAME + i) != 0;
    for (int32_t i = 0; i < 8; ++i)
        bullets += FrameGetChild(detail, FEAT_DETAIL_CHILD_BULLET + i) != 0;
    EXPECT_EQ(names, 8u);
    EXPECT_EQ(bullets, 7u);
    // A bullet shows only between two names on one line; the first name of a line has none.
    for (int32_t i = 1; i < 8; ++i) {
        FrameRect prev{}, cur{};
        FrameGetOuterRect(FrameGetChild(detail, FEAT_DETAIL_CHILD_NAME + i - 1), &prev);
        FrameGetOuterRect(FrameGetChild(detail, FEAT_DETAIL_CHILD_NAME + i), &cur);
        const bool sameLine = prev.y0 == cur.y0;
        EXPECT_EQ(FrameIsShown(FrameGetChild(detail, FEAT_DETAIL_CHILD_BULLET + i - 1)), sameLine) << i;
    }
    FrameDestroy(detail);
}

}  // namespace

}  // namespace FeatBoardTest_cpp
