// The agent status widget: one agent or player shown with a name label, health and energy
// bars, a row of status dots and, for a party member in an outpost, a party icon. The game
// view's own health and energy bars are such widgets, and so is the heart of the target
// frame. The bars follow the agent's stats each frame; the widget marks the agent as dead,
// disabled, hovered, out of view or the target, and a click selects it (or, with the chat
// modifier held on a bar, calls it to the party).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Status flags.
inline constexpr uint32_t AGENT_STATUS_FLAG_DEAD = 0x1;
inline constexpr uint32_t AGENT_STATUS_FLAG_DISABLED = 0x2;
inline constexpr uint32_t AGENT_STATUS_FLAG_HOVERED = 0x4;
inline constexpr uint32_t AGENT_STATUS_FLAG_OUT_OF_VIEW = 0x8;
inline constexpr uint32_t AGENT_STATUS_FLAG_TARGET = 0x10;

// Styles.
inline constexpr uint32_t AGENT_STATUS_STYLE_COMPACT = 0x1000;
inline constexpr uint32_t AGENT_STATUS_STYLE_BAR_SHAPED = 0x2000;
inline constexpr uint32_t AGENT_STATUS_STYLE_ACTION_MENU = 0x4000;
inline constexpr uint32_t AGENT_STATUS_STYLE_MARKS = 0x8000;
inline constexpr uint32_t AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000;
inline constexpr uint32_t AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000;
inline constexpr uint32_t AGENT_STATUS_STYLE_TRACK_VIEW = 0x40000;
inline constexpr uint32_t AGENT_STATUS_STYLE_NUMBERS = 0x80000;
inline constexpr uint32_t AGENT_STATUS_STYLE_OWN_COLOR = 0x100000;
inline constexpr uint32_t AGENT_STATUS_STYLE_FAINT = 0x200000;
inline constexpr uint32_t AGENT_STATUS_STYLE_FULL_WITHOUT_DATA = 0x400000;
inline constexpr uint32_t AGENT_STATUS_STYLE_CUT_LEFT = 0x800000;
inline constexpr uint32_t AGENT_STATUS_STYLE_CUT_RIGHT = 0x1000000;

// Children.
inline constexpr int32_t AGENT_STATUS_CHILD_ACTION_MENU = 0;
inline constexpr int32_t AGENT_STATUS_CHILD_PARTY_ICON = 1;
inline constexpr int32_t AGENT_STATUS_CHILD_NAME = 2;
inline constexpr int32_t AGENT_STATUS_CHILD_HEALTH = 3;
inline constexpr int32_t AGENT_STATUS_CHILD_ENERGY = 4;
inline constexpr int32_t AGENT_STATUS_CHILD_DOTS = 5;

// The bars' range.
inline constexpr uint32_t AGENT_STATUS_BAR_RANGE = 2048;

// Control messages.
enum : uint32_t {
    AGENT_STATUS_MSG_SET_AGENT = 84,        // data: the agent id
    AGENT_STATUS_MSG_ENABLE = 85,           // data: on/off
    AGENT_STATUS_MSG_SET_PLAYER = 86,       // data: the player id
    AGENT_STATUS_MSG_MARK_TARGET = 87,      // data: on/off
    AGENT_STATUS_MSG_SET_NAME = 88,         // the name label's 89
    AGENT_STATUS_MSG_SET_PROFESSIONS = 89,  // the name label's 90
};
// Notification to the parent: data 1 when, in an outpost, the agent became the target or
// the widget was clicked.
inline constexpr uint32_t AGENT_STATUS_NOTIFY_SELECTED = 7;

namespace GmAgentStatus {
uintptr_t FrameProc(const FrameMsgHdr* hdr, void* data, void* result);
}
// The name label's colour for status flags (marks: the widget shows target marks).
uint32_t GmAgentStatusNameColor(uint32_t flags, bool marks);
// The shown agent and the status flags (false when the frame is no status widget).
bool GmAgentStatusGetState(FrameId frameId, uint32_t* agentId, uint32_t* flags);
