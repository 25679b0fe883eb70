// The placement handle: a popup frame laid exactly over one movable game window of the
// same parent. Dragging its body moves the window, dragging one of its eight grab squares
// resizes it, the arrow keys nudge it by one screen pixel; the window follows at once and
// its placement is stored in its window preference when a drag ends or a key moved it. A
// double click on the body gives the window back the placement it had when the handle was
// made. A window that has no size yet is tracked at every update until it has one.
// Handles show with the layout edit mode and go when the layout page closes.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstdint>

// The layout page closed: every placement handle goes. Parked here until it moves to the
// UI message registry.
inline constexpr uint32_t UI_MSG_LAYOUT_HANDLES_CLOSE = FRAME_UI_MSG + 0x177;

// Non-client elements of the handle: grab squares at the top-left, top-right, bottom-right
// and bottom-left corners, the top, right, bottom and left edges, and the body.
enum : uint32_t {
    UI_CTL_PLACE_TOP_LEFT = 4,
    UI_CTL_PLACE_TOP_RIGHT = 5,
    UI_CTL_PLACE_BOTTOM_RIGHT = 6,
    UI_CTL_PLACE_BOTTOM_LEFT = 7,
    UI_CTL_PLACE_TOP = 8,
    UI_CTL_PLACE_RIGHT = 9,
    UI_CTL_PLACE_BOTTOM = 10,
    UI_CTL_PLACE_LEFT = 11,
    UI_CTL_PLACE_BODY = 12,
};
inline constexpr float UI_CTL_PLACE_SQUARE = 8;
// Outline colours: focused, an element hovered, otherwise.
inline constexpr uint32_t UI_CTL_PLACE_COLOR_FOCUS = 0xFFFFFF00, UI_CTL_PLACE_COLOR_HOVER = 0xFFFFFFFF,
                          UI_CTL_PLACE_COLOR = 0xFFC8C8C8;
// The handle's own outline while its size differs from the window's by more than 8.
inline constexpr uint32_t UI_CTL_PLACE_DASHES = 0x0F0F0F0F;

// Create parameter.
struct UiCtlPlaceParam {
    int32_t windowCode;  // the window: this child of the handle's parent
    uint32_t pref;       // its window preference
};

uintptr_t UiCtlPlaceProc(const FrameMsgHdr* hdr, void* data, void* result);
// A static text in text style 3 (the key bindings page's plain labels).
uintptr_t UiCtlPlainLabelProc(const FrameMsgHdr* hdr, void* data, void* result);
