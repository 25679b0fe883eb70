// The score chart as the game view opens it, over the character client's score history
// seeded through server records (190 values, 192 a whole history, 193 one more slice), and
// the history graph's curve geometry.
#include "../../GmUiTest.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Char/Cli/ChCliScore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Journal.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Score/ScoreChart.h"
#include "Ui/Game/Score/ScoreHistory.h"

namespace ScoreChartTest_cpp {

namespace {

// One slice of a column: its three values (one per score kind).
using ScoreChartSlice = std::vector<uint32_t>;

// Looks the dialog's index up by form name, so the tests do not depend on the order of the view's
// dialog rows. The loop has no end of its own: a row with this form must exist. Open, Close and
// Chart use the index.
uint32_t ScoreChartDialog() {
    for (uint32_t i = 0;; ++i)
        if (std::u16string_view(GmViewDialogRow(i).form) == u"ScoreChart")
            return i;
}

// Feeds the chart the way the game does, with server records for the data and child notifications
// for the input, and reads the outcome back through messages to the chart's children.
class ScoreChartTest : public GmUiTest {
protected:
    ScoreChartTest() { m_withContent = true; }
    static constexpr uint32_t kMap = 11;

    // The game is entered only after the forms and the map are in place. The chart's reset makes
    // each test start without the kind an earlier one chose.
    void SetUp() override {
        GmUiTest::SetUp();
        LoadForms();
        SetMap(kMap, 2);
        EnterGame(kMap, MISSION_MAP_GAME);
        ScoreChartReset();
    }
    void TearDown() override {
        if (m_game)
            FrameDestroy(m_game);
        // Zeroed so that nothing later meets the id of a destroyed frame.
        m_game = 0;
        ScoreChartReset();
        // The score history lives with the character client's context: the start menu of
        // later tests would offer the chart for it.
        ChCliScoreReplace(0, 0, 0, nullptr);
        GmUiTest::TearDown();
    }

    // The values of the columns of mask in column order, each its slices in order.
    void ServeValues(const std::vector<std::vector<ScoreChartSlice>>& columns) {
        std::vector<uint32_t> values;
        for (const auto& column : columns)
            for (const ScoreChartSlice& slice : column)
                values.insert(values.end(), slice.begin(), slice.end());
        // Collects one record 190 per chunk, each with its count first, joined by semicolons into
        // a single script for Serve.
        std::string steps;
        // A record takes at most 64 values here, so a longer history spans several: 130 values go
        // out as 64, 64 and 2.
        for (size_t at = 0; at < values.size(); at += 64) {
            const size_t n = std::min<size_t>(64, values.size() - at);
            steps += "words 190";
            JournalWord(&steps, n);
            for (size_t i = 0; i < n; ++i)
                JournalWord(&steps, values[at + i]);
            steps += ";";
        }
        // With no values there is no record to serve; otherwise the semicolon after the last
        // record is cut off.
        if (!steps.empty())
            Serve(steps.substr(0, steps.size() - 1));
    }
    // The values go first, since record 192 carries only the slice count and the mask that say how
    // to divide them. Give one column per set bit, lowest bit first: 0b110 takes two, for series 1
    // and 2.
    void ServeHistory(uint32_t mask, uint32_t slices, const std::vector<std::vector<ScoreChartSlice>>& columns) {
        ServeValues(columns);
        Serve("words 192 " + std::to_string(slices) + " " + std::to_string(mask));
        Tick();
    }
    // Appends one slice to every column of the mask. The index counts from 0, so after a history
    // of one slice the next call passes 1.
    void ServeSlice(uint32_t slice, uint32_t mask, const std::vector<ScoreChartSlice>& perColumn) {
        std::vector<std::vector<ScoreChartSlice>> columns;
        // Each slice becomes a column of length one, which gives ServeValues the column order it
        // needs.
        for (const ScoreChartSlice& s : perColumn)
            columns.push_back({s});
        ServeValues(columns);
        Serve("words 193 " + std::to_string(slice) + " " + std::to_string(mask));
        Tick();
    }
    // A flat history of n slices for columns 1 and 2.
    void ServeFlat(uint32_t n) {
        ServeHistory(0b110, n, {std::vector<ScoreChartSlice>(n, {10, 20, 30}), std::vector<ScoreChartSlice>(n, {40, 50, 60})});
    }

    FrameId Open() {
        const FrameId dialog = GmViewDialogShow(View(), ScoreChartDialog(), true, nullptr);
        Tick();
        return dialog;
    }
    void Close() {
        GmViewDialogShow(View(), ScoreChartDialog(), false, nullptr);
        Tick();
    }
    FrameId Chart() const { return DialogGetFrame(View(), ScoreChartDialog()); }
    FrameId Child(int32_t code) const { return FrameGetChild(Chart(), code); }
    // Asks the graph itself for its state, so the tests see what it works with and not what was
    // served. The chart must be open.
    ScoreHistoryState History() const {
        ScoreHistoryState state{};
        FrameSendMsg(Child(SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    // Goes from the selected position to the kind stored with that item. The two differ: position
    // 0 holds kind 2.
    uint32_t ListedKind() const {
        uintptr_t index = 0;
        // This message returns the index through its first pointer, unlike the other getters here,
        // which use the second.
        FrameSendMsg(Child(SCORE_CHART_CHILD_KINDS), CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        return static_cast<uint32_t>(CtlDropListGetItemData(Child(SCORE_CHART_CHILD_KINDS), static_cast<uint32_t>(index)));
    }
    // Takes a position in the list, not a kind: 2 picks kind 1. It raises the list's notification
    // to the chart rather than clicking an item.
    void ChooseKindAt(uint32_t index) {
        FrameNotifyParent(Child(SCORE_CHART_CHILD_KINDS), CTL_DROPLIST_NOTIFY_SELECTION,
                          reinterpret_cast<void*>(uintptr_t{index}), nullptr);
        Tick();
    }
    // A notification of the scroll bar, as its buttons, track and thumb raise them.
    void ScrollNotify(uint32_t notifyId, int32_t data = 0) {
        // The position travels inside the pointer argument. Widening through intptr_t first keeps
        // the sign of a negative value.
        FrameNotifyParent(Child(SCORE_CHART_CHILD_SCROLL), notifyId,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<intptr_t>(data))), nullptr);
        Tick();
    }
    // The bar writes a pointer-sized word, so the result is read into one and then narrowed back
    // with its sign.
    int32_t Pos() const {
        uintptr_t pos = 0;
        FrameSendMsg(Child(SCORE_CHART_CHILD_SCROLL), CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return static_cast<int32_t>(static_cast<intptr_t>(pos));
    }
    CtlScrollRange Range() const {
        CtlScrollRange range{};
        FrameSendMsg(Child(SCORE_CHART_CHILD_SCROLL), CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
        return range;
    }
    // The curves' vertices as the next drawn frame has them (after the graph's part of the
    // prepare pass; the whole pass would draw the view's scene).
    std::vector<uint32_t> Vertices() const {
        float seconds = 0.02f;
        // Sent straight to the graph's frame, since the vertex counts in its state are as fresh as
        // its last prepare. Without it the state could still describe the curves from before a
        // scroll or a new slice.
        FrMsgSend(FrameFromId(Child(SCORE_CHART_CHILD_HISTORY)), FRAME_MSG_PREPARE, &seconds, nullptr);
        std::vector<uint32_t> out;
        for (const ScoreHistoryTeam& t : History().teams)
            out.push_back(t.vertices);
        return out;
    }
};

TEST_F(ScoreChartTest, AFreshChartShowsTheTeamScoreAndAReopenedOneTheKindChosenLast) {
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(ListedKind(), 2u);
    EXPECT_EQ(History().kind, 2u);
    ASSERT_EQ(CtlDropListGetCount(Child(SCORE_CHART_CHILD_KINDS)), 3u);
    // The kinds in list order: the team score, kind 2, comes first and is what a fresh chart
    // selects.
    const uint32_t itemKinds[] = {2, 0, 1};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(CtlDropListGetItemData(Child(SCORE_CHART_CHILD_KINDS), i), itemKinds[i]);

    ChooseKindAt(2);
    EXPECT_EQ(History().kind, 1u);
    EXPECT_EQ(ScoreChartGetLastKind(), 1u);
    Close();
    // The second opening must take its kind from what ScoreChartGetLastKind keeps, and both the
    // list and the graph must follow it.
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(ListedKind(), 1u);
    EXPECT_EQ(History().kind, 1u);
}

TEST_F(ScoreChartTest, ATeamNeedsTwoVisibleSlicesForACurveAndANewKindRedrawsAtTheSameScroll) {
    ASSERT_NE(Open(), 0u);
    // Each inner triple is one slice with its values for kinds 0, 1 and 2, so the kind 2 shown at
    // first draws 30 and 60.
    ServeHistory(0b110, 1, {{{10, 20, 30}}, {{40, 50, 60}}});
    ScoreHistoryState state = History();
    ASSERT_EQ(state.teams.size(), 2u);
    EXPECT_EQ(state.teams[0].series, 1u);
    EXPECT_EQ(state.teams[1].series, 2u);
    EXPECT_EQ(Vertices(), (std::vector<uint32_t>{0, 0})) << "one slice draws no curve";

    ServeSlice(1, 0b110, {{11, 200, 30}, {41, 50, 60}});
    // A flat or gently sloped curve has a pair of vertices per slice.
    EXPECT_EQ(Vertices(), (std::vector<uint32_t>{4, 4}));

    // Kind 1 of column 1 jumps up and down: its joins get a vertex more each.
    for (uint32_t s = 2; s < 6; ++s)
        ServeSlice(s, 0b110, {{12, s % 2 ? 250u : 0u, 30}, {42, 50, 60}});
    // Six slices give 6 * 2 = 12 for both teams. The jumps are in kind 1, while kind 2 is still
    // shown and stays flat.
    EXPECT_EQ(Vertices(), (std::vector<uint32_t>{12, 12}));
    FrameSendMsg(Child(SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t{5}),
                 nullptr);
    EXPECT_EQ(History().scroll, 4u) << "odd positions round down to even";
    Tick();
    // Two scroll units make one slice, so position 4 skips slices 0 and 1; the four left give 8
    // vertices.
    EXPECT_EQ(Vertices(), (std::vector<uint32_t>{8, 8})) << "the curves start at slice 2";
    ChooseKindAt(2);  // kind 1
    state = History();
    EXPECT_EQ(state.scroll, 4u);
    // Column 1 now runs 0, 250, 0, 250 over slices 2 to 5. Its two inner joins are sharp and add
    // one vertex each, 8 + 2 = 10, while column 2 stays flat at 8.
    EXPECT_EQ(Vertices(), (std::vector<uint32_t>{10, 8})) << "the new kind's curves at the same scroll";

    // The first entry of teams goes off, which is series 1: teams are addressed here by position,
    // not by series number.
    const ScoreHistoryEnable off{0, 0};
    FrameSendMsg(Chart(), SCORE_CHART_MSG_ENABLE, const_cast<ScoreHistoryEnable*>(&off), nullptr);
    state = History();
    EXPECT_FALSE(state.teams[0].enabled);
    EXPECT_TRUE(state.teams[1].enabled);
    EXPECT_EQ(state.teams[0].vertices, 10u) << "a hidden team keeps its curve";

    FrameSendMsg(Child(SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t{10}),
                 nullptr);
    Tick();
    EXPECT_EQ(Vertices(), (std::vector<uint32_t>{0, 0})) << "slice 5 alone after the scroll position";
}

TEST_F(ScoreChartTest, TheScrollBarStepsAndTheViewFollowsNewDataOnlyAtTheEnd) {
    ASSERT_NE(Open(), 0u);
    const auto width = static_cast<uint32_t>(History().width);
    ASSERT_GT(width, 100u);
    // Twice as many slices as half the width: the graph is one width too long.
    ServeFlat(width);
    // The slice index equals the count served before, so the history now holds width + 1 slices.
    ServeSlice(width, 0b110, {{10, 20, 30}, {40, 50, 60}});
    // Two units per slice less the visible width, which comes to width + 2; a width of 300 would
    // give 302. The range's maximum adds 32 units to that.
    const int32_t extent = static_cast<int32_t>(2 * (width + 1) - width);
    EXPECT_EQ(Range().max, extent + 32);
    const int32_t end = Pos();
    EXPECT_GE(end, Range().max - 32) << "a chart at the newest data keeps following it";
    // The bar may stand at an odd position while the graph holds the even one below it.
    EXPECT_EQ(History().scroll, static_cast<uint32_t>(end) & ~1u);

    ScrollNotify(CTL_SCROLL_NOTIFY_POSITION, 100);
    // Every step starts where the last one ended: a line moves 32 units and a page 128, so 100
    // goes to 132, back to 100, to 228 and back. Notification 12 leaves the position alone.
    const struct {
        uint32_t notify;
        int32_t expected;
    } steps[] = {{CTL_SCROLL_NOTIFY_LINE_DOWN, 132}, {CTL_SCROLL_NOTIFY_LINE_UP, 100}, {CTL_SCROLL_NOTIFY_PAGE_DOWN, 228},
                 {CTL_SCROLL_NOTIFY_PAGE_UP, 100},   {12, 100}};
    for (const auto& s : steps) {
        ScrollNotify(s.notify);
        EXPECT_EQ(Pos(), s.expected) << "notification " << s.notify;
        EXPECT_EQ(History().scroll, static_cast<uint32_t>(s.expected)) << "notification " << s.notify;
    }

    // Scrolled back: new data extends the range without moving the view.
    ServeSlice(width + 1, 0b110, {{10, 20, 30}, {40, 50, 60}});
    EXPECT_EQ(Range().max, extent + 2 + 32);
    EXPECT_EQ(Pos(), 100);
    EXPECT_EQ(History().scroll, 100u);

    // Back at the end, the next slice moves the view along.
    ScrollNotify(CTL_SCROLL_NOTIFY_POSITION, Range().max);
    const int32_t before = Pos();
    ServeSlice(width + 2, 0b110, {{10, 20, 30}, {40, 50, 60}});
    EXPECT_EQ(Range().max, extent + 4 + 32);
    EXPECT_GT(Pos(), before);
}

// ---- The curve's geometry ----

struct ScoreCurveCase {
    const char* what;
    std::vector<uint32_t> values;
    // In scroll units, two to a slice: 4 starts the curve at slice 2.
    uint32_t scroll;
    float width;
    uint32_t vertices;  // 0: no curve
};

TEST(ScoreHistoryCurve, VisibleSlicesMakeAThickLineWithAVertexMoreAtSharpJoins) {
    // A flat curve costs two vertices a slice. The peak has 5 * 2 = 10 and one more at each of its
    // three inner joins, 13 in all. In the 32-unit case the points lie 32/15 units apart, so
    // slices 0 to 15 fit exactly, and one more makes 17 points and 34 vertices.
    const ScoreCurveCase cases[] = {
        {"no slices", {}, 0, 512, 0},
        {"one slice", {7}, 0, 512, 0},
        {"one slice after the scroll position", {7, 8, 9}, 4, 512, 0},
        {"scrolled past the end", {7, 8, 9}, 10, 512, 0},
        {"two slices", {7, 8}, 0, 512, 4},
        {"flat", std::vector<uint32_t>(10, 100), 0, 512, 20},
        {"scrolled: slices 2..9", std::vector<uint32_t>(10, 100), 4, 512, 16},
        {"a sharp peak", {0, 0, 255, 0, 0}, 0, 512, 13},
        {"only what fits in 32 units and one more", std::vector<uint32_t>(100, 5), 0, 32, 2 * (15 + 2)},
    };
    for (const auto& c : cases) {
        std::vector<ScoreVertex> v;
        std::vector<uint16_t> i;
        const uint32_t n =
            ScoreHistoryBuildCurve(c.values.data(), static_cast<uint32_t>(c.values.size()), c.scroll, c.width, 256, &v, &i);
        EXPECT_EQ(n, c.vertices) << c.what;
        // The returned count and the vertex buffer must agree, also at 0, where a curve that is
        // not drawn leaves no vertices behind.
        EXPECT_EQ(v.size(), n) << c.what;
        for (uint16_t index : i)
            EXPECT_LT(index, n) << c.what;
        // The indices form a triangle list, three to a triangle.
        EXPECT_EQ(i.size() % 3, 0u) << c.what;
    }
}

TEST(ScoreHistoryCurve, PointsSitOnTheValueScaleAndValuesAboveTheScaleDrawAtItsTop) {
    // Value 0 lies at 12 and 255 at 256, so y = 12 + value / 255 * 244; 51 is a fifth of the scale
    // and gives 60.8. The largest 32-bit value must clamp to the top as well, not wrap round or
    // turn negative.
    const struct {
        uint32_t value;
        float y;  // the line's centre
    } cases[] = {{0, 12}, {255, 256}, {51, 12 + 0.2f * 244}, {1000, 256}, {0xFFFFFFFF, 256}};
    for (const auto& c : cases) {
        // Two equal values are the shortest input that makes a curve, and being level they keep
        // the pairs exactly vertical.
        const uint32_t values[2] = {c.value, c.value};
        std::vector<ScoreVertex> v;
        std::vector<uint16_t> i;
        ASSERT_EQ(ScoreHistoryBuildCurve(values, 2, 0, 512, 256, &v, &i), 4u);
        // A flat line: each point's pair straddles it by 1.5 units.
        EXPECT_FLOAT_EQ((v[0].y + v[1].y) / 2, c.y) << c.value;
        EXPECT_FLOAT_EQ(v[0].y - v[1].y, 3.0f) << c.value;
        EXPECT_FLOAT_EQ(v[0].x, 0.0f);
        EXPECT_FLOAT_EQ(v[2].x, 32.0f / 15);
        // Two triangles make the segment's quad and share the edge from vertex 1 to vertex 2.
        EXPECT_EQ(i, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    }
}

}  // namespace

}  // namespace ScoreChartTest_cpp
