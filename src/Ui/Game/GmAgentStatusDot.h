// The status dot row of the agent status widget: four status dots and the combo icon of a
// character, right-aligned, each a square of at most 16 units. The row takes no mouse hits.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Children: the combo icon, then the dots of status flags 0x80, 0x2, 0x800 and 0x8000.
inline constexpr int32_t AGENT_STATUS_DOT_CHILD_COMBO = 0;
inline constexpr uint32_t AGENT_STATUS_DOTS = 4;
// Combo states: 0 none, 1..3 an image; 4 is no state.
inline constexpr uint32_t CHAR_COMBO_STATES = 4;

enum : uint32_t {
    AGENT_STATUS_DOT_MSG_SET_AGENT = 84,  // data: the agent id
    // An agent's combo state changed (data: const GmAgentStatusDotCombo*): the shown agent's
    // sets the combo icon, any other agent's hides it.
    AGENT_STATUS_DOT_MSG_COMBO_STATE = 85,
};
struct GmAgentStatusDotCombo {
    uint32_t agentId;
    uint32_t state;
};

uintptr_t GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* data, void* result);
// The status flag each dot (child 1..4) shows.
uint32_t GmAgentStatusDotFlag(uint32_t dot);
