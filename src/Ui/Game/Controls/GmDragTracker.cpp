/*
 * Takes a press from pressed to dragging by distance or by hold time, and just the call that makes
 * the switch returns true.
 */
#include "Ui/Game/Controls/GmDragTracker.h"

void DragTrackerBegin(GmDragTracker* tracker, int32_t pointer, Coord2f point) {
    tracker->pointer = pointer;
    tracker->state = GM_DRAG_TRACKER_PRESSED;
    tracker->start = point;
    tracker->current = point;
    tracker->held = 0;
}

bool DragTrackerMove(GmDragTracker* tracker, Coord2f point) {
    tracker->current = point;
    if (tracker->state != GM_DRAG_TRACKER_PRESSED)
        return false;
    const float dx = point.x - tracker->start.x, dy = point.y - tracker->start.y;
    // Compares squares to spare the root: a move of 2, 2 gives 8 and stays pressed, while 3, 0
    // gives 9 and starts the drag.
    if (dx * dx + dy * dy < GM_DRAG_TRACKER_DISTANCE_SQ)
        return false;
    tracker->state = GM_DRAG_TRACKER_DRAGGING;
    return true;
}

bool DragTrackerTick(GmDragTracker* tracker, float seconds) {
    tracker->held += seconds;
    if (!(tracker->held >= GM_DRAG_TRACKER_HOLD) || tracker->state != GM_DRAG_TRACKER_PRESSED)
        return false;
    tracker->state = GM_DRAG_TRACKER_DRAGGING;
    return true;
}

void DragTrackerReset(GmDragTracker* tracker) {
    tracker->state = GM_DRAG_TRACKER_IDLE;
}
