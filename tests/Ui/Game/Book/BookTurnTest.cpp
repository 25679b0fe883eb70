// Turning the pages of the page-turning book through the frame input path, on the turn clock:
// what a press does on the last spread, the corner and half thresholds, the quick and slow
// turn sounds, far turns through at most three sheets, and the sheets the spreads lie on.
#include "Ui/Game/Book/BookTest.h"

#include <gtest/gtest.h>

#include "Ui/Game/Book/BkContext.h"

namespace BookTurnTest_cpp {

namespace {

class BookTurnTest : public BookTest {
protected:
    void SetUp() override {
        BookTest::SetUp();
        ServeBook(kBookItem, 7, 0x1FFF);  // 13 pages, all in the book
        Open(kBookItem);
        Sounds().clear();
    }
    static std::string Ui(uint32_t sound) { return "ui " + std::to_string(sound); }
};

TEST_F(BookTurnTest, AClickInAHalfTurnsPastTheThresholdOnlyAndTheLastSpreadNotAtAll) {
    const struct {
        uint32_t from;
        float x;
        uint32_t to;
    } cases[] = {
        {0, 300, 1},   // right half, left of 332.8: forward
        {0, 400, 0},   // right half, not far enough
        {0, 100, 0},   // the contents page has nothing before it
        {5, 200, 4},   // left half, right of 179.2: backward
        {5, 150, 5},
        {5, 480, 6},   // a corner clicked turns
        {5, 20, 4},
        {13, 300, 13}, // the last spread has nothing after it
        {13, 500, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " at " << c.x);
        BkBookTurnTo(BookFrame(), c.from, 1);
        Tick();
        const float y = c.x > 448 || c.x < 64 ? 30 : 200;
        const Coord2f p = At(c.x, y);
        Move(p.x, p.y);
        Down(p.x, p.y);
        Up(p.x, p.y);
        Settle();
        EXPECT_EQ(Flip().pageFront, c.to);
        EXPECT_EQ(Flip().pageTarget, c.to);
    }
}

TEST_F(BookTurnTest, AQuickTurnSoundsBAndASlowOrCancelledOneSoundsA) {
    Drag(480, 100, 999);  // completed within the second
    Settle();
    EXPECT_EQ(Flip().pageFront, 1u);
    Drag(480, 100, 1000);  // completed, but not within the second
    Settle();
    EXPECT_EQ(Flip().pageFront, 2u);
    Drag(300, 450, 10);  // released short of the threshold: cancelled
    Settle();
    EXPECT_EQ(Flip().pageFront, 2u);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{Ui(BK_SOUND_TURN), Ui(BK_SOUND_TURN_SLOW), Ui(BK_SOUND_TURN_SLOW)}));
}

TEST_F(BookTurnTest, TheSheetFollowsTheDragAndTheTurnedSpreadIsClippedToIt) {
    const Coord2f a = At(500, 200), b = At(300, 200);
    Move(a.x, a.y);
    Down(a.x, a.y);
    Move(b.x, b.y, 1);
    Settle(1);
    BkFlipState state = Flip();
    EXPECT_NEAR(state.targetX, 300, 0.01);
    EXPECT_EQ(state.turningPage, 1u);
    // The turning sheet shows page 1 from x = 300 on: halves of (512 - 300) / 2 = 106 units.
    const int32_t sheet = state.slotPage[0] == 1 ? 0 : 1;
    const FrameId left = FrameGetChild(FrameGetChild(BookFrame(), sheet), BK_SHEET_CHILD_LEFT);
    FrameRect rect{}, book{};
    FrameGetOuterRect(left, &rect);
    FrameGetOuterRect(BookFrame(), &book);
    EXPECT_NEAR(rect.x0 - book.x0, 300.5, 0.01);
    EXPECT_NEAR(rect.x1 - rect.x0, 106, 0.01);
    Up(b.x, b.y);
    Settle();
    EXPECT_EQ(Flip().pageFront, 1u);
}

TEST_F(BookTurnTest, FarTurnsGoThroughThreeSheetsAtMost) {
    // From page 12 the contents button jumps to page 3 at once, then three sheets turn
    // with one far sound and none per sheet.
    BkBookTurnTo(BookFrame(), 12, 1);
    Tick();
    const FrameId contents = FrameGetChild(BookFrame(), BK_FLIP_CHILD_CONTENTS);
    FrameNotifyParent(contents, 7, nullptr, nullptr);
    EXPECT_EQ(Flip().pageFront, 3u);
    EXPECT_EQ(Flip().pageTarget, 0u);
    std::vector<uint32_t> fronts{3};
    for (int i = 0; i < 200 && Flip().pageFront != 0; ++i) {
        Pass(20);
        if (Flip().pageFront != fronts.back())
            fronts.push_back(Flip().pageFront);
    }
    EXPECT_EQ(fronts, (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(Sounds(), std::vector<std::string>{Ui(BK_SOUND_TURN_FAR)});
    // From page 2: two sheets, sound B at the start and when the second sheet starts.
    Sounds().clear();
    BkBookTurnTo(BookFrame(), 2, 1);
    Tick();
    FrameNotifyParent(contents, 7, nullptr, nullptr);
    EXPECT_EQ(Flip().pageFront, 2u);
    Settle();
    EXPECT_EQ(Flip().pageFront, 0u);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{Ui(BK_SOUND_TURN), Ui(BK_SOUND_TURN)}));
}

TEST_F(BookTurnTest, AContentsEntryTurnsToItsPageAndOpeningStartsOnTheContents) {
    BkBookTurnToFast(BookFrame(), 8);
    Settle(5);
    EXPECT_EQ(Flip().pageFront, 8u);
    // The same kind reused for another open starts again on the contents page.
    ServeBook(91, 0, 0xF, false);
    Open(91);
    EXPECT_EQ(Flip().pageFront, 0u);
    EXPECT_EQ(Flip().turningPage, 0xFFFFFFFFu);
}

}  // namespace

}  // namespace BookTurnTest_cpp
