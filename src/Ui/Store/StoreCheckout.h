// The checkout and confirmation pages of the store. The checkout page lists the cart
// read-only, hands the store the record of a checkout request and follows the reply; the
// confirmation page shows the order number and amounts of a successful checkout and offers
// to shop on or to close the store.
// Policies:
// - The page's 600 s timer, which warns a player still waiting for a reply, runs only while
//   a request is out: the reply (success or failure) and every cart change stop it, so a
//   stale timer never closes the store during a later checkout.
// - A reply shorter than the record or with a currency beyond the store's is left to the
//   store, which shows its own notice.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    STORE_CHECKOUT_CHILD_LIST = 0,
    STORE_CHECKOUT_CHILD_SUMMARY = 3,
    STORE_CHECKOUT_CHILD_TITLE = 4,
    STORE_CHECKOUT_CHILD_ERROR = 6,
};
inline constexpr uint32_t STORE_CHECKOUT_TIMER = 1;
inline constexpr float STORE_CHECKOUT_TIMEOUT_SECONDS = 600;
// Notifications to the store: the accepted flag changed (data 0); the wait timed out.
inline constexpr uint32_t STORE_CHECKOUT_NOTIFY_ACCEPTED = 7;
inline constexpr uint32_t STORE_CHECKOUT_NOTIFY_TIMEOUT = 8;
// The reply's error that only clears the accepted flag.
inline constexpr uint32_t NET_ERR_TRANSACTION_IN_PROGRESS = 34;

enum : int32_t {
    STORE_CONFIRM_CHILD_SHOP_ON = 0,
    STORE_CONFIRM_CHILD_CLOSE = 1,
    STORE_CONFIRM_CHILD_ORDER = 2,
    STORE_CONFIRM_CHILD_SUMMARY = 3,
};
inline constexpr uint32_t STORE_CONFIRM_NOTIFY_CLOSE = 7;
inline constexpr uint32_t STORE_CONFIRM_NOTIFY_SHOP_ON = 8;

namespace IUi::Store::Checkout {

// The checkout page (layout row "Checkout").
uintptr_t CheckoutProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether the page's accepted flag is set.
bool CheckoutIsAccepted(FrameId page);

}  // namespace IUi::Store::Checkout

// The confirmation page (layout row "Confirm").
uintptr_t StoreConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
