// The target frame: the selected agent's status widget (name, status dots and health bar)
// on a glow in the target's team colour, with a small button that clears the target. Only
// a target the player chose shows it: an automatic target alone shows nothing.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr int32_t AGENT_SELECTION_CHILD_STATUS = 0;
inline constexpr int32_t AGENT_SELECTION_CHILD_GLOW = 1;
inline constexpr int32_t AGENT_SELECTION_CHILD_CLEAR = 2;
// The mobile layout's style: narrower borders.
inline constexpr uint32_t AGENT_SELECTION_STYLE_COMPACT = 0x1000;

uintptr_t GmAgentSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);
// The clear-target button: a 16 x 16 image of three states (normal, hovered, pushed).
uintptr_t GmAgentSelectionCloseProc(const FrameMsgHdr* hdr, void* data, void* result);
// The glow colour the frame gives a target: its name colour at half alpha on a game map
// for a character of a team, else 0.
uint32_t GmAgentSelectionGlowColor(uint32_t agentId);
