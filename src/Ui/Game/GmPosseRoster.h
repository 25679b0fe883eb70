// The posse roster: a strip of small agent dolls, the player's own character first and then
// each hero the player has in the party, padded with empty places to eight. Windows that
// work on one member at a time (inventory and equipment, the deck builder) put it on top to
// choose whose items or skills they show. Every roster shares one selection: choosing a
// member in one chooses it in all.
// Policies: the shared selection starts at the controlled character when the first roster
// opens and is forgotten when the last one closes; a selected hero that leaves falls back to
// the own character. Members the party client reports that cannot have a doll (an agent id
// of the server's range, a second doll for one agent, a hero leaving without one) change
// nothing and are logged.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Broadcast when the shared selection changes; every roster then selects it. (Moves to the
// registry of UI message ids.)
inline constexpr uint32_t UI_MSG_POSSE_SELECTION = FRAME_UI_MSG + 0x1B3;

// Children: member dolls by agent id, empty places 0..7.
inline constexpr int32_t CHILD_DOLL_AGENT_FIRST = 0x1000000;
inline constexpr int32_t CHILD_DOLL_AGENT_TERM = 0x2000000;
inline constexpr uint32_t POSSE_PLACES = 8;
// Background colours of the dolls.
inline constexpr uint32_t POSSE_COLOUR_MEMBER = 0xFF100060;
inline constexpr uint32_t POSSE_COLOUR_SELECTED = 0xFFF0D050;
inline constexpr uint32_t POSSE_COLOUR_EMPTY = 0xFF000000;
// The widest doll; a doll is 1.5 times as high as wide.
inline constexpr float POSSE_DOLL_WIDTH_MAX = 45;

enum : uint32_t {
    POSSE_MSG_GET_SELECTED = 84,  // result: uint32_t* the selected agent
    POSSE_MSG_SELECT = 85,        // the agent id as the data value
};
// Notification to the parent: the selection changed (data: the agent id as the value).
inline constexpr uint32_t POSSE_NOTIFY_SELECTED = 7;

uintptr_t GmPosseRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
// The doll width for count dolls in a roster of width (min(45, width / count)).
float GmPosseRosterGetDollSize(float width, uint32_t count);
