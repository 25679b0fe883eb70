// The layout tree: stacking with margins, hidden nodes, centred nodes, spacers, fixed and
// maximum dims, and the rules it enforces.
#include "CtlTest.h"

#include "Engine/Controls/CtlLayout.h"
#include "Support/Fatal.h"

namespace CtlLayoutTests_cpp {

namespace {

using Ui::CLayout;

// Globals, because a frame proc is a plain function with no object to keep them in; SetUp zeroes
// the count.
uint32_t g_measures;
Coord2f g_lastLimit;

// A child that needs 40 x 20 and counts how often it is asked.
uintptr_t LeafProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Answers the same size whatever limit it is given, so differences in the results come from
    // the layout. The limit is kept for the test that checks what a node offers its child.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        ++g_measures;
        g_lastLimit = Coord2f{m.width, m.height};
        *m.size = Coord2f{40, 20};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// C is also passed as a vertical place, where 1 means centred too.
constexpr uint32_t L = 0, C = 1, R = 2, F = 3;  // horizontal places
constexpr uint32_t T = 0, B = 2;                // vertical places

class CtlLayoutTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_measures = 0;
        // The box is as large as the rectangle given to Apply(), so expected positions can be read
        // as the box's own coordinates. y grows upwards, and the top is at 300.
        m_box = Make(LeafProc, nullptr, 0, {0, 0}, {200, 300});
        // The layout looks its children up by code in this frame; measuring a tree without one is
        // fatal.
        m_layout.SetFrameId(m_box);
    }
    // The code is what AddFrame() is later given to find this child.
    FrameId Leaf(int32_t code, bool shown = true) {
        FrameId id = Make(LeafProc, nullptr, shown ? 0 : FRAME_STYLE_HIDDEN, {0, 0}, {1, 1}, m_box, code);
        return id;
    }
    void Apply() { m_layout.Apply(FrameRect{0, 0, 200, 300}); }
    // Where the layout pass put the frame (the box sits at the screen's origin).
    static FrameRect Placed(FrameId id) {
        // The pass has to run before the rectangle is read, or it could still be the one from
        // Make().
        FrameLayoutPass();
        FrameRect r;
        FrameGetOuterRect(id, &r);
        return r;
    }
    FrameId m_box = 0;
    CLayout m_layout;
};

TEST_F(CtlLayoutTest, AColumnStacksFromTheTopKeepingItsMargins) {
    FrameId a = Leaf(1), b = Leaf(2), c = Leaf(3);
    m_layout.BeginColumn(L, T, 0);
    for (int32_t code = 1; code <= 3; ++code)
        m_layout.AddFrame(code, L, T, 1)->SetMargins(10, 10, 10, 10);
    m_layout.End();
    Apply();
    // From the top at 300: a spans 290 to 270, b 250 to 230, c 210 to 190.
    const FrameRect ra = Placed(a), rb = Placed(b), rc = Placed(c);
    EXPECT_EQ(ra.y1, 290);  // 10 below the parent's top
    EXPECT_EQ(ra.x0, 10);
    EXPECT_EQ(ra.y1 - ra.y0, 20);
    EXPECT_EQ(ra.y0 - rb.y1, 20);  // the margins of both
    EXPECT_EQ(rb.y0 - rc.y1, 20);
    EXPECT_EQ(rc.x0, 10);
    // 40 + 2 x 10 wide, 3 x (20 + 2 x 10) high.
    Coord2f size = m_layout.Measure(Coord2f{0, 0});
    EXPECT_EQ(size.x, 60);
    EXPECT_EQ(size.y, 120);
}

TEST_F(CtlLayoutTest, AHiddenChildHoldsItsPlaceOnlyWhenKeepingSpace) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        // The second round uses codes 1 and 2 again, so both the nodes and the children of the
        // first round have to go.
        m_layout.Clear();
        FrameDestroyChildren(m_box);
        Leaf(1, false);
        FrameId b = Leaf(2);
        m_layout.BeginColumn(L, T, 0);
        m_layout.AddFrame(1, L, T, 1)->SetKeepSpaceWhenHidden(keep)->SetMargins(0, 5, 0, 5);
        m_layout.AddFrame(2, L, T, 1);
        m_layout.End();
        Apply();
        // Kept, the hidden child takes 20 and its margins of 5 above and below, so b starts 30
        // lower. Otherwise its margins vanish with it.
        EXPECT_EQ(Placed(b).y1, keep ? 300 - 30 : 300);
        EXPECT_EQ(m_layout.Measure(Coord2f{0, 0}).y, keep ? 50 : 20);
    }
}

TEST_F(CtlLayoutTest, ACentredNodeInARowDoesNotPushItsSiblings) {
    FrameId a = Leaf(1), centred = Leaf(2), b = Leaf(3);
    // F stretches the row over the full 200, which leaves free space for the centred node.
    m_layout.BeginRow(F, T, 0);
    m_layout.AddFrame(1, L, T, 1);
    m_layout.AddFrame(2, C, C, 1);
    m_layout.AddFrame(3, L, T, 1);
    m_layout.End();
    Apply();
    EXPECT_EQ(Placed(a).x1, 40);
    EXPECT_EQ(Placed(b).x0, 40);  // right after a
    // a ends at 40, so the middle of the rest is 40 + 160 / 2 = 120, and half the node's 40 goes
    // to its left. Centring over the whole row would give 80.
    EXPECT_EQ(Placed(centred).x0, 100);  // centred in the 160 that a left
    // A spacer moves the next node along the row.
    m_layout.Clear();
    m_layout.BeginRow(F, T, 0);
    m_layout.AddFrame(1, L, T, 1);
    m_layout.AddSpacer(15, L, T);
    m_layout.AddFrame(3, L, T, 1);
    m_layout.End();
    Apply();
    EXPECT_EQ(Placed(b).x0, 55);
    // 40 + 15 + 40: the spacer counts in the measured width.
    EXPECT_EQ(m_layout.Measure(Coord2f{0, 0}).x, 95);
}

TEST_F(CtlLayoutTest, AnExactFitAnswersTheWholeWidth) {
    Leaf(1);
    Leaf(2);
    m_layout.BeginRow(L, T, 0);
    m_layout.AddFrame(1, L, T, 1);
    m_layout.AddFrame(2, L, T, 1);
    m_layout.End();
    // Both leaves together need exactly 80, and a limit of just that must not cut the answer. With
    // 100 offered the answer is still the 80 needed.
    EXPECT_EQ(m_layout.Measure(Coord2f{80, 50}).x, 80);
    EXPECT_EQ(m_layout.Measure(Coord2f{100, 50}).x, 80);
    EXPECT_EQ(m_layout.Measure(Coord2f{100, 50}).y, 20);
}

TEST_F(CtlLayoutTest, FixedDimsAnswerWithoutAskingAndAZeroMaximumIsUnlimited) {
    FrameId a = Leaf(1);
    m_layout.BeginColumn(L, T, 0);
    m_layout.AddFrame(1, L, T, 1)->SetDims(Coord2f{70, 33}, CLayout::DIMS_FIXED)->SetMargins(1, 2, 3, 4);
    m_layout.End();
    // Zeroed again right before measuring, since making frames may already have asked the leaf.
    g_measures = 0;
    Coord2f size = m_layout.Measure(Coord2f{0, 0});
    // Margins come on top of fixed dims: 70 + 1 + 3 wide, 33 + 2 + 4 high. The placed frame below
    // is 70 x 33, without them.
    EXPECT_EQ(size.x, 74);
    EXPECT_EQ(size.y, 39);
    EXPECT_EQ(g_measures, 0u);
    Apply();
    EXPECT_EQ(Placed(a).x1 - Placed(a).x0, 70);
    EXPECT_EQ(Placed(a).y1 - Placed(a).y0, 33);
    // Without dims the frame is asked within the whole 100000 less the margins.
    m_layout.Clear();
    m_layout.BeginColumn(L, T, 0);
    m_layout.AddFrame(1, L, T, 1)->SetMargins(10, 0, 10, 0);
    m_layout.End();
    m_layout.Measure(Coord2f{0, 0});
    EXPECT_EQ(g_lastLimit.x, 100000 - 20);
    EXPECT_EQ(g_lastLimit.y, 100000);
    // A minimum raises the answer.
    m_layout.Clear();
    m_layout.BeginColumn(L, T, 0);
    // The minimum works per axis: 0 leaves the leaf's width of 40, and 50 raises its height of 20.
    m_layout.AddFrame(1, L, T, 1)->SetDims(Coord2f{0, 50}, CLayout::DIMS_MINIMUM);
    m_layout.End();
    size = m_layout.Measure(Coord2f{0, 0});
    EXPECT_EQ(size.x, 40);
    EXPECT_EQ(size.y, 50);
    // A node whose child does not exist takes no space.
    m_layout.Clear();
    m_layout.BeginColumn(L, T, 0);
    // No child has code 9; the node's margins are dropped along with it.
    m_layout.AddFrame(9, L, T, 1)->SetMargins(5, 5, 5, 5);
    m_layout.End();
    size = m_layout.Measure(Coord2f{0, 0});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
}

TEST_F(CtlLayoutTest, BrokenRulesAreFatal) {
    // A centred place carries no ADVANCE flag, while the other one here gets both; this is why a
    // centred node in a row does not push its siblings.
    EXPECT_EQ(CtlLayoutPlacementFlags(1, 1, 1), uint32_t{CLayout::CENTER});
    EXPECT_EQ(CtlLayoutPlacementFlags(3, 2, 1), uint32_t{CLayout::FILL_H | CLayout::BOTTOM | CLayout::ADVANCE_H |
                                                         CLayout::ADVANCE_V});
    // Places run from 0 to 3 on both axes, and 4 is refused on either.
    EXPECT_FATAL(CtlLayoutPlacementFlags(4, 0, 0), "No valid case for switch variable 'hPlace'");
    EXPECT_FATAL(CtlLayoutPlacementFlags(0, 4, 0), "No valid case for switch variable 'hPlace'");
    // A node needs one place per axis: left and right together contradict each other, and left
    // alone lacks the vertical part.
    EXPECT_FATAL(CtlLayoutCheckMarginFlags(CLayout::LEFT | CLayout::RIGHT | CLayout::TOP),
                 "!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT)))");
    EXPECT_FATAL(CtlLayoutCheckMarginFlags(CLayout::LEFT), "marginFlags & VERTICAL_MASK");
    // Nodes can be added and closed only inside an open row or column.
    EXPECT_FATAL(m_layout.AddFrame(1, L, T, 1), "m_nodes.Count() != 0");
    EXPECT_FATAL(m_layout.End(), "m_nodes.Count()");
    m_layout.BeginColumn(L, T, 0);
    // A spacer has a fixed length, so a filling place is refused. The column stays open after the
    // failure, and the steps below go on with it.
    EXPECT_FATAL(m_layout.AddSpacer(5, F, T), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    m_layout.AddFrame(1, L, T, 1);
    EXPECT_FATAL(m_layout.Measure(Coord2f{0, 0}), "node == NULL");  // never closed
    m_layout.End();
    CLayout unbound;
    unbound.BeginColumn(L, T, 0);
    unbound.End();
    EXPECT_FATAL(unbound.Measure(Coord2f{0, 0}), "m_frameId");
    // An empty tree measures 0 before a frame is needed, so no SetFrameId() is required here.
    EXPECT_EQ(CLayout().Measure(Coord2f{0, 0}).x, 0);
}

}  // namespace

}  // namespace CtlLayoutTests_cpp
