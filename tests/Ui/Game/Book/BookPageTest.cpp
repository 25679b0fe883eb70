// What the spreads and the contents page show, and the item requests their buttons send to
// the test game server.
#include "Ui/Game/Book/BookTest.h"

#include <gtest/gtest.h>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Game/Book/BkButton.h"
#include "Ui/Game/Book/BkMain.h"
#include "Ui/Game/Book/BkPage.h"

namespace BookPageTest_cpp {

namespace {

class BookPageTest : public BookTest {
protected:
    // The half-page (0 left, 1 right) of the spread lying open.
    FrameId Half(int32_t half) const {
        const BkFlipState state = Flip();
        const int32_t sheet = state.slotPage[0] == state.pageFront ? 0 : 1;
        const bool toc = state.pageFront == 0;
        const int32_t code = toc ? BK_SHEET_CHILD_TOC_LEFT + half : BK_SHEET_CHILD_LEFT + half;
        return FrameGetChild(FrameGetChild(FrameGetChild(BookFrame(), sheet), code), BK_HOLDER_CHILD_CONTENT);
    }
    void Show(uint32_t page) {
        BkBookTurnTo(BookFrame(), page, 1);
        FrameSendMsg(BookFrame(), BK_MSG_ITEMS_CHANGED, nullptr, nullptr);
        Tick();
    }
    void ClickOn(FrameId frame) {
        FrameRect rect{};
        FrameGetOuterRect(frame, &rect);
        const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
        Move(x, y);
        Click(x, y);
        Tick();
    }
};

TEST_F(BookPageTest, TheTakeOutButtonIsForPresentRemovablePagesAndTheActionForActionBooks) {
    const struct {
        uint32_t book, mask, page;
        bool takeOut, action;
    } cases[] = {
        {0, 0x1, 1, true, false},   // present, flag bit 2
        {0, 0x1, 2, false, false},  // absent
        {7, 0x1, 1, false, false},  // present, no flag bit 2
        {20, 0x1, 1, false, true},  // a book with the book action
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.book << " page " << c.page);
        ServeBook(kBookItem, c.book, c.mask);
        Open(kBookItem);
        Show(c.page);
        const FrameId left = Half(0);
        EXPECT_EQ(FrameIsShown(FrameGetChild(left, BK_LEFT_CHILD_TAKE_OUT)), c.takeOut);
        const FrameId action = FrameGetChild(left, BK_LEFT_CHILD_ACTION);
        EXPECT_EQ(FrameIsShown(action), c.action);
        EXPECT_FALSE(FrameIsEnabled(action)) << "greyed outside outposts";
        Open(kBookItem);  // closes
        ASSERT_EQ(Window(), 0u);
    }
}

TEST_F(BookPageTest, AMissingPageWithoutItsItemShowsTheMissingTextAndArtOnly) {
    ServeBook(kBookItem, 0, 0x1);
    Open(kBookItem);
    Show(2);
    const FrameId right = Half(1);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(right, BK_RIGHT_CHILD_MISSING)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(right, BK_RIGHT_CHILD_ART)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right, BK_RIGHT_CHILD_SLOT)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right, BK_RIGHT_CHILD_MISSING_ADD)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right, BK_RIGHT_CHILD_BODY)));
    // Its contents entry: the slot button draws nothing and is disabled.
    Show(0);
    const FrameId list = CtlViewGetPage(FrameGetChild(Half(0), BK_TOC_CHILD_LIST));
    const FrameId slot = FrameGetChild(CtlFrameListGetItemFrameId(list, 2), BK_ENTRY_CHILD_SLOT);
    EXPECT_GE(BkSlotButtonImage(slot), 15u);
    EXPECT_FALSE(FrameIsEnabled(slot));
    // A present page's entry: row 3, column 0.
    const FrameId present = FrameGetChild(CtlFrameListGetItemFrameId(list, 1), BK_ENTRY_CHILD_SLOT);
    EXPECT_EQ(BkSlotButtonImage(present), 9u);
}

TEST_F(BookPageTest, TheLastPageHasNoCorner) {
    ServeBook(kBookItem, 0, 0xF);
    Open(kBookItem);
    for (uint32_t page : {3u, 4u}) {
        SCOPED_TRACE(page);
        Show(page);
        Tick();
        EXPECT_EQ(Models(Half(1), 1).empty(), page == 4);
        EXPECT_FALSE(Models(Half(0), 1).empty()) << "the left half always has its corner";
    }
}

TEST_F(BookPageTest, ABookOfNinePagesOrFewerShowsItsCoverOnTheEmptyRightContentsHalf) {
    ServeBook(kBookItem, 20, 0x3F);  // six pages, a cover file and a cover text
    Open(kBookItem);
    const FrameId left = Half(0), right = Half(1);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(left, BK_TOC_CHILD_LIST)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(left, BK_TOC_CHILD_COVER)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right, BK_TOC_CHILD_LIST)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(right, BK_TOC_CHILD_COVER)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(right, BK_TOC_CHILD_COVER_TEXT)));
    const FrameId list = CtlViewGetPage(FrameGetChild(left, BK_TOC_CHILD_LIST));
    for (int32_t page = 1; page <= 6; ++page)
        EXPECT_NE(CtlFrameListGetItemFrameId(list, page), 0u) << page;
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 7), 0u);
}

TEST_F(BookPageTest, TheButtonsSendTheItemMessagesWithTheirExactWords) {
    ServeBook(kBookItem, 0, 0x1);
    ServePageItem(96, 27, 1);  // the item of page 2
    Open(kBookItem);
    Sent();
    Show(1);
    ClickOn(FrameGetChild(Half(0), BK_LEFT_CHILD_TAKE_OUT));
    Show(2);
    ClickOn(FrameGetChild(Half(1), BK_RIGHT_CHILD_SLOT));
    // The book action (shown for book 0, greyed outside outposts) asked directly.
    FrameNotifyParent(FrameGetChild(Half(0), BK_LEFT_CHILD_ACTION), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    // The take-out's slot "none" (-1) travels in the request's one-byte slot field.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{103, kBookItem, 0, 0, 0xFF},
                                                          {102, kBookItem, 96, 1},
                                                          {101, kBookItem}}));
    // A contents entry's slot button adds its page's carried item.
    Show(0);
    const FrameId list = CtlViewGetPage(FrameGetChild(Half(0), BK_TOC_CHILD_LIST));
    ClickOn(FrameGetChild(CtlFrameListGetItemFrameId(list, 2), BK_ENTRY_CHILD_SLOT));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{102, kBookItem, 96, 1}}));
}

}  // namespace

}  // namespace BookPageTest_cpp
