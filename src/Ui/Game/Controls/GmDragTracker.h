// Decides when a press on a touch or mouse control becomes a drag: once the pointer has moved
// 3 units from where it went down, or has been held 0.2 s. A plain record with four
// operations; the control that owns it turns the answers into its notifications.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

enum GmDragTrackerState : uint32_t {
    GM_DRAG_TRACKER_IDLE = 0,
    GM_DRAG_TRACKER_PRESSED = 1,
    GM_DRAG_TRACKER_DRAGGING = 2,
};

struct GmDragTracker {
    int32_t pointer = 0;
    Coord2f start{};
    Coord2f current{};
    float held = 0;  // seconds since the press
    uint32_t state = GM_DRAG_TRACKER_IDLE;
};

inline constexpr float GM_DRAG_TRACKER_DISTANCE_SQ = 9;  // 3 units
inline constexpr float GM_DRAG_TRACKER_HOLD = 0.2f;      // seconds

// The pointer went down at point: pressed, held 0.
void DragTrackerBegin(GmDragTracker* tracker, int32_t pointer, Coord2f point);
// The pointer moved; true when this move starts the drag.
bool DragTrackerMove(GmDragTracker* tracker, Coord2f point);
// Time passed; true when holding this long starts the drag.
bool DragTrackerTick(GmDragTracker* tracker, float seconds);
// Back to idle.
void DragTrackerReset(GmDragTracker* tracker);
