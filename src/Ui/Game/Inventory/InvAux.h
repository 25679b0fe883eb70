// The auxiliary bag window, the game view's floating dialog "InvAuxiliary": the items the
// player received but has not taken into the inventory yet (bag slot 6), in a grid of item
// slots they can be dragged out of, and a button that takes them all. It closes itself once
// the last item is gone.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Inventory/InvDialogs.h"

inline constexpr uint32_t INV_BAG_SLOT_AUX = 6;
inline constexpr int32_t INV_AUX_CHILD_ACCEPT = 0;
inline constexpr int32_t INV_AUX_CHILD_FIRST_SLOT = 1;
inline constexpr uint32_t INV_AUX_COLUMNS = 4;
inline constexpr float INV_AUX_PITCH_X = 41, INV_AUX_PITCH_Y = 50;
