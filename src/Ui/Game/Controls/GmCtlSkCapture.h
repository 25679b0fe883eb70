// The capture animation of a skill image: three textured quads that turn and shrink about
// the image's centre while the whole fades in over the first tenth of 3 s and out over the
// last; the frame destroys itself after 3 s. Runs on FRAME_MSG_PREPARE.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr float GM_CTL_SKILL_CAPTURE_SECONDS = 3.0f;

// Brightness (0..1) of the animation after t seconds.
float GmCtlSkCaptureBrightness(float seconds);
uintptr_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, void* data, void* result);
// The model colour the animation has now (tests and diagnostics).
uint32_t GmCtlSkCaptureGetColor(FrameId frameId);
