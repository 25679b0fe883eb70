// The trader's buy page: the trader's stock with the prices it last named, a quote for one
// batch of the chosen item asked from the server, and the purchase at the quoted price while
// the quote holds. The quote is cancelled whenever the player's attention moves: another tab,
// a cleared selection, new stock, or the page going away. Traders of upgrade components
// (kind 257) add a row of profession filters.
// Policies:
// - One quote at most; quotes for another item or outside the request are ignored.
// - A request that did not leave keeps the page where it was (nothing is waited for).
// - Server data never reaches a fatal check: stock of unknown items is logged and left out, a
//   quote or a purchase whose row went away resets the page.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Vendor/VnItem.h"

// The page's states (the sell page numbers its own differently).
enum : uint32_t {
    VN_TRADE_BUY_HAVE_QUOTE = 0,
    VN_TRADE_BUY_IDLE = 1,
    VN_TRADE_BUY_BUYING = 2,
    VN_TRADE_BUY_REQUESTING = 3,
    VN_TRADE_BUY_CREATING = 4,
};
enum : int32_t {
    VN_TRADE_BUY_CHILD_BACKGROUND = 0,
    VN_TRADE_BUY_CHILD_BUY = 1,
    VN_TRADE_BUY_CHILD_EXIT = 2,
    VN_TRADE_BUY_CHILD_PROFESSION_FIRST = 3,  // 3..13: profBtn0..profBtn10
    VN_TRADE_BUY_CHILD_PROFESSION_LAST = 13,
    VN_TRADE_BUY_CHILD_REQUEST = 14,
    VN_TRADE_BUY_CHILD_ERROR = 15,
    VN_TRADE_BUY_CHILD_GOLD_INV = 16,
    VN_TRADE_BUY_CHILD_DETAIL = 17,
    VN_TRADE_BUY_CHILD_LIST = 18,
    VN_TRADE_BUY_CHILD_TXT_GOLD = 19,
    VN_TRADE_BUY_CHILD_HELP = 20,
    VN_TRADE_BUY_CHILD_HELP_QUOTE = 21,
};
// Children of the trader item widgets (the label and the unknown price only on rows).
enum : int32_t {
    VN_TRADE_ITEM_CHILD_GOLD = 4,
    VN_TRADE_ITEM_CHILD_TXT_GOLD_LABEL = 5,
    VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN = 6,
    VN_TRADE_ITEM_CHILD_TXT_QUANTITY = 7,  // sell rows
};
inline constexpr uint32_t VN_TRADE_ITEM_MSG_SET_PRICE = VN_ITEM_MSG_QUANTITY;  // data: the price, 0 when none was named
inline constexpr uint32_t VN_TRADER_KIND_COMPONENTS = 257;
inline constexpr uint32_t VN_TRADE_SOUND_DONE = 144759;

uintptr_t VnTradeBuyProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnTradeBuyItemProc(const FrameMsgHdr* hdr, void* data, void* result);
