// The store's item details page: one item's description (mark-up that takes the item's
// picture file ids as parameters), its price with the struck-through list price of a
// discount, the add-to-cart button and the reason an item cannot be added; a skill pack also
// shows its picture and a button that opens the list of its skills.
// Policies:
// - The page follows the cart: every cart message shows the current item again, so its buy
//   state never lags.
// - An add click adds only what the cart allows at that moment.
// - A region change shows the player's variant of the item; an item without one stays.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    STORE_DETAILS_CHILD_ADD = 0,
    STORE_DETAILS_CHILD_PICTURE = 1,
    STORE_DETAILS_CHILD_REASON = 2,
    STORE_DETAILS_CHILD_PRICE = 3,
    STORE_DETAILS_CHILD_DESCRIPTION = 6,
    STORE_DETAILS_CHILD_SKILLS_BUTTON = 7,
    STORE_DETAILS_CHILD_SKILLS = 8,
};
// Data: the item id.
inline constexpr uint32_t STORE_DETAILS_MSG_SET_ITEM = 84;
inline constexpr uint32_t STORE_DETAILS_REASON_COLOR = 0xFFFC423B;
// Layout kinds of an item.
enum : uint32_t {
    STORE_KIND_TEXT = 0,
    STORE_KIND_BANNER = 1,
    STORE_KIND_NONE = 2,
    STORE_KIND_SKILL_PACK = 3,
};

// Data of the page's notification 7 (an item was added): where its picture flies from.
struct StoreDetailsAdded {
    uint32_t fileId;
    float x, y, width, height;
};
inline constexpr uint32_t STORE_DETAILS_NOTIFY_ADDED = 7;

uintptr_t StoreDetailsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The text shown for a StoreCartCanAdd answer (0 when none is shown), by item.
uint32_t StoreDetailsReasonText(uint32_t answer, uint32_t itemId, uint32_t* nestedText);
// The web link an anchor of the item's description opens (0: none).
uint32_t StoreDetailsAnchorUrl(uint32_t itemId, uint32_t anchor, int32_t districtRegion);
