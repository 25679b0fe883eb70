// The held bundle window: one button that drops the bundle the player's own character
// carries. The button fades in when the character picks a bundle up and out when it is
// gone; other agents' bundles change nothing.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr int32_t BUNDLE_CHILD_BUTTON = 0;
inline constexpr float BUNDLE_FADE_SECONDS = 0.15f;

uintptr_t GmBundleProc(const FrameMsgHdr* hdr, void* data, void* result);
