// The agent doll: one agent (the player's own character, another player, a hero, a pet or
// any other character) as a turning 3D figure wearing what it has equipped. It stands a
// character doll (GmDoll) in its middle and adds what belongs to agents: where the model
// comes from, the guild emblem, which costume parts show, live updates when the agent's
// equipment changes, items and gold dropped on it, an optional background panel, a name
// tooltip and highlight rings.
// Policies: the character doll's own messages (84..97) are not taken here (fatal); setting
// the agent it already shows reloads nothing; a dropped item is not equipped here but asked
// for (UI_MSG_ITEM_EQUIP_REQUEST), the equipment windows carry it out.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Frame styles.
enum : uint32_t {
    AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000,  // the doll may take a background colour
    AGENT_DOLL_STYLE_PANEL = 0x2000,              // a background panel behind the doll
    AGENT_DOLL_STYLE_NAME_TIP = 0x4000,           // the agent's name as the tooltip
};
// Children.
enum : int32_t {
    AGENT_DOLL_CHILD_PANEL = 0,
    AGENT_DOLL_CHILD_DOLL = 1,
    AGENT_DOLL_CHILD_HIGHLIGHT = 2,  // made on first use
};
// The first control message of the agent doll; those below it from FRAME_MSG_EX are the
// character doll's.
inline constexpr uint32_t DOLL_MSG_EX = 98;
enum : uint32_t {
    AGENT_DOLL_MSG_SET_AGENT = 98,    // the agent id as the data value (0: none)
    AGENT_DOLL_MSG_BACKGROUND = 99,   // const GmDollColour* (AGENT_DOLL_STYLE_ENABLE_BACKGROUND only)
    AGENT_DOLL_MSG_INNER_RING = 100,  // on/off as the data value
    AGENT_DOLL_MSG_OUTER_RING = 101,  // on/off as the data value
    AGENT_DOLL_MSG_ZOOM = 102,        // const GmDollZoom*, passed to the doll
    AGENT_DOLL_MSG_EMBLEM = 103,      // const uint32_t[UI_CHAR_EMBLEM_WORDS] (copied), or null
    AGENT_DOLL_MSG_VIEW = 104,        // const GmDollView*, passed to the doll
};
// Notifications to the parent: the doll was pressed (data: the mouse message), its hover
// changed (data: the hover message's data).
enum : uint32_t {
    AGENT_DOLL_NOTIFY_PRESSED = 9,
    AGENT_DOLL_NOTIFY_HOVER = 10,
};
// Drags the doll takes: gold (onto the own character, while storage has gold to take) and
// items it can wear; the answers.
inline constexpr uint32_t AGENT_DOLL_DRAG_GOLD = 4, AGENT_DOLL_DRAG_GOLD_ANSWER = 5;
inline constexpr uint32_t AGENT_DOLL_DRAG_ITEM = 5, AGENT_DOLL_DRAG_ITEM_ANSWER = 6;
// The highlight rings' art (32 x 32 nine-grids drawn 4 units outside the doll).
inline constexpr uint32_t AGENT_DOLL_RING_OUTER_ART = 257163, AGENT_DOLL_RING_INNER_ART = 265544;
// The doll shows slots 7 and 8 hidden (0xFF70 parts) for the view {3, non-zero}.
inline constexpr uint32_t AGENT_DOLL_VIEW_HIDE_PARTS = 0xFF70;

uintptr_t GmAgentDollProc(const FrameMsgHdr* hdr, void* data, void* result);
// The highlight overlay: its messages 84 (inner ring) and 85 (outer ring) take on/off.
uintptr_t GmAgentDollHighlightProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : uint32_t {
    AGENT_DOLL_HIGHLIGHT_MSG_INNER = 84,
    AGENT_DOLL_HIGHLIGHT_MSG_OUTER = 85,
};

// The agent a doll shows (0 for none or a frame that is not an agent doll).
uint32_t GmAgentDollGetAgent(FrameId frameId);
// The rings a highlight overlay shows: bit 0 inner, bit 1 outer.
uint32_t GmAgentDollGetRings(FrameId frameId);
