// Inside the item module: its context record (slot PROP_ID_ITEM) as every part of the
// module sees it. Other modules read items only through ItCliApi.h.
#pragma once

#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Item/Cli/ItCliFile.h"
#include "Item/Cli/ItCliItem.h"

class CItemAssignTimer;

inline constexpr uint32_t ITEM_MARKET_PAGES = 6;
inline constexpr uint32_t ITEM_BOOK_PAGES = 18;

struct ItCliMarketPage {
    bool exists = false;
    std::vector<ItCliMarketEntry> entries;
    uint32_t value = 0;
};

using ItCliBookCell = std::array<std::u16string, 4>;

struct ItCliContext {
    std::unordered_map<uint32_t, CItemAssignTimer*> assigns;
    std::unordered_map<uint32_t, ItemClient::CItem*> items;
    std::vector<ItemClient::CBag*> bags;
    std::vector<uint32_t> freeBags;
    // The book page texts by book * ITEM_BOOK_PAGES + page; kept across resets.
    std::map<uint32_t, ItCliBookCell> bookPages;
    // The file table: ready flag by file id, the items waiting for their files.
    std::unordered_map<uint32_t, bool> files;
    std::vector<uint32_t> filePending;
    bool fileCallback = false;
    bool fileNotify = false;
    std::vector<ItCliMarketEntry> marketPending;
    ItCliMarketPage market[ITEM_MARKET_PAGES];
    std::unordered_map<uint32_t, ItemClient::CInventory*> inventories;
    ItemClient::CInventory* player = nullptr;
};

// The context of the current property context (fatal when there is none).
ItCliContext* ItCliContextGet();

// Parts of the reset that live beside the records.
void ItCliFileTableClear(ItCliContext* context);
void ItCliMarketClear(ItCliContext* context);
void ItCliAssignDestroyAll(ItCliContext* context);

// The class factory of item agents (KS_AGENTDEF_ITEM).
void ItCliAgentFactory(uint32_t agentId, uint32_t agentClass, uint32_t creationParam, void (**notifyFunc)(const struct AgentNotify*),
                       void** notifyParam, float visibilityRadius[3], uint32_t visibilityDefMask[3]);
// Answers the ground-item views' questions from this client while it exists (false: the
// views are left without a client).
void ItCliAgentConnectViews(bool connect);
