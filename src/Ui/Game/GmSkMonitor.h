// The skill monitor: what the selected target is using. It keeps one row per agent that
// used a skill and shows only the selected agent's row; switching targets cross-fades the
// rows in 0.1 s. A row shows the current activation at its corner and instant uses offset
// by half a size; every item fades in, stays until 5 s after its activation time and fades
// out over 1 s. The monitor and its rows take no mouse input; an item's icon does, and with
// the chat modifier held a click calls the skill out to the party.
// Policies: skill-use messages come from the agent views and the server, so agents 0 and
// beyond the row codes, and unknown skill 0 on a start, are logged and ignored.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Row codes: GM_SK_MONITOR_ROW_FIRST + agent id.
inline constexpr int32_t GM_SK_MONITOR_ROW_FIRST = 0x1000000;
inline constexpr int32_t GM_SK_MONITOR_ROW_TERM = 0x1FFFFFF;
// Item codes of a row: instant uses and activations, each range used round.
inline constexpr int32_t GM_SK_MONITOR_INSTANT_FIRST = 0x1000000;
inline constexpr int32_t GM_SK_MONITOR_INSTANT_TERM = 0x1FFFFFF;
inline constexpr int32_t GM_SK_MONITOR_ACTIVATION_FIRST = 0x2000000;
inline constexpr int32_t GM_SK_MONITOR_ACTIVATION_TERM = 0x2FFFFFF;

inline constexpr float GM_SK_MONITOR_HOLD_SECONDS = 5;
inline constexpr float GM_SK_MONITOR_FADE_SECONDS = 1;
inline constexpr float GM_SK_MONITOR_SWITCH_SECONDS = 0.1f;

// The next code of a range [first, term), round to first after the last.
int32_t GmSkMonitorNextCode(int32_t code, int32_t first, int32_t term);

// No create parameter: the manual target at creation is the selected agent.
uintptr_t GmSkMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
// A row; create parameter: the agent id itself (not 0).
uintptr_t GmSkMonitorAgentProc(const FrameMsgHdr* hdr, void* data, void* result);
