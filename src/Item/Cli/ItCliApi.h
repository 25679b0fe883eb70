// The item module's wire and read sides. The server's item messages (ids 308 to 364)
// update the records and tell the interface; the player's item actions are checked and
// sent as requests (ids 101 to 135); windows read items only through the getters here.
//
// Policies:
// - What a message names that the client does not hold (an item, a bag, an inventory, a
//   type or slot past its table, a broken code) is refused before anything changes, with
//   one log line; the records never see it.
// - Requests change no client state (the server answers with messages). A request naming
//   an item, bag or inventory the client no longer holds as named (the server may have
//   just taken it away) sends nothing, with one log line; the program's own breaches of a
//   request's checks (counts, pages, slots past their ranges) are fatal; the ordinary
//   outcomes (no room, nothing to move) send nothing and say so.
// - Getters marked "item" require the item, "detail" its full detail, "player" the
//   player's inventory: calling them without is fatal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Item/Cli/ItCliItem.h"

// ---- UI records of the forwarded messages ----------------------------------------------

// Messages that forward up to three words (309, 310, 315, 339, 346, 348, 358, 360, 364,
// the market page).
struct UiMsgItemWords {
    uint32_t word[3];
};
// Messages 354 and 361: two words and three list values (those not received are 0).
struct UiMsgItemList {
    uint32_t a;
    uint32_t b;
    uint32_t values[3];
};

// ---- Server messages ------------------------------------------------------------------------

// Registers the item messages on the game channel.
void ItCliMsgRegister();
// The handler of one received item message (a decoded record).
bool ItCliMsgDispatch(const void* record, void* param);

// ---- Requests ----------------------------------------------------------------------------

inline constexpr uint32_t ITEM_DYE_MIX_MAX = 4;
inline constexpr uint32_t ITEM_UPGRADE_SLOTS = 3;
inline constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX = 4;
inline constexpr uint32_t ITEM_BOOK_PAGE_COUNT = 18;

// False when an item is gone (nothing sent).
bool ItemCliBookRead(uint32_t item);                                       // 101
bool ItemCliBookApply(uint32_t source, uint32_t target, uint32_t value);   // 102
// Bag slot -1 or ITEM_BAG_SLOTS sends bag id 0; false when the slot holds no bag.
bool ItemCliMoveItemToPage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t slot);  // 103
void ItemCliDestroyItem(uint32_t item);                                    // 105
void ItemCliDyeItem(uint32_t item, uint32_t count, const uint32_t* dyeItems);  // 106
void ItemCliOpenBag(uint32_t bagItem, uint32_t value);                     // 107
void ItemCliApplyItem(uint32_t source, uint32_t target);                   // 108
void ItemCliUseTome(uint32_t item, uint32_t skill);                        // 109
void ItemCliRequest112(uint32_t item);                                     // 112
// Bag slot -1: the first carried bag with room. False when nothing is sent.
bool ItemCliMoveItem(uint32_t item, int32_t bagSlot, uint32_t slot);       // 114
bool ItemCliOpenSpecialBag(uint32_t bagSlot);                              // 115
bool ItemCliBagSetValue(int32_t bagSlot, int32_t value);                   // 116
bool ItemCliSplitStack(uint32_t item, uint32_t quantity, int32_t bagSlot, uint32_t slot);  // 117
void ItemCliSalvage(uint32_t inventory, uint32_t source, uint32_t target);  // 119
void ItemCliRequest120();
void ItemCliRequest121();
void ItemCliRequest122();
void ItemCliRequest123(uint32_t value);
void ItemCliMoveGold(uint32_t goldCarried, uint32_t goldStorage);          // 124
void ItemCliPlaceBag(uint32_t bagItem, uint32_t bagSlot, uint32_t slot);   // 125
void ItemCliUseItem(uint32_t item);                                        // 126
void ItemCliUpgrade(uint32_t value, uint32_t upgradeItem);                 // 127
void ItemCliEquipFor(uint32_t inventory, uint32_t target);                 // 128
void ItemCliRequest129();
void ItemCliRequest130();
void ItemCliSetCreateDye(uint32_t equipSlot, uint32_t color);              // 132
void ItemCliRequestEquipSpec(uint32_t inventory);                          // 133
void ItemCliPvpItemCreate(uint32_t inventory, uint32_t itemIndex, uint32_t unlockCount, const uint32_t* unlockIds,
                          uint32_t dye, uint32_t equipSlot, uint32_t flag);  // 134

// ---- Getters ------------------------------------------------------------------------------

struct ItemCliData {
    uint32_t fileId;
    uint32_t type;
    uint32_t modelParam;
    uint32_t modelParam2;
    uint32_t value;
    uint32_t flags;
};

bool ItemCliValidate(uint32_t item);
// Whether the item is known with full detail (its name and texts can be built).
bool ItemCliHasDetail(uint32_t item);
ItemCliData ItemCliGetData(uint32_t item);              // item
uint32_t ItemCliGetQuantity(uint32_t item);             // item
uint32_t ItemCliGetFormula(uint32_t item);              // item; ITEM_FORMULAS for none
uint32_t ItemCliGetFormulaCount(uint32_t item);         // item
uint32_t ItemCliGetProfession(uint32_t item);           // item, detail
uint32_t ItemCliGetSetMask(uint32_t item);              // item
uint32_t ItemCliGetBagSlotIndex(uint32_t item);         // item
uint32_t ItemCliGetBagSlot(uint32_t item);              // item; ITEM_BAG_SLOTS when loose
uint32_t ItemCliGetOwnerAgent(uint32_t item);           // 0 when none
bool ItemCliIsInInventory(uint32_t item);
// Whether the item carries a bag (placed or not).
bool ItemCliIsBag(uint32_t item);                       // item
bool ItemCliHasCustomText(uint32_t item);               // item, detail
bool ItemCliIsSingleUncustomized(uint32_t item);        // item
bool ItemCliIsEquippable(uint32_t item);                // item, detail
uint32_t ItemCliGetEquipSlotMask(uint32_t item);        // item, detail
uint32_t ItemCliTypeGetEquipSlot(uint32_t type);
uint32_t ItemCliGetEquippedSlot(uint32_t item);         // item; ITEM_EQUIP_SLOTS when not equipped
uint32_t ItemCliGetDye(uint32_t item, uint32_t* components);  // item, detail
uint32_t ItemCliGetElement(uint32_t item);              // item, detail; ITEM_ELEMENTS for none
// The coded name of an element (a scratch buffer).
const char16_t* ItemCliGetElementName(uint32_t element);
// The item type a component upgrades; ITEM_TYPES for any other item.
uint32_t ItemCliGetUpgradeKind(uint32_t item);          // item, detail
uint32_t ItemCliGetColorArg(uint32_t item);             // item, detail
uint32_t ItemCliGetModelArg(uint32_t item);             // item, detail
uint32_t ItemCliGetUpgradeArg(uint32_t item);           // item, detail
inline constexpr uint32_t ITEM_TOOLS = 10;  // no tool kind
uint32_t ItemCliGetToolKind(uint32_t item);             // item, detail; ITEM_TOOLS for none
uint32_t ItemCliGetBookIndex(uint32_t item);            // item, detail; ITEM_BOOKS for none
uint32_t ItemCliGetBookPageMask(uint32_t item);         // item, detail
// The four texts of a page of the item's book; false (and empty texts) when not received.
bool ItemCliGetBookPageTexts(uint32_t item, uint32_t page, std::u16string out[4]);  // item, detail
uint32_t ItemCliGetPvpItemIndex(uint32_t item);         // item, detail
bool ItemCliGetDefId(uint32_t item, uint32_t* defId);
bool ItemCliGetAltDefId(uint32_t item, uint32_t* defId);
// The item of an item agent (the agent must be one).
uint32_t ItemCliGetAgentItem(uint32_t agentId);
// The name for the quantity (flags bit 0x2) or the full name; quantity 0 is the item's own.
std::u16string ItemCliGetName(uint32_t item, uint32_t flags, uint32_t quantity);
void ItemCliBuildText(uint32_t item, uint32_t flags, uint32_t quantity, uint32_t extra, std::u16string* name,
                      std::u16string* description);
std::u16string ItemCliGetDescription(uint32_t item, uint32_t extra, uint32_t flags);
// The name builder run on a player-versus-player unlock record (unlock below 390): its name
// text as the base name, one of type 8 (an upgrade), its flags without the hidden bit, and
// the modifier words the caller gives.
void ItemCliPvpUnlockBuildName(uint32_t unlock, uint32_t flags, uint32_t count, const uint32_t* code,
                               std::u16string* name, std::u16string* description);
// The name builder run on a player-versus-player item record (index below 340): its name
// text as the base name and its item type.
void ItemCliPvpItemBuildName(uint32_t pvpItem, uint32_t flags, std::u16string* name, std::u16string* description);
bool ItemCliCanApplyComponent(uint32_t baseItem, uint32_t componentItem);  // both: item, detail

uint32_t ItemCliGetInventoryAgent();                    // player
bool ItemCliHasPlayerInventory();
uint32_t ItemCliGetGold();                              // player
uint32_t ItemCliGetGoldStorage();                       // player
uint32_t ItemCliGetActiveWeaponSet();
// The set's main and off-hand items (off-hand 0 when the main item takes both hands);
// false without a player inventory.
bool ItemCliGetWeaponSet(uint32_t set, uint32_t* main, uint32_t* offHand);
uint32_t ItemCliGetStorageBagCount();                   // player
bool ItemCliIsBagSlotBasic(uint32_t bagSlot);
uint32_t ItemCliInventoryGetBagId(int32_t bagSlot);     // player; 0 for -1 or an empty slot
uint32_t ItemCliInventoryGetBagItemId(uint32_t bagSlot);  // player
uint32_t ItemCliInventoryGetBagOccupied(uint32_t bagSlot);  // player
uint32_t ItemCliInventoryGetBagSize(uint32_t bagSlot);  // player
void ItemCliInventoryGetBagItems(uint32_t bagSlot, std::vector<uint32_t>* items);  // player
void ItemCliGetBagInfo(uint32_t item, uint32_t* bagSlot, uint32_t* occupied);  // item
// The next carried item after previous (0 to start) whose definition is defId; 0 when none.
uint32_t ItemCliInventoryFindNextByDef(uint32_t defId, uint32_t previous);  // player
// The carried, then the equipped items of an inventory, at most max.
void ItemCliGetInventoryItems(uint32_t owner, uint32_t max, uint32_t* items, uint32_t* count);
uint32_t ItemCliGetEquippedItem(uint32_t owner, uint32_t slot, bool* visible);
bool ItemCliGetEquipSpec(uint32_t owner, ItemClient::CEquipSpec* out);
bool ItemCliIsEquipSpecReady(uint32_t owner);
