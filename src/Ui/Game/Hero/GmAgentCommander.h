// The agent commander: the small window through which the player watches and commands one of
// his heroes (floating dialogs 0..6, one per hero commander slot). It shows the agent's doll,
// energy and health, three AI-mode buttons, the flag button (lock or clear the hero's attack
// target, or make it drop a carried bundle), the hero's skill bar, and two effect monitors
// hung below the window (effects on the agent, and the buffs it maintains).
// Policies:
// - The buttons never change their own state on a click: a click sends one request through
//   the character client, and the new mode or target comes back as a UI message, on which
//   the buttons repaint.
// - An agent that is no active hero of this client is shown the same way, but its buttons
//   do nothing and its title carries no commander number.
// - Records from the server are taken as they come: an AI mode outside 0..2 shows no
//   current mode (logged); a selected agent without a view is not attackable.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// UI messages of the agent commanders (they move to the registry header with its next
// change): closed and agent set carry a pointer to the agent id, the query a
// PtCommanderQuery (Ui/Game/Party/PtUtil.h), the title refresh the agent id itself.
inline constexpr uint32_t UI_MSG_AGENT_COMMANDER_CLOSED = FRAME_UI_MSG + 0x184;
inline constexpr uint32_t UI_MSG_AGENT_COMMANDER_QUERY_OPEN = FRAME_UI_MSG + 0x185;
inline constexpr uint32_t UI_MSG_AGENT_COMMANDER_AGENT_SET = FRAME_UI_MSG + 0x186;
inline constexpr uint32_t UI_MSG_AGENT_COMMANDER_REFRESH_TITLE = FRAME_UI_MSG + 0x187;

// Children of the window.
enum : int32_t {
    AGENT_COMMANDER_CHILD_MODE_FIRST = 0,  // 0, 1, 2: the AI-mode buttons of modes 0, 1, 2
    AGENT_COMMANDER_CHILD_DOLL = 3,
    AGENT_COMMANDER_CHILD_EFFECTS = 4,
    AGENT_COMMANDER_CHILD_SKILL_BAR = 5,
    AGENT_COMMANDER_CHILD_ENERGY = 6,
    AGENT_COMMANDER_CHILD_HEALTH = 7,
    AGENT_COMMANDER_CHILD_FLAG = 8,
    AGENT_COMMANDER_CHILD_UPKEEP = 9,
};
// Control messages of the window and its buttons.
enum : uint32_t {
    AGENT_COMMANDER_MSG_SET_AGENT = 84,  // data: the agent id itself
    AGENT_COMMANDER_MSG_SET_MODE = 85,   // AI-mode buttons: data the mode 0..2 itself
};
// Notifications to the parent.
enum : uint32_t {
    AGENT_COMMANDER_NOTIFY_CLOSED = 7,
    AGENT_COMMANDER_NOTIFY_CREATED = 8,
};
// The images of the buttons' art: mode m is image 2m (2m + 1 while it is the hero's mode);
// the flag shows no target 0, a locked target 1, disabled 2, a carried bundle 3.
enum : uint32_t {
    AGENT_COMMANDER_FLAG_IMAGE_FREE = 0,
    AGENT_COMMANDER_FLAG_IMAGE_LOCKED = 1,
    AGENT_COMMANDER_FLAG_IMAGE_DISABLED = 2,
    AGENT_COMMANDER_FLAG_IMAGE_BUNDLE = 3,
};
inline constexpr uint32_t AGENT_COMMANDER_MODE_ART = 0x104125A;
inline constexpr uint32_t AGENT_COMMANDER_FLAG_ART = 0x104125B;
inline constexpr uint32_t AGENT_COMMANDER_HIGHLIGHT_ART = 0x102573B;
// The upkeep monitor's icons are never larger than this.
inline constexpr float AGENT_COMMANDER_UPKEEP_ICON_MAX = 26;

uintptr_t GmAgentCommanderProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmAgentCommanderModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmAgentCommanderFlagButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

// The image a mode or flag button draws in its content layer now.
uint32_t GmAgentCommanderButtonImage(FrameId button);
// The coded tooltip a mode or flag button carries (empty when it has none).
const char16_t* GmAgentCommanderButtonTip(FrameId button);
