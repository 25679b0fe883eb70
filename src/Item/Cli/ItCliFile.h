// The item module's file table and market pages. The file table makes sure the model
// files of the items the client knows are fetched and, once the mission client arms it,
// tells the interface when an item's files have arrived. The market keeps six pages of
// entries the server sends, filled from a pending list when a page is closed.
#pragma once

#include <cstdint>

// Files an item needs: those not known yet are requested (flags 0x14) and, when notify
// is armed, the item is announced once the download layer is done.
void ItemFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds);
// Requests the part files of a composite item's model file (flags 0x10).
void ItemFileTableRequestComposite(uint32_t fileId);
// From now until the next reset, items whose files arrive are announced.
void ItemCliArmFileNotify();
// What the download layer calls when its requests are done.
uint32_t ItemFileTableOnComplete();
// Whether a file id is in the table, and whether it arrived.
bool ItemFileTableHas(uint32_t fileId, bool* ready);

// Appends a pending market entry listed age seconds ago.
void ItemCliMarketAppend(uint32_t key, uint32_t a, uint32_t b, uint32_t age);
// Closes the pending entries into a page (below 6) with its value.
void ItemCliMarketClosePage(uint32_t page, uint32_t value);
// Removes the first entry of the item from every page.
void ItemCliMarketRemoveItem(uint32_t itemId);
struct ItCliMarketEntry {
    uint32_t key;  // an item id
    uint32_t a;
    uint32_t b;
    uint32_t listed;  // seconds since 2001
};
// The entries of a page (null when the page does not exist) and its value.
const ItCliMarketEntry* ItemCliMarketGetPage(uint32_t page, uint32_t* count, uint32_t* value);
// Whether any market page lists the item.
bool ItemCliMarketIsListed(uint32_t itemId);
