// The HUD bar of the player's four weapon sets: one slot (GmWeaponSlot.h) per set in use
// (flag preferences PREF_FLAG_EQUIP_SET_1..4), laid out in 1, 2 or 4 columns by the bar's
// shape with neighbours overlapping by a quarter. A click, a set key or a cycle key asks the
// character client to change the set; the bar moves the highlight at once and waits for the
// inventory's confirmation or refusal, ignoring every further request meanwhile.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Control messages: select the set in the data word; cycle (data 1 next, 0 previous).
enum : uint32_t {
    GM_WEAPON_BAR_MSG_SELECT = 84,
    GM_WEAPON_BAR_MSG_CYCLE = 85,
};

// The child code of set n's slot; its frame name is "Slot%u" with n + 1.
inline constexpr int32_t GmWeaponBarSlotCode(uint32_t set) {
    return static_cast<int32_t>(0x10000000u + set);
}

struct GmWeaponBarGrid {
    uint32_t columns, rows;
    float cell;
};
// The grid of a bar of w x h: the column count of 1, 2 and 4 whose shape fits best.
GmWeaponBarGrid GmWeaponBarGetGrid(float width, float height);

uintptr_t GmWeaponBarProc(const FrameMsgHdr* hdr, void* data, void* result);
