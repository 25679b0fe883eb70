// The book window over the test game server: the book table, each kind opened by the
// server's message and closed by its message or a second open, the refusals of what shows no
// book, the item messages that close or refresh it, and the item requests its buttons send.
#include "Ui/Game/Book/BookTest.h"

#include <gtest/gtest.h>

#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Book/BkContext.h"
#include "Ui/Game/Book/BkMain.h"
#include "Ui/Game/Book/BkPage.h"

namespace BookWindowTest_cpp {

namespace {

TEST(BookTable, RowsAsTabled) {
    struct Case {
        uint32_t book, kind, flags, coverText, coverFile, pages;
        uint32_t page;  // a sample page (0-based) and its definition
        ItemPageDef def;
    } cases[] = {
        {0, 0, 1, 100298, 0, 4, 0, {26, 0, 7, 281705}},
        {1, 3, 0, 100298, 0, 3, 1, {6134, 1, 1, 9403}},
        {2, 2, 0, 100298, 0, 3, 2, {2984, 2, 0, 0}},
        {4, 2, 0, 100298, 0, 7, 6, {24593, 6, 7, 152253}},
        {5, 4, 0, 100298, 0, 0, 0, {}},
        {7, 0, 1, 100298, 0, 13, 12, {0xFFFFFFFF, 12, 0, 332817 + 24}},
        {9, 0, 0, 100298, 0, 18, 17, {0xFFFFFFFF, 17, 0, 332843 + 34}},
        {12, 1, 0, 100298, 0, 9, 3, {27977, 3, 5, 153951}},
        {19, 4, 0, 100298, 0, 0, 0, {}},
        {23, 0, 3, 77149, 339657, 6, 5, {0xFFFFFFFF, 5, 0, 337431 + 10}},
        {24, 0, 3, 82779, 346497, 5, 0, {0xFFFFFFFF, 0, 0, 346499}},
        {32, 3, 0, 100298, 0, 1, 0, {0xFFFFFFFF, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        const ConstItemBookRec* rec = ConstItemGetBook(c.book);
        EXPECT_EQ(rec->word[ITEM_BOOK_WORD_BOOK], c.pages ? c.book : ITEM_BOOKS);
        EXPECT_EQ(rec->word[ITEM_BOOK_WORD_KIND], c.kind);
        EXPECT_EQ(rec->word[ITEM_BOOK_WORD_FLAGS], c.flags);
        EXPECT_EQ(rec->word[ITEM_BOOK_WORD_COVER_TEXT], c.coverText);
        EXPECT_EQ(rec->word[ITEM_BOOK_WORD_COVER_FILE], c.coverFile);
        uint32_t count = 0;
        const ItemPageDef* pages = ConstItemGetBookPages(rec, &count);
        ASSERT_EQ(count, c.pages);
        if (!count)
            continue;
        EXPECT_EQ(pages[c.page].itemDef, c.def.itemDef);
        EXPECT_EQ(pages[c.page].pageNo, c.def.pageNo);
        EXPECT_EQ(pages[c.page].flags, c.def.flags);
        EXPECT_EQ(pages[c.page].fileId, c.def.fileId);
    }
}

class BookWindowTest : public BookTest {};

TEST_F(BookWindowTest, EachKindOpensFromTheServerAndClosesWithItsSound) {
    const struct {
        uint32_t book;
        FrameProc kind;
    } cases[] = {{0, BkFlipBookProc}, {3, BkModelBookProc}, {2, BkCollectionBookProc}, {1, BkScrollBookProc}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book);
        ServeBook(kBookItem, c.book, 0);
        Open(kBookItem, 1234);
        ASSERT_NE(BookFrame(), 0u);
        EXPECT_TRUE(FrameHasClass(BookFrame(), c.kind));
        EXPECT_EQ(BkContextGet()->book, c.book);
        Serve("msg 309 4321");
        Tick();
        EXPECT_EQ(Window(), 0u);
        EXPECT_EQ(Sounds(), (std::vector<std::string>{"char 40 1234 4", "char 40 4321 4"}));
        Sounds().clear();
    }
    // The shown book opened again closes; no sound file plays nothing.
    ServeBook(kBookItem, 0, 0);
    Open(kBookItem);
    ASSERT_NE(Window(), 0u);
    Open(kBookItem);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(Sounds(), std::vector<std::string>{});
}

TEST_F(BookWindowTest, ABookOfAnotherKindReplacesTheFrameAndTheSameKindKeepsIt) {
    ServeBook(kBookItem, 0, 0);
    ServeBook(91, 7, 0, false);
    ServeBook(92, 3, 0, false);
    Open(kBookItem);
    const FrameId flip = BookFrame();
    Open(91);
    EXPECT_EQ(BookFrame(), flip);
    EXPECT_EQ(BkContextGet()->bookDef.pageCount, 14u);
    Open(92);
    EXPECT_NE(BookFrame(), flip);
    EXPECT_TRUE(FrameHasClass(BookFrame(), BkModelBookProc));
}

TEST_F(BookWindowTest, WhatShowsNoBookIsRefusedAndExtraMaskBitsAreDropped) {
    CLogCapture log;
    // An unknown item, an item without a book index, an empty row of the table.
    Serve("words 352 93 256 2 0 0 0 0 0 10 26 1");
    ServeBook(94, 5, 0, false);
    for (uint32_t item : {99u, 93u, 94u}) {
        SCOPED_TRACE(item);
        Open(item);
        EXPECT_EQ(BookFrame(), 0u);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    }
    // Book 0 has four pages: the mask keeps their bits only.
    ServeBook(kBookItem, 0, 0x3FFFF);
    Open(kBookItem);
    ASSERT_NE(BookFrame(), 0u);
    EXPECT_EQ(BkContextGet()->bookDef.pageMask, 0xFu);
    // A closing sound no file can carry is refused; the book still closes.
    Sounds().clear();
    Serve("msg 309 4294967295");
    Tick();
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(Sounds(), std::vector<std::string>{});
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Book: sound file 4294967295 refused"), errors.end());
}

TEST_F(BookWindowTest, TheBookItemsRemovalClosesAndAnotherItemsRefreshesThePages) {
    ServeBook(kBookItem, 0, 0x1);
    Open(kBookItem);
    BkBookTurnTo(BookFrame(), 2, 1);
    FrameSendMsg(BookFrame(), BK_MSG_ITEMS_CHANGED, nullptr, nullptr);
    Tick();
    auto right = [&] {
        const BkFlipState state = Flip();
        const int32_t sheet = state.slotPage[0] == 2 ? 0 : 1;
        return FrameGetChild(FrameGetChild(FrameGetChild(BookFrame(), sheet), BK_SHEET_CHILD_RIGHT), 0);
    };
    // Page 2 is missing and its item (27) not carried: no slot button.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right(), BK_RIGHT_CHILD_SLOT)));
    ServePageItem(95, 27, 1);
    Tick();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(right(), BK_RIGHT_CHILD_SLOT)));
    Serve("words 332 7 95");  // the page item leaves the bag
    Tick();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right(), BK_RIGHT_CHILD_SLOT)));
    Serve("words 332 7 " + std::to_string(kBookItem));
    Tick();
    EXPECT_EQ(Window(), 0u);
}

TEST_F(BookWindowTest, ANewPageBitShowsWithoutATurn) {
    ServeBook(kBookItem, 0, 0x1);
    Open(kBookItem);
    BkBookTurnTo(BookFrame(), 2, 1);
    Tick();
    const BkFlipState before = Flip();
    ServeMask(kBookItem, 0, 0x3);
    Tick();
    EXPECT_EQ(BkContextGet()->bookDef.pageMask, 0x3u);
    const BkFlipState after = Flip();
    EXPECT_EQ(after.pageFront, 2u);
    EXPECT_EQ(after.pageFront, before.pageFront);
    const int32_t sheet = after.slotPage[0] == 2 ? 0 : 1;
    const FrameId right = FrameGetChild(FrameGetChild(FrameGetChild(BookFrame(), sheet), BK_SHEET_CHILD_RIGHT), 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(right, BK_RIGHT_CHILD_MISSING)));
}

TEST_F(BookWindowTest, AnItemWhoseDataNowNamesAnotherBookStartsThatBookAtTheContents) {
    // Book 7 has 13 pages, book 0 four, both of the page-turning kind; the page count adds
    // the contents.
    ServeBook(kBookItem, 7, 0x1);
    Open(kBookItem);
    const FrameId flip = BookFrame();
    BkBookTurnTo(flip, 10, 1);
    Tick();
    ServeMask(kBookItem, 0, 0x1);
    Tick();
    EXPECT_EQ(BookFrame(), flip);
    EXPECT_EQ(BkContextGet()->bookDef.pageCount, 5u);
    EXPECT_EQ(Flip().pageFront, 0u);
}

}  // namespace

}  // namespace BookWindowTest_cpp
