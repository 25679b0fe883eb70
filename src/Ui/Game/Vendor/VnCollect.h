// The collector's page: a collector takes a number of one kind of trophy for one of its
// rewards. The page counts the player's matching trophies (by item or by loot definition),
// says how many are still missing, and on collecting hands over the smallest stacks first.
// A collector that wants nothing gives its reward for nothing.
// Policies:
// - A trophy the item module cannot name a definition for is treated as no trophy (logged):
//   the definition comes from the server.
// - A hand-over of more stacks than one transaction carries is refused with a log line.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_COLLECT_CHILD_NEEDED = 0,
    VN_COLLECT_CHILD_MISSING = 1,
    VN_COLLECT_CHILD_DESC = 2,
    VN_COLLECT_CHILD_TROPHY = 3,
    VN_COLLECT_CHILD_LIST = 4,
    VN_COLLECT_CHILD_DETAIL = 5,
    VN_COLLECT_CHILD_COLLECT = 6,
    VN_COLLECT_CHILD_EXIT = 7,
    VN_COLLECT_CHILD_ERROR = 8,
};
inline constexpr uint32_t VN_COLLECT_SOUND_DONE = 144760;

uintptr_t VnCollectProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnCollectItemProc(const FrameMsgHdr* hdr, void* data, void* result);
