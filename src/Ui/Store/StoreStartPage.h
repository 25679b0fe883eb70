// The store's start page, its home: a title, a promotion banner chosen by what the store's
// opener says the account lacks (clicking it opens the matching item), a row with a
// category tile and the featured item tiles, and a text panel.
// Policies:
// - The banner and the featured list are chosen once, when the page is made; the banner's
//   click target is chosen again at each click from the same flags.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Store/StoreCart.h"

enum : int32_t {
    STORE_START_CHILD_BANNER = 0,
    STORE_START_CHILD_PANEL = 1,
    STORE_START_CHILD_VIEW = 2,
    STORE_START_CHILD_TITLE = 4,
    STORE_START_ROW_CODE = 1,  // the row's code in the view's list
    STORE_ROW_CHILD_TILE = 0,
    STORE_CATEGORY_TILE_CHILD_LINK = 0,
    STORE_CATEGORY_TILE_CHILD_TITLE = 1,
};
// The account rights bit (of the second mask) that changes the 0x100 banner's target.
inline constexpr uint64_t STORE_START_RIGHTS_BIT = 0x20000;

// The banner number the cart's open flags and the account's second rights mask choose.
uint32_t StoreStartBannerFor(const StoreCart* cart, uint64_t rightsEx);
// The item a banner click opens (STORE_ITEM_NONE: nothing).
uint32_t StoreStartBannerItem(const StoreCart* cart, uint64_t rightsEx);

uintptr_t StoreStartPageProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the list mode (STORE_LIST_FEATURED or STORE_LIST_FULL).
uintptr_t StoreStartRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the category it opens (0 or 1).
uintptr_t StoreCategoryTileProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StoreTextPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
