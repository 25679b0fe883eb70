// The score boxes of the mission status panel (scores served by the mission client, 421 and
// 422) and the score summary the game view keeps (the character client's notice record).
#include "../Talk/TalkTest.h"

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliChat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Score/ScoreBox.h"
#include "Ui/Game/Score/ScoreSummary.h"

namespace ScoreTest_cpp {

namespace {

// Drives the boxes through server records and finds each box again by the id it was served with.
class ScoreTest : public TalkTest {
protected:
    static constexpr uint32_t kMap = 11;

    // The test's clock is set before the game is entered, so no score timer starts from the
    // system's time.
    void SetUp() override {
        TalkTest::SetUp();
        SetMap(kMap, 2);
        // The mission module's score timers read the tick clock: the test's own.
        TimeSetRealTime(133170048000000000ull, 1000);
        TimeUseContextClock();
        EnterGame(kMap, MISSION_MAP_GAME);
        FrameSetRect(Panel(), Coord2f{50, 50}, Coord2f{500, 400});
        Tick();
    }
    // The system clock returns only after the base teardown, so whatever that takes down still
    // reads the clock it ran on.
    void TearDown() override {
        TalkTest::TearDown();
        TimeUseSystemClock();
    }

    FrameId Panel() const { return ViewChild(GM_VIEW_CHILD_MISSION_STATUS); }
    FrameId Boxes() const { return FrameGetChild(Panel(), GM_MISSION_STATUS_CHILD_SCORE); }
    // A box's server id is also its child code in the container.
    FrameId Box(uint32_t id) const { return FrameGetChild(Boxes(), static_cast<int32_t>(id)); }
    // Gives 0 for a missing box too, instead of asking for a child of frame 0.
    FrameId BoxChild(uint32_t id, int32_t code) const { return Box(id) ? FrameGetChild(Box(id), code) : 0; }

    // Score 421: id, flags, limit (ms), caption, caption colour, value text, value colour,
    // icon kind, icon colour id.
    void ServeScore(uint32_t id, uint32_t flags, uint32_t limit, const std::u16string& caption,
                    const std::u16string& value, uint32_t icon) {
        // An empty caption or value goes out as truly empty text, not as a literal around nothing;
        // the icon cases rely on this to get a box without a caption child. Both text colours are
        // sent as 4294967295, all bits set.
        Serve("words 421 " + std::to_string(id) + " " + std::to_string(flags) + " " + std::to_string(limit) +
              TextWords(caption.empty() ? u"" : Literal(caption), 61) + " 4294967295" +
              TextWords(value.empty() ? u"" : Literal(value), 61) + " 4294967295 " + std::to_string(icon) + " 3");
    }
};

TEST_F(ScoreTest, ABoxBurstsOnlyWhenItsValueTextChangesAndShowsIconsOfKnownKinds) {
    ServeScore(1, 0, 0, u"Flags", u"3", 4);
    ASSERT_NE(Box(1), 0u);
    EXPECT_EQ(TextOf(BoxChild(1, SCORE_BOX_CHILD_CAPTION)), "[8|Flags]");
    EXPECT_EQ(TextOf(BoxChild(1, SCORE_BOX_CHILD_VALUE)), "[8|3]");
    EXPECT_NE(BoxChild(1, SCORE_BOX_CHILD_ICON), 0u);
    EXPECT_EQ(BoxChild(1, SCORE_BOX_CHILD_BURST), 0u) << "a new box plays no burst";

    ServeScore(1, 0, 0, u"Flags", u"3", 4);
    EXPECT_EQ(BoxChild(1, SCORE_BOX_CHILD_BURST), 0u) << "the same text plays no burst";
    // Only the value text differs from the record before, so the burst can come from nothing else.
    ServeScore(1, 0, 0, u"Flags", u"4", 4);
    EXPECT_NE(BoxChild(1, SCORE_BOX_CHILD_BURST), 0u);

    // Around kind 10 the kinds with and without an icon alternate, so a plain upper limit would
    // not pass: 14, 16 and 17 have one, 11 to 13 and 15 do not.
    const struct {
        uint32_t kind;
        bool icon;
    } icons[] = {{0, true}, {10, true}, {11, false}, {12, false}, {13, false}, {14, true},
                 {15, false}, {16, true}, {17, true}, {18, false}, {40, false}};
    // All cases update the same box 2, so an icon must also go away when a kind without one
    // follows a kind with one.
    for (const auto& c : icons) {
        ServeScore(2, 0, 0, u"", u"1", c.kind);
        EXPECT_EQ(BoxChild(2, SCORE_BOX_CHILD_ICON) != 0, c.icon) << "kind " << c.kind;
        EXPECT_EQ(BoxChild(2, SCORE_BOX_CHILD_CAPTION), 0u);
    }

    Serve("words 422 9");  // no such box: nothing
    EXPECT_NE(Box(1), 0u);
    // Removing box 1 must leave its neighbour in place.
    Serve("words 422 1");
    EXPECT_EQ(Box(1), 0u);
    EXPECT_NE(Box(2), 0u);
}

TEST_F(ScoreTest, ATimerBoxCountsDownToZeroAndStaysThere) {
    ServeScore(0, SCORE_BOX_FLAG_TIMER, 2500, u"", u"", 18);
    const FrameId timer = BoxChild(0, SCORE_BOX_CHILD_TIMER);
    ASSERT_NE(timer, 0u);
    // Starts with the text shown before any time passes: 2500 ms reads as 2 seconds, so parts of a
    // second are dropped.
    std::vector<std::string> shown{TextOf(timer)};
    // Eight steps of 500 ms make 4000 ms, well past the 2500 ms limit, so a timer that ran below
    // zero or started again would add a text to the list.
    for (int i = 0; i < 8; ++i) {
        // The timer reads the clock and the frames need their tick, so both advance by the same
        // amount.
        TimeAdvance(500);
        Tick(500);
        // Only changes are kept, which makes the result independent of how many steps each second
        // stays visible.
        if (TextOf(timer) != shown.back())
            shown.push_back(TextOf(timer));
    }
    const auto hms = [](uint32_t s) { return UiTestCoded(ConstTimeFormatHms(s)); };
    EXPECT_EQ(shown, (std::vector<std::string>{hms(2), hms(1), hms(0)}));
}

TEST_F(ScoreTest, TheContainerTakesARowOrAColumnByItsShape) {
    Coord2f empty{};
    FrameMeasure(&empty, Boxes(), Coord2f{600, 300});
    EXPECT_EQ(empty.y, 0) << "no box: no room taken";
    ServeScore(0, 0, 0, u"", u"1", 18);
    // A wide or a square offer gives the row, 466 by 208, and only a taller one gives the column,
    // 308 by 316. The row's width does not shrink to an offer of 300.
    const struct {
        Coord2f offered, measured;
    } cases[] = {{{600, 300}, {466, 208}}, {{300, 300}, {466, 208}}, {{300, 600}, {308, 316}}};
    for (const auto& c : cases) {
        Coord2f size{};
        FrameMeasure(&size, Boxes(), c.offered);
        EXPECT_EQ(size.x, c.measured.x);
        EXPECT_EQ(size.y, c.measured.y);
    }
}

TEST_F(ScoreTest, TheSummaryBurstsAtASideWhoseTextChanges) {
    // Named strings, because the steps hold bare pointers into them that must stay valid through
    // the whole loop.
    const std::u16string a1 = Literal(u"10"), a2 = Literal(u"11"), b1 = Literal(u"7"), centre = Literal(u"Go");
    struct Step {
        uint32_t colorA, colorB;
        const char16_t* textA;
        const char16_t* textB;
        bool centred;
        bool burstA, burstB;  // a new burst frame at that side
    };
    // The order matters, as each step is judged against the texts left by the one before it. A
    // null text for B means no change, not an empty text.
    const Step steps[] = {
        {0, 0, centre.c_str(), nullptr, true, false, false},
        {3, 5, a1.c_str(), b1.c_str(), false, true, true},  // new texts on both sides
        {3, 5, a1.c_str(), b1.c_str(), false, false, false},
        {3, 5, a2.c_str(), nullptr, false, true, false},  // B keeps its text
        {0, 0, centre.c_str(), nullptr, true, false, false},
    };
    // The burst frame last seen at each side. A burst may still be there from an earlier step, so
    // only a different id counts as a new one.
    FrameId bursts[2] = {0, 0};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        CharUiNotice15b record{{s.colorA, s.colorB, 0}, {s.textA, s.textB}};
        FrameBroadcast(UI_MSG_CHAR_NOTICE_15B, &record, nullptr);
        const FrameId summary = ViewChild(GM_VIEW_CHILD_SCORE_SUMMARY);
        ASSERT_NE(summary, 0u);
        EXPECT_EQ(FrameGetChild(summary, SCORE_SUMMARY_CHILD_CENTRE) != 0, s.centred);
        EXPECT_EQ(FrameGetChild(summary, SCORE_SUMMARY_CHILD_A) != 0, !s.centred);
        for (uint32_t side = 0; side < 2; ++side) {
            const FrameId burst = FrameGetChild(summary, SCORE_SUMMARY_CHILD_BURST_A + static_cast<int32_t>(side));
            EXPECT_EQ(burst && burst != bursts[side], side ? s.burstB : s.burstA) << "side " << side;
            // Stored even when it is 0, so the next burst at that side counts as new.
            bursts[side] = burst;
        }
        if (!s.centred) {
            const FrameId a = FrameGetChild(summary, SCORE_SUMMARY_CHILD_A);
            EXPECT_EQ(static_cast<uint32_t>(CtlSendMsgGet(a, CTL_TEXT_MSG_GET_COLOR)), ConstColorGetArgbLight(3));
            // Holds in the step without a text for B as well: the 7 from the earlier record must
            // still be there.
            EXPECT_EQ(TextOf(FrameGetChild(summary, SCORE_SUMMARY_CHILD_B)), "[8|7]");
        } else {
            EXPECT_EQ(TextOf(FrameGetChild(summary, SCORE_SUMMARY_CHILD_CENTRE)), "[8|Go]");
        }
    }
}

}  // namespace

}  // namespace ScoreTest_cpp
