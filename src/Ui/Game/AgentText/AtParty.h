// Party plates: over another player's character in an outpost, the player's name with
// professions when alone, or the party icon with the group's size. Plates take part in the
// stacking of plates; the game view makes them (child 0x4000000 + agent).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter.
struct AtPartyCreate {
    uint32_t playerId;
    uint32_t groupSize;
    uint32_t colour;  // ARGB
};
// The colours of a plate: a player alone, a group.
inline constexpr uint32_t AT_PARTY_COLOUR_ALONE = 0xFFFFFFFF, AT_PARTY_COLOUR_GROUP = 0xFF00FFFF;

// Child codes.
inline constexpr int32_t AT_PARTY_CHILD_COUNT = 4, AT_PARTY_CHILD_NAME = 5, AT_PARTY_CHILD_ICON = 6;

// The party icon list (art 9125) from AgentTextInit to AgentTextShutdown.
void AtPartyInit();
void AtPartyShutdown();
uintptr_t AtPartyProc(const FrameMsgHdr* hdr, void* data, void* result);
