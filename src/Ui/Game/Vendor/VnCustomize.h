// The merchant's customize page: the player's weapons and armour that can be customized (or
// already are, greyed), the chosen one with the fixed price against the player's gold, and
// the request that hands the item to the merchant with the price.
// Policies:
// - Only single items of a customizable kind are offered; a customized one is listed but
//   cannot be customized again.
// - Whether the price can be paid follows the player's gold without a new selection.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_CUSTOMIZE_CHILD_EXIT = 0,
    VN_CUSTOMIZE_CHILD_CUSTOMIZE = 1,
    VN_CUSTOMIZE_CHILD_DETAIL = 2,
    VN_CUSTOMIZE_CHILD_INVENTORY = 3,
    VN_CUSTOMIZE_CHILD_HELP = 4,
    VN_CUSTOMIZE_CHILD_ERROR = 5,
};
enum : int32_t {
    VN_CUSTOMIZE_ITEM_CHILD_GOLD = 4,           // the detail
    VN_CUSTOMIZE_ITEM_CHILD_TXT_CUSTOMIZED = 5,  // rows
};
inline constexpr uint32_t VN_CUSTOMIZE_SOUND_DONE = 144762;
// The item flag of the kinds a merchant customizes.
inline constexpr uint32_t VN_CUSTOMIZE_KIND_FLAG = 0x2000000;

// The page's filter: true for an item that is not offered.
bool VnCustomizeFilter(uint32_t itemId, void* filterData);

uintptr_t VnCustomizeProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnCustomizeItemProc(const FrameMsgHdr* hdr, void* data, void* result);
