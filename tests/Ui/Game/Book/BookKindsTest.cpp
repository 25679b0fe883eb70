// The model, collection and scroll books: what the model book accepts and lists for a
// dropped page item, the collection's grid, and the scroll's page.
#include "Ui/Game/Book/BookTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/Book/BkBook.h"
#include "Ui/Game/Book/BkContext.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace BookKindsTest_cpp {

namespace {

class BookKindsTest : public BookTest {
protected:
    // What the book frame answers to an item drag of the item over it (the inventory's drag
    // record: the kind, then the item), and its drop.
    uint32_t DragOver(uint32_t item) {
        uint32_t accepted = 0;
        const InvDragItem record{BK_DRAG_ITEM, item};
        FrameDropMsg drop{10, 10, BK_DRAG_ITEM, &record, &accepted, 0, 0};
        FrMsgSend(FrameFromId(BookFrame()), FRAME_MSG_DRAG_OVER, &drop, nullptr);
        return accepted;
    }
    void Drop(uint32_t item) {
        uint32_t accepted = 0;
        const InvDragItem record{BK_DRAG_ITEM, item};
        FrameDropMsg drop{10, 10, BK_DRAG_ITEM, &record, &accepted, 0, 0};
        FrMsgSend(FrameFromId(BookFrame()), FRAME_MSG_DROP, &drop, nullptr);
        Tick();
    }
    FrameId ModelList() const {
        const FrameId cipher = FrameGetChild(FrameGetChild(BookFrame(), BK_MODEL_CHILD_LIST_HOLDER), 0);
        return CtlViewGetPage(FrameGetChild(cipher, BK_CIPHER_CHILD_LIST));
    }
    std::vector<int32_t> Listed() const {
        std::vector<int32_t> pages;
        for (int32_t page = 1; page <= 9; ++page)
            if (CtlFrameListGetItemFrameId(ModelList(), page))
                pages.push_back(page);
        return pages;
    }
};

TEST_F(BookKindsTest, AModelBookAcceptsAPageItemOnlyWhileItHoldsNoPage) {
    ServePageItem(96, 477, 1);  // the item of book 3's only page
    for (uint32_t mask : {0u, 1u}) {
        SCOPED_TRACE(mask);
        ServeBook(kBookItem, 3, mask);
        Open(kBookItem);
        EXPECT_EQ(DragOver(96), mask ? 0u : 3u);
        EXPECT_EQ(DragOver(kBookItem), 0u) << "no page of this book";
        Open(kBookItem);
    }
}

// The server may empty a model book while its page shows: the refresh forgets the page while
// the page panel and its take-out button still stand, and the button then has nothing to
// take out (it asked the window to take out page 0, a fatal check).
TEST_F(BookKindsTest, TakingOutAfterTheServerEmptiedTheBookDoesNothing) {
    ServeBook(kBookItem, 3, 1);
    Open(kBookItem);
    Tick();
    ServeMask(kBookItem, 3, 0);
    Tick();
    auto state = [&] {
        BkModelState s{};
        FrameSendMsg(BookFrame(), BK_MODEL_MSG_GET_STATE, nullptr, &s);
        return s;
    };
    ASSERT_EQ(state().shownPage, 0u);
    const FrameId panel = FrameGetChild(FrameGetChild(BookFrame(), BK_MODEL_CHILD_PAGE_HOLDER), BK_HOLDER_CHILD_CONTENT);
    const FrameId takeOut = FrameGetChild(panel, 0);
    ASSERT_NE(takeOut, 0u);
    EXPECT_TRUE(FrameIsShown(panel) && FrameIsEnabled(takeOut)) << "the player can still press it";
    CtlSendMsgNone(takeOut, CTL_BTN_MSG_CLICK);
    Tick();
    EXPECT_EQ(state().settled, 1u) << "no closing animation";
    EXPECT_NE(Window(), 0u);
}

TEST_F(BookKindsTest, ADroppedItemListsThePagesItCanFill) {
    // Book 12: pages 1-3 take item 27976, 4-6 item 27977, 7-9 item 27978.
    ServePageItem(96, 27977, 1);
    ServeBook(kBookItem, 12, 0);
    Open(kBookItem);
    EXPECT_EQ(Listed(), std::vector<int32_t>{}) << "nothing dropped lists nothing";
    EXPECT_EQ(DragOver(96), 3u);
    Drop(96);
    BkModelState state{};
    FrameSendMsg(BookFrame(), BK_MODEL_MSG_GET_STATE, nullptr, &state);
    EXPECT_EQ(state.droppedItem, 96u);
    EXPECT_EQ(Listed(), (std::vector<int32_t>{4, 5, 6}));
    // Choosing a page asks for it and closes the panel until the server's answer.
    const FrameId entry = CtlFrameListGetItemFrameId(ModelList(), 5);
    Sent();
    FrameNotifyParent(entry, 8, reinterpret_cast<void*>(uintptr_t{5}), nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{102, kBookItem, 96, 4}}));
    FrameSendMsg(BookFrame(), BK_MODEL_MSG_GET_STATE, nullptr, &state);
    EXPECT_EQ(state.settled, 0u);
    for (int i = 0; i < 100; ++i)
        Tick(20);
    FrameSendMsg(BookFrame(), BK_MODEL_MSG_GET_STATE, nullptr, &state);
    EXPECT_EQ(state.settled, 0u) << "waits while the book holds no page";
    ServeMask(kBookItem, 12, 1u << 4);
    for (int i = 0; i < 100; ++i)
        Tick(20);
    FrameSendMsg(BookFrame(), BK_MODEL_MSG_GET_STATE, nullptr, &state);
    EXPECT_EQ(state.settled, 1u);
    EXPECT_EQ(state.shownPage, 5u);
}

// The dropped item is dragged out of the page slot as an item (the inventory's drag record):
// only a move of 3 units starts the drag; released where nothing takes it the book keeps the
// item, and once another frame took it the book forgets it.
TEST_F(BookKindsTest, TheDroppedItemDragsOutOfThePageSlotAndIsForgottenWhereItIsTaken) {
    ServePageItem(96, 27977, 1);
    ServeBook(kBookItem, 12, 0);
    Open(kBookItem);
    Drop(96);
    Tick();
    const FrameId cipher = FrameGetChild(FrameGetChild(BookFrame(), BK_MODEL_CHILD_LIST_HOLDER), 0);
    const FrameId slot = FrameGetChild(cipher, BK_CIPHER_CHILD_SLOT);
    FrameRect rect{};
    FrameGetOuterRect(slot, &rect);
    const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
    auto dropped = [&] {
        BkModelState state{};
        FrameSendMsg(BookFrame(), BK_MODEL_MSG_GET_STATE, nullptr, &state);
        return state.droppedItem;
    };
    // Over the book itself the item is refused: the book already holds it.
    uint32_t overBook = 9;
    for (const float dx : {2.0f, 30.0f}) {
        SCOPED_TRACE(dx);
        Down(x, y);
        Tick();
        Move(x - std::min(dx, 2.0f), y, 1);
        Tick();
        Move(x - dx, y, 1);
        Tick();
        EXPECT_EQ(FrMouseIsDragging(), dx > 2);
        if (FrMouseIsDragging()) {
            const FrameId target = FrMouseGetDropTarget() ? FrMouseGetDropTarget()->msg.m_id : 0;
            EXPECT_EQ(target, BookFrame());
            overBook = DragOver(96);
        }
        Up(x - dx, y);
        Tick();
        EXPECT_FALSE(FrMouseIsDragging());
        EXPECT_EQ(dropped(), 96u);
    }
    EXPECT_EQ(overBook, 0u);
    // Taken where it went: the end of the drag says so and the book lets go of it.
    FrameDragMsg end{0, 0, BK_DRAG_ITEM, nullptr, 3, 0, 0};
    FrMsgSend(FrameFromId(slot), FRAME_MSG_DRAG_END, &end, nullptr);
    EXPECT_EQ(dropped(), 0xFFFFFFFFu);
}

TEST_F(BookKindsTest, ACollectionOfSevenPagesHasRowsOfThreeThreeAndOne) {
    ServeBook(kBookItem, 4, 0x5);
    Open(kBookItem);
    Tick();
    const FrameId grid = FrameGetChild(BookFrame(), BK_COLLECTION_CHILD_GRID);
    std::vector<float> rows;
    std::vector<int> perRow;
    FrameRect first{};
    FrameGetOuterRect(FrameGetChild(grid, 1), &first);
    for (int32_t page = 1; page <= 7; ++page) {
        FrameRect rect{};
        FrameGetOuterRect(FrameGetChild(grid, page), &rect);
        EXPECT_FLOAT_EQ(rect.x0 - first.x0, static_cast<float>((page - 1) % 3) * 64) << page;
        if (rows.empty() || rows.back() != rect.y0) {
            rows.push_back(rect.y0);
            perRow.push_back(0);
        }
        ++perRow.back();
    }
    EXPECT_EQ(perRow, (std::vector<int>{3, 3, 1}));
    EXPECT_GT(rows[0], rows[1]) << "rows run from the top";
    EXPECT_EQ(FrameGetChild(grid, 8), 0u);
    // Absent pages are dimmed.
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(FrameGetChild(grid, 1), BK_CELL_CHILD_PICTURE)), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(FrameGetChild(grid, 2), BK_CELL_CHILD_PICTURE)), 0.5);
    // Its dialog's close closes the whole window.
    FrameClose(BookFrame());
    Tick();
    EXPECT_EQ(Window(), 0u);
}

// A present page the player may take out is dragged out of its cell once the press has moved
// 3 units; a page the book lacks stays where it is (book 4's pages are all removable).
TEST_F(BookKindsTest, APresentRemovablePageDragsOutOfItsCellOnceMovedThreeUnits) {
    ServeBook(kBookItem, 4, 0x5);
    Open(kBookItem);
    Tick();
    const FrameId grid = FrameGetChild(BookFrame(), BK_COLLECTION_CHILD_GRID);
    struct Case {
        int32_t page;
        float dx;
        bool drags;
    };
    for (const Case& c : {Case{1, 2, false}, Case{1, 30, true}, Case{2, 30, false}, Case{3, 30, true}}) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " moved " << c.dx);
        FrameRect rect{};
        FrameGetOuterRect(FrameGetChild(grid, c.page), &rect);
        const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
        Down(x, y);
        Tick();
        Move(x + std::min(c.dx, 2.0f), y, 1);
        Tick();
        Move(x + c.dx, y, 1);
        Tick();
        EXPECT_EQ(FrMouseIsDragging(), c.drags);
        Up(x + c.dx, y);
        Tick();
        EXPECT_FALSE(FrMouseIsDragging());
    }
}

TEST_F(BookKindsTest, TheScrollShowsItsFirstPagesText) {
    ServePageTexts(1, 0, 100, 101, 102);
    ServeBook(kBookItem, 1, 0x1);
    Open(kBookItem);
    const FrameId page = FrameGetChild(BookFrame(), BK_SCROLL_CHILD_PAGE);
    const FrameId view = FrameGetChild(page, BK_SCROLL_PAGE_CHILD_VIEW);
    EXPECT_TRUE(FrameIsShown(view));
    ServeBook(91, 13, 0x1, false);  // a scroll without texts
    Open(91);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(BookFrame(), BK_SCROLL_CHILD_PAGE), BK_SCROLL_PAGE_CHILD_VIEW)));
}

}  // namespace

}  // namespace BookKindsTest_cpp
