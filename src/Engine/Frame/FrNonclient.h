// The non-client area of window-like frames: a caption that moves the frame, edges and
// corners that resize it, a close and a toggle element, and each frame's title and hotkey
// text (coded text, decoded asynchronously). A frame's hit test names the element under the
// mouse; the mouse handling hands presses, moves and releases over elements to this module,
// which keeps one frame's interaction at a time (the non-client focus).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Hit-test results of the non-client area.
enum : uint32_t {
    FRAME_NC_CLIENT = 1,
    FRAME_NC_CLOSE = 2,
    FRAME_NC_TOP_LEFT = 4,
    FRAME_NC_TOP_RIGHT = 5,
    FRAME_NC_BOTTOM_RIGHT = 6,
    FRAME_NC_BOTTOM_LEFT = 7,
    FRAME_NC_TOP = 8,
    FRAME_NC_RIGHT = 9,
    FRAME_NC_BOTTOM = 10,
    FRAME_NC_LEFT = 11,
    FRAME_NC_CAPTION = 12,
    FRAME_NC_TOGGLE = 13,
};

// Data of FRAME_MSG_NONCLIENT_STATE: changed has bit n set for the old and new element of
// each of click and track that changed.
struct FrameNonclientStateMsg {
    uint32_t value;
    uint32_t changed;
    uint32_t clickElement;
    uint32_t trackElement;
};
// Data of FRAME_MSG_NONCLIENT_TOGGLE.
struct FrameNonclientToggleMsg {
    FrameId frameId;
    uint32_t toggled;
};

// Title and hotkey text: stored coded, shown once decoded (the frame repaints then).
void FrameSetTitle(FrameId frameId, const char16_t* text);
void FrameSetHotkeyText(FrameId frameId, const char16_t* text);
// The decoded text; empty while decoding or when none was set.
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetHotkeyText(FrameId frameId);
