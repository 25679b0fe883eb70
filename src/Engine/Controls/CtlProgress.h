// The progress bar: a current value against a maximum drawn as a bar (layer 4) filling from
// the left, or from the bottom when the bar is taller than wide, with an optional centred
// text (layer 6): a coded text, or a percentage or "current / maximum" by style. A rate
// animates the value until it reaches 0 or the maximum. Base CtlDefProc. A maximum of 0
// draws an empty bar and a percentage of 0.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_PROGRESS_STYLE_PERCENT = 0x2000;
inline constexpr uint32_t CTL_PROGRESS_STYLE_FRACTION = 0x4000;
inline constexpr uint32_t CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000;

// Data of CTL_PROGRESS_MSG_DRAW.
struct CtlProgressDrawMsg {
    uint32_t layerMask;
    FrameRect rect;
    FrameRect visible;
    uint32_t current, maximum;
    const char16_t* text;  // null when none
};

enum : uint32_t {
    CTL_PROGRESS_MSG_GET_CURRENT = 84,     // result: uintptr_t
    CTL_PROGRESS_MSG_GET_MAXIMUM = 85,     // result: uintptr_t
    CTL_PROGRESS_MSG_SET_CURRENT = 86,     // data: the value
    CTL_PROGRESS_MSG_SET_RATE = 87,        // data: const float* increments per second
    CTL_PROGRESS_MSG_SET_MAXIMUM = 88,     // data: the value
    CTL_PROGRESS_MSG_SET_PERCENT = 89,     // data: the percentage
    CTL_PROGRESS_MSG_SET_CODED_TEXT = 90,  // data: a coded text or null
    CTL_PROGRESS_MSG_DRAW_TEXT = 91,       // self-message, FrameTextMsg
    CTL_PROGRESS_MSG_DRAW = 92,            // self-message, CtlProgressDrawMsg
    CTL_PROGRESS_MSG_INVALIDATE = 93,      // self-message, bits 0-1 the bar, bit 2 the text
};

enum : uint32_t {
    CTL_PROGRESS_NOTIFY_DONE = 7,
};

inline constexpr uint32_t CTL_PROGRESS_DRAW_BAR = 1;

uintptr_t CtlProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether a rectangle is taller than wide.
bool CtlProgressRectIsVertical(const FrameRect& rect);
// {x0, y0, x1, y1} -> {y0, -x1, y1, -x0}: a vertical rectangle laid on its side.
void CtlProgressRotateRect(FrameRect* rect);
// Gives each model the world transform that turns a rotated rectangle back upright.
void CtlProgressRotateModels(uint32_t count, const HGrModel* models);
