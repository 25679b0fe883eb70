// The store's catalogue: product codes of the item ids, the price table filled from the
// catalogue reply, list prices and price texts, the cache of the items' picture files, and
// the swap of the cart's items to the player's region variants.
// Policies:
// - The price table lives as long as the program and is cleared before every reply, so an
//   item the reply does not list costs 0.
// - A catalogue reply reaches StoreSetPrices only after the store window checked its limits.
// - Each picture file is asked of the downloader once and announced (STORE_MSG_FILE_LOADED)
//   once for the life of the cache; the cache is emptied when the store closes.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Store/StoreCart.h"

struct HandleRec;
struct GcShopCatalogRecord;

// The reply's limits.
inline constexpr uint32_t NET_SHOP_CURRENCIES = 4;
inline constexpr uint32_t NET_SHOP_DISCOUNTS = 4;
inline constexpr uint32_t NET_SHOP_ITEMS = 78;

// Text ids of the price texts.
inline constexpr uint32_t STORE_TEXT_PRICE = 33142;
inline constexpr uint32_t STORE_TEXT_PRICE_2 = 34889;
inline constexpr uint32_t STORE_TEXT_PRICE_3 = 34891;
inline constexpr uint32_t STORE_TEXT_PRICE_STRUCK = 78936;
inline constexpr uint32_t STORE_TEXT_PRICE_JOIN = 2;

// The value a price text shows.
struct StorePriceRecord {
    float price[STORE_CURRENCIES];
    uint32_t currency;
    float listPrice;  // 0: none
};

// The product code (1..77) under which the catalogue prices an item id; 31 outside 0..99.
uint32_t StoreCatalogCode(uint32_t itemId);
// Applies a successful, checked catalogue reply: currency, prices, discount mode.
void StoreSetPrices(StoreCart* cart, const GcShopCatalogRecord& reply);
// The four prices of an item, or each halved.
void StorePriceGet(uint32_t itemId, float out[STORE_CURRENCIES]);
void StorePriceGetHalf(uint32_t itemId, float out[STORE_CURRENCIES]);
// The undiscounted price shown struck through beside a discounted one; 0 when none.
float StoreGetListPrice(const StoreCart* cart, float price);
// "%.2f" of the amount inside the currency's text (a decimal comma for currency 2).
const char16_t* StorePriceFormat(uint32_t currency, float amount);
// The coded text of a price record (currency 0 joins the currency 2 and 3 prices).
const char16_t* StorePriceGetText(const StorePriceRecord& record);

// Where the store shows a price: mark-up text of a StorePriceRecord (create parameter, or
// control message STORE_PRICE_MSG_SET with the record as data).
inline constexpr uint32_t STORE_PRICE_MSG_SET = 92;
uintptr_t StorePriceTextProc(const FrameMsgHdr* hdr, void* data, void* result);

// What the file cache takes from the archive and the downloader.
struct StoreFileOps {
    void (*request)(uint32_t fileId);  // one file, download flags 0x10
    HandleRec* (*open)(uint32_t fileId);
    bool (*isLoaded)(HandleRec* file);
    void (*close)(HandleRec* file);
};
// Replaces the table (null: the archive and the downloader).
void StoreFileSetOps(const StoreFileOps* ops);
// True once the file is in; asks for it the first time, announces it once.
bool StoreFileRequest(uint32_t fileId, bool closeAfter);
bool StoreFileRequestAndClose(uint32_t fileId);
// Requests every picture of the category's items of the player's region, keeping them open.
void StoreFilePreload(const ConstStoreCategory* category);
// Closes and forgets every file.
void StoreFileFreeAll();

// Swaps the cart's items for the player's region variants (after a language change).
void StoreCartRemapRegion(StoreCart* cart);
