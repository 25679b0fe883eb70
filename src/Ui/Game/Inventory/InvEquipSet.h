// The equipment-set window, the game view's floating dialog "InvEquipSet": four check boxes
// that switch the player's four equipment sets on and off. The choice lives in preference
// flags 13 to 16 and is written the moment a box changes.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Inventory/InvDialogs.h"

inline constexpr int32_t INV_EQUIP_SET_CHILD_TEXT = 0;
inline constexpr int32_t INV_EQUIP_SET_CHILD_FIRST_CHECK = 1;  // set n (1-4) is child n
inline constexpr uint32_t INV_EQUIP_SETS = 4;
