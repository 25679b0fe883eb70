// The input method's reading window drawn by the game: the readings of the character
// being composed (up to 20), side by side or one under another, the selected one marked.
// The edit control makes it as its child while the input method shows a reading.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    CTL_IME_READING_MSG_SET_READINGS = 84,  // data: const FrameImeReadingMsg*
    CTL_IME_READING_MSG_DRAW_TEXT = 85,     // self-message, data: const FrameTextRecord*
};

inline constexpr uint32_t CTL_IME_READING_MAX = 20;

uintptr_t CtlImeReadingProc(const FrameMsgHdr* hdr, void* data, void* result);
