// How the map windows and the HUD show a map: its location type (which picks its icon and
// label style, 10 for a map the character cannot go to yet), the small pair tables of the
// interface, and the plain entry points the game controls give the interface shell and the
// option pages.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

inline constexpr uint32_t MISSION_LOCATION_LOCKED = 10;

// The map's location type: word 3 of its record, or MISSION_LOCATION_LOCKED for a map of
// regions 4 and 5 behind an unlock the character has not reached; map 38 is 5 once the
// character holds the three bits 116..118 in its first or third progress set.
uint32_t MissionGetLocationType(uint32_t mapId);
// Whether a bit is set; false for a bit beyond the stored words.
inline bool BitArrayTest(const CBitArray* bits, uint32_t bit) {
    return bit / 32 < bits->Count() && (bits->Ptr()[bit / 32] >> (bit % 32) & 1);
}
// Pairs of a kind (16, 17, 18, and 0 for the attribute windows); no table and count 0 for
// any other kind.
void UiGetPairTable(uint32_t kind, const uint32_t (**table)[2], uint32_t* count);

// Forwarders.
void GmCtlCamSetFieldOfView(float degrees);
void GmCtlCamSetRotationSpeed(float factor);
const char16_t* GmCtlSkGetDefaultDescription(uint32_t skillId);
