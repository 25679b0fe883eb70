// The cart on screen: the panel at the bottom of the shopping states (cart, checkout and
// leave buttons) from which the cart list slides up, the cart list (editable in the panel,
// read-only on the checkout page) and one row per cart line with its icon, name, quantity
// field, price and remove button.
// Policies:
// - Nothing here keeps a copy of the cart: every change goes to the store's cart and every
//   row follows the cart's broadcasts.
// - A typed quantity or a remove click for an item the cart no longer holds is ignored (the
//   row may still be fading out).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Cart panel children and the size of the sliding list.
enum : int32_t {
    STORE_NAV_CHILD_CART = 0,
    STORE_NAV_CHILD_CHECKOUT = 1,
    STORE_NAV_CHILD_LEAVE = 2,
    STORE_NAV_CHILD_LIST = 3,
};
inline constexpr float STORE_NAV_LIST_WIDTH = 375;
inline constexpr float STORE_NAV_LIST_HEIGHT = 370;
// Notifications of the panel to the store.
inline constexpr uint32_t STORE_NAV_NOTIFY_CHECKOUT = 84;
inline constexpr uint32_t STORE_NAV_NOTIFY_LEAVE = 85;

// Cart list: style that makes it read-only, its children and its notifications.
inline constexpr uint32_t STORE_CART_LIST_STYLE_READ_ONLY = 0x1000;
enum : int32_t {
    STORE_CART_LIST_CHILD_VIEW = 0,
    STORE_CART_LIST_CHILD_CHECKOUT = 1,
    STORE_CART_LIST_CHILD_CLOSE = 2,
};
inline constexpr uint32_t STORE_CART_LIST_NOTIFY_CHANGED = 84;  // data: 1 when the cart has lines
inline constexpr uint32_t STORE_CART_LIST_NOTIFY_CHECKOUT = 85;
inline constexpr uint32_t STORE_CART_LIST_NOTIFY_CLOSE = 86;

// Cart row children and messages.
enum : int32_t {
    STORE_CART_ROW_CHILD_REMOVE = 0,
    STORE_CART_ROW_CHILD_QUANTITY = 1,
    STORE_CART_ROW_CHILD_NAME = 2,
    STORE_CART_ROW_CHILD_PRICE = 3,
    STORE_CART_ROW_CHILD_ICON = 4,
};
inline constexpr uint32_t STORE_CART_ROW_MSG_GET_ITEM = 84;      // result: uint32_t item id
inline constexpr uint32_t STORE_CART_ROW_MSG_SET_QUANTITY = 85;  // data: the quantity
inline constexpr uint32_t STORE_CART_NAME_COLOR = 0xFFF0F0F0;
inline constexpr uint32_t STORE_CART_NAME_COLOR_ZERO = 0xFFFF0000;

// The panel (layout row "NavBar"); it answers the store's messages 85 to 87.
uintptr_t StoreCartPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StoreCartListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the item id.
uintptr_t StoreCartRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The slide value of a panel (0 closed, 1 open) and its target.
float StoreCartPanelSlide(FrameId panel, float* target);
