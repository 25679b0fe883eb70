// The store's shopping cart: its lines, the lead item that decides some discounts, and the
// purchase rules that say how many units of an item the account may still buy from the
// product rows, the account's rights and feature counts, and what the cart already holds.
// Policies:
// - Every change of a line is announced with exactly one store-wide broadcast per line
//   touched, so the pages never poll the cart.
// - Removing or setting the quantity of an item without a line is a programming error
//   (fatal); item ids are below STORE_ITEMS everywhere.
// - The account comes through a table of operations (the authentication client's mirror by
//   default) so the rules can be checked against any account.
#pragma once

#include <cstdint>
#include <vector>

#include "Const/ConstApi.h"

inline constexpr uint32_t STORE_ITEMS = 100;
inline constexpr uint32_t STORE_ITEM_NONE = 100;
inline constexpr uint32_t STORE_CURRENCIES = 4;
// A transaction takes at most this many units.
inline constexpr uint32_t STORE_CART_MAX_UNITS = 128;

// The fields of an item record that the store reads.
inline uint32_t StoreItemId(const ConstStoreRec* rec) { return rec->word[0]; }
inline uint32_t StoreItemCategory(const ConstStoreRec* rec) { return rec->word[1] & 0xFF; }
inline uint32_t StoreItemMaxQuantity(const ConstStoreRec* rec) { return (rec->word[1] >> 8) & 0xFF; }
inline uint32_t StoreItemRegion(const ConstStoreRec* rec) { return rec->word[2]; }
inline uint32_t StoreItemTileText(const ConstStoreRec* rec) { return rec->word[3]; }
inline uint32_t StoreItemNameText(const ConstStoreRec* rec) { return rec->word[4]; }
inline uint32_t StoreItemKind(const ConstStoreRec* rec) { return rec->word[5]; }
inline uint32_t StoreItemDescriptionText(const ConstStoreRec* rec) { return rec->word[6]; }
inline uint32_t StoreItemFileId(const ConstStoreRec* rec, uint32_t i) { return rec->word[7 + i]; }
// The record of an item id (< STORE_ITEMS) from the interface's constant rows.
const ConstStoreRec* StoreItemGet(uint32_t itemId);

// What the cart and the catalogue read of the account.
struct StoreAccountOps {
    uint64_t (*rights)();
    uint64_t (*rightsEx)();
    uint32_t (*featureCount)(uint32_t featureType);
    uint32_t (*accountRegion)();
};
const StoreAccountOps* StoreAccountGetOps();
// Replaces the table (null: the authentication client's account mirror).
void StoreAccountSetOps(const StoreAccountOps* ops);
// The player's store region (1..6) from the account region and the text language.
uint32_t StorePlayerRegion();

struct StoreCartEntry {
    const ConstStoreRec* item;
    uint32_t quantity;
};

struct StoreCart {
    std::vector<StoreCartEntry> m_lines;
    uint32_t m_currency = 0;
    uint32_t m_discount = 0;
    uint32_t m_flags = 0;  // the open flags the store was created with
    uint32_t m_leadItem = STORE_ITEM_NONE;
    uint32_t m_purchased = 0;
    // Which items the start and category pages may show as tiles; without one, none.
    bool (*m_offers)(uint32_t itemId) = nullptr;
};

// Data of STORE_MSG_UPDATE_TO_CART and STORE_MSG_ITEM_REPLACED.
struct StoreMsgUpdate {
    const ConstStoreRec* item;
    uint32_t quantity;
};
struct StoreMsgReplaced {
    uint32_t oldItem;
    uint32_t newItem;
};

// Answers of StoreCartCanAdd.
enum : uint32_t {
    STORE_CAN_ADD = 0,
    STORE_CANNOT_ADD = 1,
    STORE_NEEDS_BASE = 2,
    STORE_NEEDS_BASE_1 = 3,
    STORE_NEEDS_MATCHING_BASE = 4,
    STORE_CART_FULL = 5,
};

// Empty, no currency, discount, flags or purchase; no lead item.
void StoreCartInit(StoreCart* cart);
void StoreCartSetFlags(StoreCart* cart, uint32_t flags);
uint32_t StoreCartTestFlags(const StoreCart* cart, uint32_t mask);
// The line index of an item, or 0xFFFFFFFF.
uint32_t StoreCartFind(const StoreCart* cart, uint32_t itemId);
// 0 when the item has no line.
uint32_t StoreCartGetQuantity(const StoreCart* cart, uint32_t itemId);
// Every line has a quantity above 0 and there is at least one.
bool StoreCartIsReady(const StoreCart* cart);
// One more unit (callers ask StoreCartCanAdd first).
void StoreCartAdd(StoreCart* cart, uint32_t itemId);
// The item's units, held to what the account may still buy.
void StoreCartSetQuantity(StoreCart* cart, uint32_t itemId, uint32_t quantity);
// Drops the item's line and then every dependent item the cart no longer allows.
void StoreCartRemove(StoreCart* cart, uint32_t itemId);
// Empties the cart; without a purchase, a cart that had a lead item falls to discount 2.
void StoreCartClear(StoreCart* cart);
// After a successful checkout reply (its seventh word is the amount charged).
void StoreCartMarkPurchased(StoreCart* cart, const void* reply, uint32_t bytes);
// STORE_CAN_ADD .. STORE_CART_FULL for one more unit of the item.
uint32_t StoreCartCanAdd(const StoreCart* cart, uint32_t itemId);
// The units the account may still buy (0: none); countCart subtracts the cart's own.
uint32_t StoreCartGetPurchasable(const StoreCart* cart, uint32_t itemId, bool countCart);
// Whether the pages show the item's discount; strict applies the lead-item rule.
bool StoreCartIsDiscounted(const StoreCart* cart, uint32_t itemId, bool strict);
// Whether the cart holds an item of a product group (mask bits 2, 4, 8, 0x10).
bool StoreCartHasGroup(const StoreCart* cart, uint32_t mask);
