// The merchant's buy page: the goods of the merchant as a list with a detail view of the
// chosen one, how many to buy, their price against the player's gold, and the buy request.
// Also here: the prices of the buy and sell pages, from the item's value word.
// Policies:
// - A merchant sells at round(2 x value x price factor) and buys at round(value). A price
//   factor that is not a finite number at or above 0 gives no price: the goods are shown
//   without one and cannot be bought.
// - Totals are computed in 64 bits; a total beyond 32 bits is never sent (the request is
//   refused with a log line), and it shows as the largest amount.
// - Ids of the offer the item module does not know with full detail get no row (logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// The unit prices; false when there is none.
bool VnBuyUnitPrice(uint32_t value, float factor, uint32_t* price);
uint32_t VnSellUnitPrice(uint32_t value);
// What the amount control shows for a total (the largest amount beyond 32 bits).
uint32_t VnShownTotal(uint64_t total);

enum : int32_t {
    VN_BUY_CHILD_BUY = 0,
    VN_BUY_CHILD_EXIT = 1,
    VN_BUY_CHILD_LIST = 2,
    VN_BUY_CHILD_GOLD_INV = 3,
    VN_BUY_CHILD_DETAIL = 4,
    VN_BUY_CHILD_HELP = 5,
    VN_BUY_CHILD_TXT_GOLD = 6,
    VN_BUY_CHILD_ERROR = 7,
};
// Children of the buy page's item widget (the quantity only in the detail).
enum : int32_t {
    VN_BUY_ITEM_CHILD_GOLD = 4,
    VN_BUY_ITEM_CHILD_QUANTITY = 5,
};
// The most of a stacking item, and of any other, bought at once.
inline constexpr uint32_t VN_BUY_MAX_STACKING = 250, VN_BUY_MAX_SINGLE = 10;
inline constexpr uint32_t VN_BUY_SOUND_DONE = 144759;

uintptr_t VnBuyProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnBuyItemProc(const FrameMsgHdr* hdr, void* data, void* result);
