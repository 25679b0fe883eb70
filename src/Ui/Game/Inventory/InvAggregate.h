// The aggregate inventory window, the game view's floating dialog "InvAggregate": the pages
// of the carried bags in bag slots 0 to 3 one below the other in a scrolling list, so that
// all of them show at once. A preference flag chooses between titled pages with gaps and
// one continuous grid; the pages follow bags added, swapped and removed.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Inventory/InvDialogs.h"

inline constexpr int32_t INV_AGGREGATE_CHILD_VIEW = 0;
inline constexpr uint32_t INV_AGGREGATE_BAG_SLOTS = 4;
inline constexpr uint32_t INV_AGGREGATE_PREF_CONTINUOUS = 87;  // preference flag
inline constexpr float INV_AGGREGATE_GAP = 4;
inline constexpr uint32_t INV_AGGREGATE_PAGE_STYLES = 0x2000, INV_AGGREGATE_PAGE_STYLES_CONTINUOUS = 0x7000;

// The list of pages inside the view.
FrameId InvAggregateList(FrameId window);
