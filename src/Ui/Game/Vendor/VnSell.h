// The merchant's sell page: the player's items in the inventory panel, the chosen one in a
// detail view with how many to sell and what they fetch, and the sale. Items the player may
// regret selling (customized, worn, kept in a weapon set, or of the kinds the server flags)
// are confirmed first.
// Policies:
// - The detail starts at the whole stack.
// - An item whose unit price rounds to 0 cannot be sold; a total beyond 32 bits is refused
//   (logged), never sent wrapped.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_SELL_CHILD_EXIT = 0,
    VN_SELL_CHILD_SELL = 1,
    VN_SELL_CHILD_DETAIL = 2,
    VN_SELL_CHILD_INVENTORY = 3,
    VN_SELL_CHILD_HELP = 4,
    VN_SELL_CHILD_ERROR = 5,
    VN_SELL_CHILD_CONFIRM = 6,
};
enum : int32_t {
    VN_SELL_ITEM_CHILD_GOLD = 4,
    VN_SELL_ITEM_CHILD_TXT_QUANTITY = 5,  // rows
    VN_SELL_ITEM_CHILD_QUANTITY = 6,      // the detail
};
inline constexpr uint32_t VN_SELL_SOUND_DONE = 144761;
// Item flags of the kinds whose sale is confirmed first.
inline constexpr uint32_t VN_SELL_CONFIRM_FLAGS = 0x20010;

uintptr_t VnSellProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnSellItemProc(const FrameMsgHdr* hdr, void* data, void* result);
