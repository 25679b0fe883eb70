// The stat control: one named statistic, the name (child 0) on the left and the value in a
// small framed box (child 1) on the right; neither takes mouse input. Beside it two small
// classes other windows use: a titled box (header art across the top of a frame with the
// frame's title in it) and a plus button (a small skinned button reading "+").
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    UI_STAT_CHILD_NAME = 0,
    UI_STAT_CHILD_VALUE = 1,
};

enum : uint32_t {
    UI_STAT_MSG_SET_NAME = 84,    // data: the coded name
    UI_STAT_MSG_SET_TEXT = 85,    // data: the coded value text
    UI_STAT_MSG_SET_NUMBER = 86,  // data: the signed number itself
};

// The texts of a number: text 4 for a value of 0 or more, text 5 for a negative one, each
// with the magnitude as its parameter.
inline constexpr uint32_t UI_STAT_TEXT_NUMBER = 4;
inline constexpr uint32_t UI_STAT_TEXT_NEGATIVE = 5;
// The value box is never narrower than this.
inline constexpr float UI_STAT_VALUE_MIN_WIDTH = 23;

uintptr_t UiCtlStatProc(const FrameMsgHdr* hdr, void* data, void* result);
// The value box (base CtlTextProc) and its panel.
uintptr_t UiCtlStatValueProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlStatValuePanelProc(const FrameMsgHdr* hdr, void* data, void* result);
// The titled box, added over a frame (the inventory's bag pages): a header art across the
// frame's top UI_TITLED_BOX_BAR units, standing 12 above the frame, with the frame's title in
// it and its hotkey text at the right; the bar is the frame's top inset.
inline constexpr float UI_TITLED_BOX_BAR = 20;
uintptr_t UiCtlTitledBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
// The plus button (base UiCtlBtnProc with the check-box skin).
uintptr_t UiCtlPlusBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
