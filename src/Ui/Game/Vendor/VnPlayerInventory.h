// The player's own items in the selling, trading and customizing pages: the equipped items
// and the five basic bags, each a heading over a group of rows, with the carried gold above
// and a row of bag buttons (the bag selector) that shows or hides each group. The choice for
// each bag slot is kept in a flag preference, so a bag the player never sells from stays
// hidden at every merchant. The page chooses which items are offered (a filter hides the
// others' rows) and the class of the rows (its own item widget), and hears of every added
// row, of the selection and of an item activated.
// Policies:
// - Only the player inventory's own messages count; other agents' are ignored.
// - One item is selected at most; when it goes away (or its bag is hidden) the next shown
//   item of its bag is chosen, else the first of a later bag, else the previous one.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// True when the item is not offered (its row is hidden).
using VnItemFilter = bool (*)(uint32_t itemId, void* filterData);

// Create parameter (required).
struct VnPlayerInventoryParam {
    uint32_t selectorStyles;  // VN_BAG_SELECT_STYLE_EQUIPPED: the equipped items start shown
    VnItemFilter filter;      // may be null
    void* filterData;
    FrameProc rowProc;
};

enum : uint32_t {
    VN_INVENTORY_MSG_GET_ROW = 84,   // data: the item id; result: FrameId*, 0 without a row
    VN_INVENTORY_MSG_IS_SHOWN = 85,  // data: the item id; result: uint32_t*
};
enum : uint32_t {
    VN_INVENTORY_NOTIFY_ACTIVATED = 7,  // data: the item id
    VN_INVENTORY_NOTIFY_ADDED = 8,      // data: the item id
    VN_INVENTORY_NOTIFY_SELECTION = 9,  // data: const VnItemInfo*, or null for none
};
enum : int32_t {
    VN_INVENTORY_CHILD_BAG_SELECT = 0,
    VN_INVENTORY_CHILD_GOLD = 1,
    VN_INVENTORY_CHILD_LIST = 2,
    VN_INVENTORY_CHILD_TXT_GOLD = 3,
};
// Bag ids of the panel: the basic bag slots 0..4, and the equipped items.
inline constexpr uint32_t VN_BAG_EQUIPPED = 21;
// Codes of the list page's rows: a bag's heading and its group.
inline constexpr int32_t VN_INVENTORY_HEADING_EQUIPPED = 0, VN_INVENTORY_GROUP_EQUIPPED = 7;
int32_t VnInventoryHeadingCode(uint32_t bag);
int32_t VnInventoryGroupCode(uint32_t bag);

uintptr_t VnPlayerInventoryProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The bag selector ----
inline constexpr uint32_t VN_BAG_SELECT_STYLE_EQUIPPED = 0x1000;
enum : uint32_t {
    VN_BAG_SELECT_MSG_IS_SELECTED = 84,  // data: the bag id; result: uint32_t*
};
enum : uint32_t {
    VN_BAG_SELECT_NOTIFY_SHOW = 7,  // data: the bag id
    VN_BAG_SELECT_NOTIFY_HIDE = 8,
};
// The child code of a bag's button is the bag id.
inline constexpr float VN_BAG_BUTTON_SIZE = 32;

// The bag button: a 32 x 32 check button showing its bag's picture in its state.
inline constexpr uint32_t VN_BAG_BUTTON_MSG_SET_BAG = 95;  // data: the bag id
inline constexpr uint32_t VN_BAG_BUTTON_ART = 277160;      // five pictures of four states, 256 x 128
uintptr_t VnBagButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The image of a bag's button: state (0 up, 1 disabled or pushed up, 2 checked, 3 checked
// pushed) + 4 x the bag's picture; ~0 for a bag without a picture.
uint32_t VnBagButtonImage(uint32_t bag, bool enabled, bool pushed, bool checked);

// The flag preference that keeps whether a bag slot's group is shown: bag slots 0..4 have
// one each; anything else gives PREF_FLAGS (none).
uint32_t VnBagPrefFlag(uint32_t bagSlot);

uintptr_t VnBagSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
