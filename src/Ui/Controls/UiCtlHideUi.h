// The hide-UI toggle: a check button that, while checked, hides the mouse cursor and turns
// off mouse hits once mouse, keyboard and gamepad have been left alone for a while (a
// second of quiet, then a ten-second count-down shown on the button). Any input brings
// both back at once and starts the wait again; the events go on to the game as usual.
// Policies:
// - One toggle at a time: a new one destroys the older one's frame first.
// - A toggle destroyed while it hides puts cursor and mouse hits back.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t UI_HIDE_UI_TIMER_DELAY = 1;
inline constexpr float UI_HIDE_UI_DELAY_SECONDS = 1.0f;
inline constexpr int32_t UI_HIDE_UI_COUNTDOWN_SECONDS = 10;
inline constexpr uint32_t UI_HIDE_UI_TEXT_LABEL = 50513;

// Control message 85 (CTL_BTN_MSG_SET_CHECKED) arms or disarms it as a click does.
uintptr_t UiCtlHideUiProc(const FrameMsgHdr* hdr, void* data, void* result);
