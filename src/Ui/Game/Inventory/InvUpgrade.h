// The upgrade confirmation window, the game view's floating dialog "InvUpgrade": asks before
// a component is applied to an item, naming both and showing the upgrade the item now
// carries, which the component replaces. Applying confirms; any other way out cancels.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Inventory/InvDialogs.h"

// Create parameter, as the game view keeps the pending upgrade.
struct InvUpgradeParam {
    uint32_t mode;       // 0-3, from the slot's upgrade request
    uint32_t target;     // the item upgraded
    uint32_t replaced;   // the upgrade now in the target (0 none)
    uint32_t component;  // the component applied
};

enum : int32_t {
    INV_UPGRADE_CHILD_CANCEL = 0,
    INV_UPGRADE_CHILD_APPLY = 1,
    INV_UPGRADE_CHILD_QUESTION = 2,
    INV_UPGRADE_CHILD_DETAIL = 3,
    INV_UPGRADE_CHILD_IMAGE = 4,
    INV_UPGRADE_CHILD_NAME = 5,
};
