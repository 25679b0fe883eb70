// The drag threshold: 3 units of movement or 0.2 s held turn a press into a drag, once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ui/Game/Controls/GmDragTracker.h"

namespace GmDragTrackerTest_cpp {

namespace {

struct DragTrackerCase {
    const char* what;
    Coord2f move;      // where the pointer moves after going down at (10, 20); none when NaN
    float tick;        // seconds held afterwards
    bool movedStarts;  // the move's answer
    bool tickStarts;   // the tick's answer
};

}  // namespace

TEST(GmDragTrackerTest, ThreeUnitsOrAFifthOfASecondStartTheDragOnce) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    const DragTrackerCase cases[] = {
        {"exactly 3 units", {13, 20}, 0.5f, true, false},
        {"3 units diagonally", {10 + 2.1213204f, 20 + 2.1213205f}, 0, true, false},
        {"2.9 units", {10, 22.9f}, 0.1f, false, false},
        {"2.9 units, then held 0.2 s", {10, 22.9f}, 0.2f, false, true},
        {"held still 0.2 s", {none, none}, 0.2f, false, true},
        {"held 0.19 s", {none, none}, 0.19f, false, false},
    };
    for (const DragTrackerCase& c : cases) {
        SCOPED_TRACE(c.what);
        GmDragTracker t;
        DragTrackerBegin(&t, 4, {10, 20});
        EXPECT_EQ(t.pointer, 4);
        if (!std::isnan(c.move.x)) {
            EXPECT_EQ(DragTrackerMove(&t, c.move), c.movedStarts);
        }
        EXPECT_EQ(DragTrackerTick(&t, c.tick), c.tickStarts);
        const bool dragging = c.movedStarts || c.tickStarts;
        EXPECT_EQ(t.state, dragging ? GM_DRAG_TRACKER_DRAGGING : GM_DRAG_TRACKER_PRESSED);
        // Once dragging, further moves and ticks answer false; the current point still follows.
        if (dragging) {
            EXPECT_FALSE(DragTrackerMove(&t, {100, 100}));
            EXPECT_FALSE(DragTrackerTick(&t, 1));
            EXPECT_EQ(t.current.x, 100);
        }
        EXPECT_EQ(t.start.x, 10);
        DragTrackerReset(&t);
        EXPECT_FALSE(DragTrackerMove(&t, {50, 50})) << "idle";
        EXPECT_FALSE(DragTrackerTick(&t, 1)) << "idle";
    }
}

}  // namespace GmDragTrackerTest_cpp
