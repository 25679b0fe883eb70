// Item records, bags and inventories: the client's mirror of every item the server
// announces, the bags that hold them and the inventories of the agents whose items the
// client shows, with the player's four weapon sets and gold. The item messages drive
// these operations; every change the interface must see is broadcast as a UI message
// whose record starts with the owner agent id.
//
// Policies:
// - The state lives in the item slot (PROP_ID_ITEM) of the current property context.
// - Items are found by id in a hash table, so a large id costs one entry.
// - The operations assume what the protocol guarantees (a slot to fill is empty, a bag
//   holds the item it is asked for); breaking it is a fatal assertion. The message
//   handlers check what the server sends before they call them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Const/ConstApi.h"
#include "Item/Cli/ItCliCode.h"

template <class T>
class TArray;

inline constexpr uint32_t ITEM_BAG_SLOTS = 21;
inline constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
inline constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
inline constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
inline constexpr uint32_t ITEM_PROFESSION_NONE = 11;

// Bag types.
enum : uint32_t {
    ITEM_BAG_CARRIED = 1,
    ITEM_BAG_EQUIPPED = 2,
    ITEM_BAG_SPECIAL_3 = 3,
    ITEM_BAG_STORAGE = 4,
    ITEM_BAG_SPECIAL_5 = 5,
    ITEM_BAG_SETUP = 7,
};

// Item flags of the server read here.
inline constexpr uint32_t ITEM_FLAG_TWO_HANDED = 0x200000;

// Internal flags.
enum : uint8_t {
    ITEM_FLAG_INTERNAL_ASSIGNED = 0x1,
    ITEM_FLAG_INTERNAL_DETAIL_HIGH = 0x2,
    ITEM_FLAG_INTERNAL_INVENTORY = 0x4,
};

namespace ItemClient {

struct CBag;
struct CInventory;

struct CItem {
    uint32_t id = 0;
    uint32_t agent = 0;
    CBag* carriedBag = nullptr;
    CBag* holdingBag = nullptr;
    std::vector<uint32_t> code;  // the words and the terminator; empty without full detail
    std::u16string customText;
    uint32_t fileId = 0;
    uint8_t type = 0;
    uint8_t modelParam = 0;
    uint16_t modelParam2 = 0;
    uint32_t value = 0;
    uint32_t flags = 0;
    uint32_t definitionId = 0;
    // Coded texts: the description, the base name as received, the name with the
    // quantity and the full name.
    std::u16string description;
    std::u16string baseName;
    std::u16string name;
    std::u16string fullName;
    uint8_t internalFlags = 0;
    uint32_t secondPrice = 0;
    uint16_t formula = ITEM_FORMULAS;
    uint8_t formulaCount = 0;
    uint16_t quantity = 1;
    uint8_t setMask = 0;
    uint8_t profession = ITEM_PROFESSION_NONE;
    uint8_t slot = 0;
};

struct CBag {
    uint32_t type = ITEM_BAG_SETUP;
    uint32_t slot = ITEM_BAG_SLOTS;
    uint32_t id = 0;
    CItem* item = nullptr;
    uint32_t occupied = 0;
    CInventory* inventory = nullptr;
    std::vector<CItem*> items;
    bool free = false;  // back in the bag table's free list
};

struct CEquipSpecEntry {
    uint32_t a;
    uint32_t b;
    uint32_t count;
    uint32_t values[3];
    uint32_t c;
};

struct CEquipSpec {
    uint32_t count = 0;
    CEquipSpecEntry entries[7] = {};
    bool ready = false;
};

struct CInventory {
    uint32_t owner = 0;
    CBag* bags[ITEM_BAG_SLOTS] = {};
    CBag* equipped = nullptr;
    CItem* held = nullptr;
    uint32_t storageCount = 0;
    CItem* sets[ITEM_PLAYER_EQUIP_SETS][2] = {};
    uint32_t activeSet = 0;
    CEquipSpec* spec = nullptr;
    bool noSets = false;
    uint32_t gold = 0;
    uint32_t goldStorage = 0;
};

}  // namespace ItemClient

// The record of every inventory UI message: the owner, then up to three words.
struct UiMsgInventory {
    uint32_t owner;
    uint32_t word[3];
};
// UI_MSG_ITEM_CHANGED.
struct UiMsgItemChanged {
    uint32_t itemId;
};

// What the item module takes from its neighbours; null entries are skipped.
struct ItCliOps {
    void (*broadcast)(uint32_t msgId, void* data) = nullptr;
    // The item's name, full name and description from its base name and code.
    void (*buildTexts)(ItemClient::CItem* item) = nullptr;
    // The agent view of an item on the ground: refreshed after a change, created and
    // removed with its agent, its state (an assignment's value, 0 normal) and the agent
    // it is attached to; and an agent's view told its target.
    void (*viewRefresh)(uint32_t agentId) = nullptr;
    void (*viewCreate)(uint32_t agentId, uint32_t itemId) = nullptr;
    void (*viewRemove)(uint32_t agentId) = nullptr;
    void (*viewSetState)(uint32_t agentId, uint32_t state) = nullptr;
    void (*viewSetOwner)(uint32_t agentId, uint32_t ownerAgentId) = nullptr;
    void (*agentSetTarget)(uint32_t agentId, uint32_t targetAgentId) = nullptr;
    // The composite models: an item changed; the part files of composite ids appended to
    // files.
    void (*compositeChanged)(uint32_t itemId) = nullptr;
    void (*compositeFiles)(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files) = nullptr;
    // The book record of a book index (below ITEM_BOOKS).
    const ConstItemBookRec* (*getBook)(uint32_t book) = nullptr;
    // The download layer: file requests and the call once its requests are done.
    uint32_t (*requestFiles)(uint32_t count, const uint32_t* fileIds, uint32_t flags) = nullptr;
    uint32_t (*whenIdle)(uint32_t (*procedure)(), bool afterFinish) = nullptr;
    void (*forgetIdle)(uint32_t (*procedure)()) = nullptr;
    // Sends a request (message id first; pointers for lists) on the game connection.
    void (*send)(const uintptr_t* words, uint32_t count) = nullptr;
};
const ItCliOps* ItCliGetOps();
// Replaces the table (null restores the program's own).
void ItCliSetOps(const ItCliOps* ops);

// Create and destroy functions of slot PROP_ID_ITEM; the reset empties every table.
void* ItCliCreate();
void ItCliDestroy(void* context);
void ItCliReset();

// ---- Items ---------------------------------------------------------------------------

// The low-detail fields of a creation message.
struct ItCliItemParams {
    uint32_t id;
    uint32_t fileId;  // bit 31: the file is the item's own
    uint32_t type;    // below ITEM_TYPES
    uint32_t modelParam;
    uint32_t modelParam2;
    uint32_t value;
    uint32_t flags;
    uint32_t formula;  // 0 none, else the formula index plus 1
    uint32_t formulaCount;
};

// Creates the item, or re-creates it keeping its inventory placement and second price.
ItemClient::CItem* ItCliItemCreate(const ItCliItemParams& params);
// Completes an item with its full detail: definition, quantity, code words (without
// the terminator, at most ITEM_CODE_MAX_WORDS) and the coded base name.
void ItCliItemSetCode(ItemClient::CItem* item, uint32_t definitionId, uint32_t quantity, const uint32_t* words,
                      uint32_t count, const char16_t* baseName);
// Builds and caches the item's name, full name and description from its full detail.
void ItCliItemBuildTexts(ItemClient::CItem* item);
// Creation with full detail (notifies when the id existed).
ItemClient::CItem* ItCliItemCreateFull(const ItCliItemParams& params, uint32_t definitionId, uint32_t quantity,
                                       const uint32_t* words, uint32_t count, const char16_t* baseName);
void ItCliItemDelete(uint32_t itemId);
// The item of an id, or null.
ItemClient::CItem* ItCliItemFind(uint32_t itemId);
// The item's code as a lookup argument (empty without full detail).
ItemCode ItCliItemGetCode(const ItemClient::CItem* item);
uint32_t ItCliItemCount();

// ---- Inventories and bags --------------------------------------------------------------

// other false: the player's own inventory.
ItemClient::CInventory* ItCliInventoryCreate(uint32_t owner, bool other);
ItemClient::CInventory* ItCliInventoryFind(uint32_t owner);
ItemClient::CInventory* ItCliInventoryGetPlayer();
void ItCliInventoryDestroy(uint32_t owner);
ItemClient::CBag* ItCliBagFind(uint32_t bagId);
// The bag slot a bag of a type takes (storage: the slot named).
uint32_t ItCliBagSlotOfType(uint32_t type, uint32_t slot);
ItemClient::CBag* ItCliBagAdd(ItemClient::CInventory* inventory, uint32_t type, uint32_t slot, uint32_t bagId,
                              uint32_t slotCount, ItemClient::CItem* bagItem);
void ItCliItemPut(ItemClient::CBag* bag, ItemClient::CItem* item, uint32_t slot);
void ItCliItemTake(ItemClient::CItem* item);
// Takes the item out, then it leaves its weapon sets.
void ItCliItemTakeAndLeaveSets(ItemClient::CItem* item);
void ItCliItemMove(ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
void ItCliItemSwap(ItemClient::CItem* item1, ItemClient::CItem* item2);
void ItCliBagEquip(ItemClient::CInventory* inventory, ItemClient::CItem* bagItem, uint32_t slot, uint32_t bagId,
                   uint32_t slotCount);
void ItCliBagUnequip(ItemClient::CItem* bagItem, ItemClient::CBag* target, uint32_t slot);
void ItCliBagRemove(ItemClient::CBag* bag);
void ItCliBagCompact(ItemClient::CBag* bag);
void ItCliBagResize(ItemClient::CBag* bag, uint32_t slotCount);
void ItCliBagSwap(ItemClient::CInventory* inventory, uint32_t slot1, uint32_t slot2);
void ItCliInventorySetHeld(ItemClient::CInventory* inventory, ItemClient::CItem* item);
void ItCliWeaponSetSet(ItemClient::CInventory* inventory, uint32_t set, ItemClient::CItem* main,
                       ItemClient::CItem* offHand);
void ItCliWeaponSetSetActive(ItemClient::CInventory* inventory, uint32_t set);
// The item leaves every weapon set of its mask.
void ItCliItemLeaveSets(ItemClient::CItem* item);
// The ids a set shows: main, and off-hand (0 when the main item takes both hands).
void ItCliWeaponSetGet(const ItemClient::CInventory* inventory, uint32_t set, uint32_t* main, uint32_t* offHand);
void ItCliInventoryAddGold(ItemClient::CInventory* inventory, int32_t amount, bool storage);
// The lowest carried bag slot whose bag has room; ITEM_BAG_SLOTS when none.
uint32_t ItCliInventoryFindRoom(const ItemClient::CInventory* inventory);
// Whether an equipped item is shown on the character.
bool ItCliItemIsVisible(const ItemClient::CItem* item);
