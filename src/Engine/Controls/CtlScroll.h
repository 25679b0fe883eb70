// The scroll bar: a range of integer units, a page (the visible part) and a position,
// shown as two buttons, a track and a thumb along one axis. It never moves itself: every
// button, track and key press, thumb drag and smooth-scroll step becomes a notification to
// the parent, which sets the position with CTL_SCROLL_MSG_SET_POS. Held buttons and track
// repeat (at once, after 0.5 s, then every 0.1 s); SCROLL animates toward a target that
// successive calls add up. Position, page and range changes redraw only the thumb (layer 5).
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_SCROLL_STYLE_HORIZONTAL = 0x2000;
inline constexpr uint32_t CTL_SCROLL_STYLE_REVERSE = 0x4000;
inline constexpr uint32_t CTL_SCROLL_STYLE_BUTTONS_ONLY = 0x8000;

// Data of 90 and 93, result of 88; max is inclusive.
struct CtlScrollRange {
    int32_t min, max;
};
// Result of 84: what a derived class answers (zeroed by the bar).
struct CtlScrollMetrics {
    float thickness, buttonLength;
};

enum : uint32_t {
    CTL_SCROLL_MSG_GET_METRICS = 84,    // self-message, result: CtlScrollMetrics
    CTL_SCROLL_MSG_GET_ELEMENT = 85,    // result: uintptr_t
    CTL_SCROLL_MSG_GET_PAGE_SIZE = 86,  // result: uintptr_t
    CTL_SCROLL_MSG_GET_POS = 87,        // result: uintptr_t (a signed int)
    CTL_SCROLL_MSG_GET_RANGE = 88,      // result: CtlScrollRange
    CTL_SCROLL_MSG_SCROLL = 89,         // data: signed units
    CTL_SCROLL_MSG_SHOW_RANGE = 90,     // data: const CtlScrollRange*
    CTL_SCROLL_MSG_SET_PAGE_SIZE = 91,  // data: the page (0 is taken as 1)
    CTL_SCROLL_MSG_SET_POS = 92,        // data: the position (clamped)
    CTL_SCROLL_MSG_SET_RANGE = 93,      // data: const CtlScrollRange*
};

enum : uint32_t {
    CTL_SCROLL_NOTIFY_LINE_DOWN = 7,
    CTL_SCROLL_NOTIFY_LINE_UP = 8,
    CTL_SCROLL_NOTIFY_PAGE_DOWN = 9,
    CTL_SCROLL_NOTIFY_PAGE_UP = 10,
    CTL_SCROLL_NOTIFY_POSITION = 11,  // data: the position asked for
};

// Elements: what a press holds and what a hit test finds.
enum : uint32_t {
    CTL_SCROLL_ELEMENT_NONE = 0,
    CTL_SCROLL_ELEMENT_LINE_DOWN = 1,  // forward button (bottom or right)
    CTL_SCROLL_ELEMENT_LINE_UP = 2,    // back button (top or left)
    CTL_SCROLL_ELEMENT_PAGE_DOWN = 3,
    CTL_SCROLL_ELEMENT_PAGE_UP = 4,
    CTL_SCROLL_ELEMENT_THUMB = 5,
};

// Element kinds the bar asks its own frame to draw.
enum : uint32_t {
    CTL_SCROLL_DRAW_LINE_DOWN = 1,
    CTL_SCROLL_DRAW_LINE_UP = 2,
    CTL_SCROLL_DRAW_TRACK = 3,
    CTL_SCROLL_DRAW_THUMB = 4,
};

uintptr_t CtlScrollProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether the bar can move at all: page < max - min + 1.
bool CtlScrollCanScroll(FrameId frameId);
