// The trade cart: a row of seven item slots showing one side of a trade, with the offered
// items as one line of text under them. The player's cart takes inventory items dropped on
// it and gives them back when dragged out or double-clicked; each change is told to the
// parent (the trade window), which confirms the newest entry or takes it back. The
// partner's cart (frame style GMTRADECART_STYLE_PARTNER) refuses drops and drags and is
// filled by its parent alone.
// Policies:
// - Slots fill in order 0, 1, 2 ...; removing an entry moves the following ones forward.
// - An offered item that leaves its bag or becomes a bag leaves the cart, and the parent is
//   told.
// - A full cart, an item already offered, items outside the basic bags, items the item data
//   marks untradeable and placed bags are refused; the cursor shows the refusal.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t GMTRADECART_SLOTS = 7;
inline constexpr uint32_t GMTRADECART_STYLE_PARTNER = 0x1000;

// Data of GMTRADECART_MSG_ADD and of both notifications.
struct GmTradeCartEntry {
    uint32_t itemId;
    uint32_t quantity;
};

enum : uint32_t {
    GMTRADECART_MSG_ADD = 84,              // data: const GmTradeCartEntry*; the parent is not told
    GMTRADECART_MSG_CONFIRM = 85,          // the newest player entry is kept
    GMTRADECART_MSG_CLEAR = 86,            // every slot emptied; the parent is not told
    GMTRADECART_MSG_TAKE_BACK = 87,        // the newest entry removed; the parent is not told
    GMTRADECART_MSG_SET_DISABLED = 88,     // data: the flag as the pointer's value
    GMTRADECART_MSG_SET_NO_REMOVALS = 89,  // data: the flag as the pointer's value
};
enum : uint32_t {
    GMTRADECART_NOTIFY_ADDED = 7,    // data: const GmTradeCartEntry*
    GMTRADECART_NOTIFY_REMOVED = 8,  // data: const GmTradeCartEntry*
};
enum : int32_t {
    GMTRADECART_CHILD_TEXT = 0,
    GMTRADECART_CHILD_SLOTS = 1,
    GMTRADECART_CHILD_SPLIT = 2,
};

// Drag types of items (the data is the item id) and the drop results.
// These move to the frame message registry.
inline constexpr uint32_t GM_DRAG_TYPE_INVENTORY_ITEM = 5;
inline constexpr uint32_t GM_DRAG_TYPE_INVENTORY_BAG_ITEM = 6;
inline constexpr uint32_t GM_DRAG_TYPE_TRADE_ITEM = 7;
inline constexpr uint32_t GM_DROP_RESULT_ACCEPTED = 3;
inline constexpr uint32_t GM_DROP_RESULT_ITEM_TAKEN = 5;

// The slot's notifications to the cart (through the frame list).
enum : uint32_t {
    GMTRADECART_SLOT_NOTIFY_IS_DISABLED = 7,  // result: uint32_t*
    GMTRADECART_SLOT_NOTIFY_IS_ABSENT = 8,    // data: const uint32_t* item id, result: uint32_t*
    GMTRADECART_SLOT_NOTIFY_SET = 9,          // data: const uint32_t* item id (0: the slot's entry leaves)
};

uintptr_t GmTradeCartProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmTradeCartSlotProc(const FrameMsgHdr* hdr, void* data, void* result);

// Frame-list handlers that place the items in a flowing row, in list order.
void GmListFlowLayout(TArray<FrameId>* items, const FrameLayoutMsg* msg);
void GmListFlowMeasure(TArray<FrameId>* items, const FrameMeasureMsg* msg);
