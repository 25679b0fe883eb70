// The notice blurb in the game view's notice queue: shown with one sound for a fresh list,
// held 21 seconds from the latest line, replacing and cleared lists, bullets.
#include "GmHudTest.h"

#include <string>
#include <vector>

#include "Char/Cli/ChCliQuest.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/GmBlurb.h"
#include "Ui/Game/GmView.h"

namespace GmBlurbTest_cpp {

namespace {

class GmBlurbTest : public GmHudTest {
protected:
    void TearDown() override {
        CharCliTaskLinesClear();
        GmHudTest::TearDown();
    }
    FrameId Entry() const { return FrameGetChild(ViewChild(GM_VIEW_CHILD_BLURB), 0); }
    std::vector<FrameId> Lines() const {
        std::vector<FrameId> lines;
        const FrameId list = FrameGetChild(Entry(), GM_BLURB_CHILD_LIST);
        for (FrameId c = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, c))
            if (!FrameIsDestroying(c))
                lines.push_back(c);
        return lines;
    }
    static bool Bullet(FrameId line) {
        const FrameId bullet = FrameGetChild(line, GM_BLURB_LINE_CHILD_BULLET);
        return bullet && FrameIsShown(bullet);
    }
    static void Add(uint32_t textId, uint32_t flags = 0) {
        const std::u16string coded = TextEncodeId(textId);
        CharCliTaskLineAdd(coded.c_str(), flags);
    }
    size_t Sounds() {
        size_t n = 0;
        for (const std::string& call : ViewCalls())
            n += call.rfind("sound 0x23585", 0) == 0;
        return n;
    }
};

}  // namespace

TEST_F(GmBlurbTest, LineShowsWithOneSoundAndEachNewLineRestartsTheHold) {
    ASSERT_NE(Entry(), 0u);
    ViewCalls();
    Add(1010);
    Run(1.1f);
    EXPECT_TRUE(FrameIsShown(Entry()));
    EXPECT_FLOAT_EQ(FrameGetOpacity(Entry()), 1);
    EXPECT_EQ(Sounds(), 1u);
    Run(10);
    Add(819);
    EXPECT_EQ(Sounds(), 0u);  // the list was not empty
    Run(20.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Entry()), 1);
    Run(2);
    EXPECT_FALSE(FrameIsShown(Entry()));
    // A line while hidden brings the entry back, with the sound.
    Add(820);
    Run(1.1f);
    EXPECT_TRUE(FrameIsShown(Entry()));
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(GmBlurbTest, BulletsOnlyWithTwoLinesAndNeverOnAHeading) {
    Add(1010);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_FALSE(Bullet(Lines()[0]));
    Add(819);
    Add(820, GM_BLURB_LINE_HEADING);
    const std::vector<FrameId> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Bullet(lines[0]));
    EXPECT_TRUE(Bullet(lines[1]));
    EXPECT_EQ(FrameGetChild(lines[2], GM_BLURB_LINE_CHILD_BULLET), 0u);
}

TEST_F(GmBlurbTest, ReplacingLineAndClearStartFreshLists) {
    Add(1010);
    Add(819);
    Add(820, GM_BLURB_LINE_REPLACES);
    EXPECT_EQ(Lines().size(), 1u);
    Run(1.1f);
    ViewCalls();
    // A clear fades the entry out but leaves its lines until the next one arrives.
    CharCliTaskLinesClear();
    Run(0.5f);
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_LT(FrameGetOpacity(Entry()), 1);
    Run(1);
    Add(1010);
    EXPECT_EQ(Lines().size(), 1u);
    Run(1.1f);
    EXPECT_EQ(Sounds(), 1u);
}

}  // namespace GmBlurbTest_cpp
