// Name plates: an agent's name, and optionally a second line (its description), at the
// agent's feet. A plate may draw a dark background, may be clicked to select its agent,
// fades with the camera's distance (unless preference flag 60 keeps plates opaque) and
// shows a marker while the agent's status bit 31 is set. Plates take part in the overlap
// avoidance, so plates of agents standing together stack.
// Create parameter and UI_MSG_AGENT_NAME_UPDATE's data: an AvUiAgentText.
#pragma once

#include "Engine/Frame/FrApi.h"

// Keeps name plates opaque (no fading with the distance).
inline constexpr uint32_t PREF_FLAG_NAME_PLATES_OPAQUE = 60;

// Child codes.
inline constexpr int32_t AT_NAME_CHILD_NAME = 0;
inline constexpr int32_t AT_NAME_CHILD_DESCRIPTION = 1;

uintptr_t AtNameProc(const FrameMsgHdr* hdr, void* data, void* result);
// The opacity of a plate at a squared distance from the camera.
float AtNameFadeOpacity(float distanceSquared);
