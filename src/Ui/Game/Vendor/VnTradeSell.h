// The trader's sell page: the player's items that this kind of trader takes, in the inventory
// panel, each row with the price the trader last named for a batch (asked for in checks of
// up to 16 items as rows appear) and how many whole batches the stack holds; a quote for the
// chosen item asked from the server, and the sale at the quoted price while the quote holds.
// The quote is cancelled when the player's attention moves (another tab, another item, the
// page going away) or the quoted stack leaves or shrinks below a batch.
// Policies:
// - One quote at most; quotes for another item or outside the request are ignored.
// - The sold stack leaving the bags ends the sale (with the completion sound) whether or not
//   the server's done came first; a later done is ignored.
// - A request that did not leave keeps the page where it was.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Vendor/VnItem.h"

enum : uint32_t {
    VN_TRADE_SELL_HAVE_QUOTE = 0,
    VN_TRADE_SELL_IDLE = 1,
    VN_TRADE_SELL_REQUESTING = 2,
    VN_TRADE_SELL_SELLING = 3,
    VN_TRADE_SELL_CREATING = 4,
};
enum : int32_t {
    VN_TRADE_SELL_CHILD_BACKGROUND = 0,
    VN_TRADE_SELL_CHILD_EXIT = 1,
    VN_TRADE_SELL_CHILD_REQUEST = 2,
    VN_TRADE_SELL_CHILD_SELL = 3,
    VN_TRADE_SELL_CHILD_ERROR = 4,
    VN_TRADE_SELL_CHILD_DETAIL = 5,
    VN_TRADE_SELL_CHILD_INVENTORY = 6,
    VN_TRADE_SELL_CHILD_HELP = 7,
    VN_TRADE_SELL_CHILD_HELP_QUOTE = 8,
};
inline constexpr uint32_t VN_TRADE_ITEM_MSG_SET_REQUIRED = VN_ITEM_MSG_PAGE_OWN;  // data: the batch size
// The most item ids in one price check.
inline constexpr uint32_t VN_TRADE_PRICE_CHECK_MAX = 16;
// The colours of a row's batch count: enough for a batch, and not.
inline constexpr uint32_t VN_TRADE_BATCH_COLOUR = 0xFFFFEAB8, VN_TRADE_SHORT_COLOUR = 0xFFFC423B;

// Whether a trader of the kind takes the item (the player's item, known in detail).
bool VnTradeSellOffered(uint32_t itemId, uint32_t traderKind);

uintptr_t VnTradeSellProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnTradeSellItemProc(const FrameMsgHdr* hdr, void* data, void* result);
