// The hint frame: a framed box for hints in one of three looks (plain, warning, the third
// look), optionally with a close button in its top-right corner. Windows add it with
// FrameAddClass (frame, UiCtlHintProc, flags) or name it as their base; it keeps no
// instance, its state is its class flags. The close button lights while the pointer is
// over it or holds it.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t UI_HINT_FLAG_CLOSE = 0x1;    // close button, hit code 2
inline constexpr uint32_t UI_HINT_FLAG_WARNING = 0x2;  // warning look
inline constexpr uint32_t UI_HINT_FLAG_ALT = 0x4;      // the third look

uintptr_t UiCtlHintProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame art of a look (class flags); the close image (0 normal, 1 lit) for the
// pointer's state.
uint32_t UiCtlHintArt(uint32_t classFlags);
uint32_t UiCtlHintCloseImage(const FramePaintMsg& paint);
