// The cart summary panel of the checkout and confirmation pages: five labelled amounts of a
// checkout reply, each shown as a store price in the reply's currency. The middle three rows
// appear only for a positive amount; the first and the last are always shown.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Data: a checkout reply (GcShopCheckoutRecord); a currency beyond the store's is ignored.
inline constexpr uint32_t STORE_SUMMARY_MSG_SET = 84;
inline constexpr uint32_t STORE_SUMMARY_ROWS = 5;

uintptr_t StoreSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);
