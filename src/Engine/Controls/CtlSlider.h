// The slider: picks an integer in a range by dragging a thumb along a track, by pressing the
// track (the thumb then walks towards the pointer, one step at once, then one step every
// 1 / (max - min) s after a quarter second) or with the arrow keys. Base CtlDefProc. The
// track (layer 4) and thumb (layer 5) are elements so styled sliders can skin them; the
// thumb's model is moved by its world transform rather than redrawn.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_SLIDER_STYLE_VERTICAL = 0x2000;

struct CtlSliderRange {
    int32_t min, max;
};
// Answer of CTL_SLIDER_MSG_GET_METRICS (the record is the message's data).
struct CtlSliderMetrics {
    float trackThickness, thumbHeight, thumbWidth;
};

enum : uint32_t {
    CTL_SLIDER_MSG_SET_RANGE = 84,    // data: const CtlSliderRange*
    CTL_SLIDER_MSG_SET_VALUE = 85,    // data: the value
    CTL_SLIDER_MSG_GET_VALUE = 86,    // result: uintptr_t
    CTL_SLIDER_MSG_GET_METRICS = 87,  // self-message, data: CtlSliderMetrics*
};

enum : uint32_t {
    CTL_SLIDER_NOTIFY_PRESS = 7,
    CTL_SLIDER_NOTIFY_CHANGED = 8,   // data: the new value
    CTL_SLIDER_NOTIFY_RELEASED = 9,  // data: the final value
};

// Element kinds.
inline constexpr uint32_t CTL_SLIDER_DRAW_TRACK = 1;
inline constexpr uint32_t CTL_SLIDER_DRAW_THUMB = 2;

// Create parameter: a CtlSliderRange or null.
uintptr_t CtlSliderProc(const FrameMsgHdr* hdr, void* data, void* result);
