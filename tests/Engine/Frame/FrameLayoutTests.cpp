// Anchored layout items, measuring with them, and margin placement.
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "fakes/TestFont.h"
#include "Engine/Frame/FrText.h"

#include "Engine/Event/EvtOs.h"
#include "Support/Fatal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace FrameLayoutTests_cpp {

namespace {

// Needs the size its user value holds: width in the low 16 bits, height in the high.
uintptr_t SizedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // A measure request is answered here and returns 0 at once, so the base proc cannot replace
    // the size just written.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        uint32_t v = FrameGetUserData(hdr->frameId);
        *static_cast<FrameMeasureMsg*>(data)->size =
            Coord2f{static_cast<float>(v & 0xFFFF), static_cast<float>(v >> 16)};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Packs a size the way SizedProc unpacks it: Size(40, 20) is 20 * 65536 + 40 = 1310760. The shift
// binds tighter than the or. Both values must stay below 65536, since a larger width would spill
// into the height bits.
uint32_t Size(uint32_t w, uint32_t h) {
    return w | h << 16;
}

// With %g whole numbers print without a decimal point, so a rectangle can be compared with a
// literal such as "0 0 40 20".
std::string Str(const FrameRect& r) {
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g %g", r.x0, r.y0, r.x1, r.y1);
    return text;
}

// No fonts registered: the spacing is the built-in font's 14 units.
constexpr float SPACING = 14;

// Gives the tests a running frame system with the test font operations, and helpers that build an
// owner with sized children. Placements are read relative to the owner, so the expected strings do
// not depend on where the owner sits on the screen.
class FrameLayoutTest : public ::testing::Test {
protected:
    // Event, font and text style state is reset before FrameStartup, so nothing carries over from
    // an earlier test. The pass at the end handles the layout work of the startup before a test
    // adds its own frames.
    void SetUp() override {
        EvtOsReset();
        FrFontReset();
        FrTextResetStyles();
        FrFontSetOps(TestFontOps());
        FrameStartup();
        FrameLayoutPass();
    }
    void TearDown() override {
        // The root is checked first because a shutdown is only due while it still exists. The font
        // operations are removed after the frames are gone.
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrFontSetOps(nullptr);
    }
    // A frame at (100, 50) of 400 x 300 units.
    FrameId Owner() {
        // The fixed rectangle ends at (500, 350) on the screen, which gives the children 400 x 300
        // units to be placed in.
        FrameId owner = FrameCreate(0, 0, 1, SizedProc, nullptr, nullptr);
        FrameSetRect(owner, Coord2f{100, 50}, Coord2f{400, 300});
        return owner;
    }
    // The code is the number by which layout items refer to the child. The size is stored after
    // creation, so it must be in place before the first measure, which the tests cause later with
    // a layout pass or a preferred size query.
    static FrameId Child(FrameId owner, int32_t code, uint32_t w, uint32_t h, uint32_t styles = 0) {
        FrameId child = FrameCreate(owner, styles, code, SizedProc, nullptr, nullptr);
        FrameSetUserData(child, Size(w, h));
        return child;
    }
    // The outer rectangle relative to the owner's inner origin.
    static std::string Placed(FrameId child) {
        // Run a layout pass before calling this. A child at (100, 50) to (140, 70) on the screen,
        // in an owner whose inner origin is (100, 50), reads as "0 0 40 20".
        FrameRect r, in;
        FrameGetOuterRect(child, &r);
        FrameGetInnerRect(FrameGetParent(child), &in);
        return Str(FrameRect{r.x0 - in.x0, r.y0 - in.y0, r.x1 - in.x0, r.y1 - in.y0});
    }
};

// One call of FrameAddLayoutItem as data. With a sibling of -1, a relative item is placed against
// the item added before it, so the order in the list matters.
struct Item {
    int32_t code;
    uint32_t flags;
    int32_t sibling;
};

TEST_F(FrameLayoutTest, ItemsPlaceTheirChildren) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<std::string> expected;  // children 1, 2, 3 (40 x 20, 60 x 10, 30 x 30)
    };
    // The owner is 400 x 300 with y growing upwards. Centred: (400 - 40) / 2 = 180 and (300 - 20)
    // / 2 = 140. Below with spacing: the first child's bottom is 280, less 14 is 266, less its
    // height 10 is 256. The missing child counts as zero high at 20, so the next one starts at 20
    // + 14 = 34. In the column, the third child starts at 60, the wider child's edge, not at 40.
    // Clamping pulls the second child from 360 back to 340 and from 300 down to 290.
    const Case cases[] = {
        {"bottom left", {{1, 0x100 | 0x40, -1}}, {"0 0 40 20"}},
        {"centred without flags", {{1, 0, -1}}, {"180 140 220 160"}},
        {"below inherits the region", {{1, 0x100 | 0x400, -1}, {2, 0x8 | 0x20, -1}},
         {"0 280 40 300", "0 256 60 266"}},
        {"right of with spacing", {{1, 0x100 | 0x40, -1}, {2, 0x2 | 0x20, -1}}, {"0 0 40 20", "54 0 114 10"}},
        {"a missing child still takes its place",
         {{1, 0x100 | 0x40, -1}, {99, 0x1, -1}, {2, 0x1 | 0x20, -1}},
         {"0 0 40 20", "0 34 60 44"}},
        {"the group edge of a column",
         {{1, 0x100 | 0x40, -1}, {2, 0x800 | 0x100 | 0x400, -1}, {3, 0x2 | 0x10, 1}},
         {"0 0 40 20", "0 290 60 300", "60 0 90 30"}},
        {"the sibling's width below it", {{1, 0x100 | 0x400, -1}, {2, 0x8 | 0x100000, -1}},
         {"0 280 40 300", "0 270 40 280"}},
        {"at least the sibling's height beside it", {{1, 0x100 | 0x40, -1}, {2, 0x2 | 0x400000, -1}},
         {"0 0 40 20", "40 0 100 20"}},
        {"fill width in the bottom row", {{1, 0x40 | 0x10000, -1}}, {"0 0 400 20"}},
        {"clamped inside the owner", {{1, 0x200 | 0x400, -1}, {2, 0x1, -1}}, {"360 280 400 300", "340 290 400 300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner for each case keeps the layout items of one case out of the next.
        FrameId owner = Owner();
        // The three children exist in each case, even when no item names them.
        FrameId children[3] = {Child(owner, 1, 40, 20), Child(owner, 2, 60, 10), Child(owner, 3, 30, 30)};
        for (const Item& item : c.items)
            FrameAddLayoutItem(owner, item.code, item.flags, item.sibling);
        FrameLayoutPass();
        // A case lists rectangles for the leading children only; children beyond its list are not
        // checked.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(Placed(children[i]), c.expected[i]) << "child " << i + 1;
        FrameDestroy(owner);
    }
}

// A hidden child keeps its 20 units of height by default, so the child above it starts at y = 20.
// With 0x4000000 on its item the space closes up and the other child starts at 0.
TEST_F(FrameLayoutTest, HiddenChildTakesNoSpaceOnlyWithItsFlag) {
    for (uint32_t hiddenFlag : {0u, 0x4000000u}) {
        SCOPED_TRACE(hiddenFlag);
        FrameId owner = Owner();
        FrameId hidden = Child(owner, 1, 40, 20, FRAME_STYLE_HIDDEN);
        FrameId above = Child(owner, 2, 60, 10);
        FrameAddLayoutItem(owner, 1, 0x100 | 0x40 | hiddenFlag, -1);
        FrameAddLayoutItem(owner, 2, 0x1, -1);
        FrameLayoutPass();
        EXPECT_EQ(Placed(above), hiddenFlag ? "0 0 60 10" : "0 20 60 30");
        (void)hidden;
        FrameDestroy(owner);
    }
}

TEST_F(FrameLayoutTest, MeasuredChildrenRelayoutTheirOwner) {
    FrameId owner = Owner();
    FrameId child = Child(owner, 1, 40, 20);
    FrameAddLayoutItem(owner, 1, 0x100 | 0x40, -1);
    FrameLayoutPass();
    // The child was created without styles, so these two bits were set by adding its layout item
    // or by the pass that placed it.
    EXPECT_TRUE(FrameTestStyles(child, FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT) ==
                (FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT));
    // The child needs more room: the owner lays it out again.
    FrameSetUserData(child, Size(70, 25));
    // Only the child is updated, so the new 70 x 25 rectangle shows that the request reached the
    // owner, which does the placing.
    FrameUpdateLayout(child);
    FrameLayoutPass();
    EXPECT_EQ(Placed(child), "0 0 70 25");
}

TEST_F(FrameLayoutTest, MeasuringSumsTheRegions) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        float width, height;
    };
    // The full row comes to 30 + 120 + 28 = 178: the left side is only 40 wide but counts as 60,
    // which keeps the centre item in the middle. Two sides without a centre are simply added, 40 +
    // 60 + 14 = 114. The third case is 20 + 2 * 24 = 68 high. In the last one 0x80000 brings both
    // results to 0, not just the width.
    const Case cases[] = {
        // Left 40, centre 30, right 60 in the middle row: centre + 2 * max(sides) + 2 spacings.
        {"a full row", {{1, 0x100, -1}, {3, 0x800, -1}, {2, 0x800 | 0x200, -1}}, 30 + 2 * 60 + 2 * SPACING, 30},
        {"two sides", {{1, 0x100 | 0x40, -1}, {2, 0x800 | 0x200 | 0x40, -1}}, 40 + 60 + SPACING, 20},
        // In parent at the top left but below the middle-left item: its height and twice the rest.
        {"in parent below a middle item", {{1, 0x100, -1}, {2, 0x800 | 0x100 | 0x400 | 0x8, -1}}, 60,
         20 + 2 * (SPACING + 10)},
        {"no measured width", {{1, 0x100 | 0x40 | 0x80000, -1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner has no proc of its own, so the size comes from the frame system's own
        // measuring of the layout items.
        FrameId owner = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
        Child(owner, 1, 40, 20);
        Child(owner, 2, 60, 10);
        Child(owner, 3, 30, 30);
        for (const Item& item : c.items)
            FrameAddLayoutItem(owner, item.code, item.flags, item.sibling);
        Coord2f size;
        // The query measures on demand; no layout pass has run for these frames.
        FrameGetPreferredSize(&size, owner);
        EXPECT_FLOAT_EQ(size.x, c.width);
        EXPECT_FLOAT_EQ(size.y, c.height);
        FrameDestroy(owner);
    }
}

// The popup is the only item, so the owner measures 0 x 0 although the child itself needs 40 x 20.
TEST_F(FrameLayoutTest, PopupChildrenAreLeftOutOfTheMeasure) {
    FrameId owner = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    Child(owner, 1, 40, 20, FRAME_STYLE_POPUP);
    FrameAddLayoutItem(owner, 1, 0x100 | 0x40, -1);
    Coord2f size;
    FrameGetPreferredSize(&size, owner);
    EXPECT_FLOAT_EQ(size.x, 0);
    EXPECT_FLOAT_EQ(size.y, 0);
}

// ---- Margins ---------------------------------------------------------------------------

TEST_F(FrameLayoutTest, MarginsAreConsumedInTurn) {
    FrameId parent = Owner();
    FrameId header = Child(parent, 1, 120, 30);
    FrameId side = Child(parent, 2, 80, 80);
    // The free area in the parent's units. Successive placements take their strips from it, so the
    // order of the calls decides who gets the corners.
    FrameRect margins{0, 0, 400, 300};
    FrameMarginsParams params{};
    FramePlaceInMargins(header, 0x1 | 0x20 | 0x100, &margins, &params);
    // The header is stretched from its measured 120 to the full 400 and keeps its height of 30.
    // The free area then starts at y = 30.
    EXPECT_EQ(Str(FrameRect{params.x, params.y, params.x + params.resultWidth, params.y + params.resultHeight}),
              "0 0 400 30");
    EXPECT_EQ(Str(margins), "0 30 400 300");
    // Assigning the whole structure also clears the results of the first placement. The fixed
    // width of 100 replaces the measured 80, so the right margin moves from 400 to 300, and the
    // side frame fills the height the header left, 30 to 300.
    params = FrameMarginsParams{FrameMarginsParams::INPUT_FIXED_WIDTH, 100, 0, 0, 0, 0, 0};
    FramePlaceInMargins(side, 0x8 | 0x40 | 0x80, &margins, &params);
    EXPECT_EQ(Str(margins), "0 30 300 300");
    // The margins changed during the calls themselves, but the frames' rectangles are read after a
    // pass.
    FrameLayoutPass();
    EXPECT_EQ(Placed(header), "0 0 400 30");
    EXPECT_EQ(Placed(side), "300 30 400 300");
}

TEST_F(FrameLayoutTest, MarginPlacementSizesAndPositions) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t mask;
        float width;
        const char* placed;  // x y w h
    };
    // Centred: (400 - 80) / 2 = 160 and (300 - 80) / 2 = 110. The maximum of 50 cuts the width
    // from 80 and leaves the height alone, while the minimum of 50 has no effect on 80. Top right:
    // 400 - 80 = 320 and 300 - 80 = 220.
    const Case cases[] = {
        {"centre alone centres both ways", 0x2, 0, 0, "160 110 80 80"},
        {"at most 50", 0x4 | 0x1, FrameMarginsParams::INPUT_MAX_WIDTH, 50, "0 0 50 80"},
        {"at least 50", 0x4 | 0x1, FrameMarginsParams::INPUT_MIN_WIDTH, 50, "0 0 80 80"},
        {"top right", 0x8 | 0x10, 0, 0, "320 220 80 80"},
    };
    FrameId parent = Owner();
    FrameId child = Child(parent, 1, 80, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRect margins{0, 0, 400, 300};
        // The same width field serves as the maximum or the minimum; the mask decides which.
        FrameMarginsParams params{c.mask, c.width, 0, 0, 0, 0, 0};
        // The occupied size grows to the largest result and never shrinks: from 5 it becomes 50 in
        // the "at most 50" case.
        Coord2f occupied{5, 5};
        FrameMeasureInMargins(child, c.flags, &margins, &occupied, &params);
        char text[64];
        std::snprintf(text, sizeof(text), "%g %g %g %g", params.x, params.y, params.resultWidth, params.resultHeight);
        EXPECT_STREQ(text, c.placed);
        EXPECT_FLOAT_EQ(occupied.x, std::max(5.0f, params.resultWidth));
    }
}

TEST_F(FrameLayoutTest, ShrinkingStopsAtTheOppositeEdge) {
    FrameRect margins{0, 0, 400, 300};
    // Taking 500 from a height of 300 stops at 300. The result is empty but not inverted, and an
    // inverted rectangle would be fatal in a later placement.
    FrameMarginsShrink(500, 0x1, &margins);
    EXPECT_EQ(Str(margins), "0 300 400 300");
    margins = FrameRect{0, 0, 400, 300};
    Coord2f occupied{0, 0};
    // Reserving 30 at the left, right and top counts twice across, 60, and once down, 30.
    FrameMarginsReserve(30, 0x4 | 0x8 | 0x10, &margins, &occupied);
    EXPECT_EQ(Str(margins), "30 0 370 270");
    EXPECT_FLOAT_EQ(occupied.x, 60);
    EXPECT_FLOAT_EQ(occupied.y, 30);
}

TEST_F(FrameLayoutTest, MarginMisuseIsFatal) {
    FrameId parent = Owner();
    FrameId child = Child(parent, 1, 80, 80);
    FrameRect margins{0, 0, 400, 300};
    // Only an edge can be consumed, so 0x80 together with the centre flag 0x2 is refused.
    EXPECT_FATAL(FramePlaceInMargins(child, 0x2 | 0x80, &margins, nullptr), "marginsFlags & EDGE_FLAGS");
    EXPECT_FATAL(FrameMarginsShrink(1, 0x2, &margins), "marginsFlags & EDGE_FLAGS");
    // 0x1 gives just a vertical place and 0x4 just a horizontal one. 0x2 alone is complete, as it
    // centres both ways, which is why the remaining checks use it.
    EXPECT_FATAL(FramePlaceInMargins(child, 0x1, &margins, nullptr), "No horizontal placement flags were specified.");
    EXPECT_FATAL(FramePlaceInMargins(child, 0x4, &margins, nullptr), "No vertical placement flags were specified.");
    FrameRect inverted{10, 0, 0, 10};
    EXPECT_FATAL(FramePlaceInMargins(child, 0x2, &inverted, nullptr), "MathRectIsValid(*margins)");
    FrameMarginsParams bad{64, 0, 0, 0, 0, 0, 0};
    EXPECT_FATAL(FramePlaceInMargins(child, 0x2, &margins, &bad),
                 "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    EXPECT_FATAL(FramePlaceInMargins(child, 0x2, nullptr, nullptr), "margins");
}

}  // namespace

}  // namespace FrameLayoutTests_cpp
