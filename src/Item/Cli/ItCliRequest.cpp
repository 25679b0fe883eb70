// The item requests: each checks its arguments and sends one message; the server answers
// with the item messages.
#include <initializer_list>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliContext.h"

namespace {

// The words live only until the caller's statement ends, so the hook has to take what it needs
// during the call. With no hook set the request is dropped without a log line.
void Send(std::initializer_list<uintptr_t> words) {
    if (const ItCliOps* ops = ItCliGetOps(); ops->send)
        ops->send(words.begin(), static_cast<uint32_t>(words.size()));
}

// Puts an address into a message word. What it points to must stay alive through Send, as with the
// local id list of request 134.
uintptr_t P(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Items, bags and inventories come and go with the server's messages, and a window may
// still name one the server has just taken away or changed: such a request is refused
// with a log line and nothing is sent.
bool Refuse(uint32_t request, const char* what, uint32_t id) {
    LogMsgAnsi(LOG_TYPE_ERROR, "ItemCli: request %u refused: %s %u", request, what, id);
    // The constant false lets a check name its refusal as the right side of an or, as Inventory
    // does.
    return false;
}

// The item, or null after a refusal.
ItemClient::CItem* Item(uint32_t request, uint32_t itemId) {
    ItemClient::CItem* item = ItCliItemFind(itemId);
    if (!item)
        Refuse(request, "no item", itemId);
    return item;
}

// Stops at the first missing item, so a refused request logs one line even when several ids are
// gone.
bool Items(uint32_t request, std::initializer_list<uint32_t> items) {
    for (uint32_t itemId : items) {
        if (!Item(request, itemId))
            return false;
    }
    return true;
}

// The player's inventory, or null after a refusal.
ItemClient::CInventory* Player(uint32_t request) {
    ItemClient::CInventory* inventory = ItCliInventoryGetPlayer();
    if (!inventory)
        Refuse(request, "no player inventory", 0);
    return inventory;
}

bool Inventory(uint32_t request, uint32_t owner) {
    return ItCliInventoryFind(owner) || Refuse(request, "no inventory", owner);
}

// The bag in a bag slot of the player's inventory, or null (slot -1 or past the slots).
ItemClient::CBag* PlayerBag(ItemClient::CInventory* inventory, int32_t bagSlot) {
    // The range test runs before the array is indexed. The slot's own pointer may also be null, so
    // callers test the result and not the slot.
    return bagSlot >= 0 && static_cast<uint32_t>(bagSlot) < ITEM_BAG_SLOTS ? inventory->bags[bagSlot] : nullptr;
}

// The bag a move goes to: slot -1 is the first carried bag with room.
ItemClient::CBag* MoveTarget(ItemClient::CInventory* inventory, int32_t bagSlot) {
    if (bagSlot == -1) {
        // An index at or past ITEM_BAG_SLOTS is taken to mean that no bag has room, and the move
        // then has no target.
        const uint32_t room = ItCliInventoryFindRoom(inventory);
        return room < ITEM_BAG_SLOTS ? inventory->bags[room] : nullptr;
    }
    return PlayerBag(inventory, bagSlot);
}

}  // namespace

bool ItemCliBookRead(uint32_t item) {
    if (!Items(101, {item}))
        return false;
    Send({101, item});
    return true;
}

bool ItemCliBookApply(uint32_t source, uint32_t target, uint32_t value) {
    if (!Items(102, {source, target}))
        return false;
    Send({102, source, target, value});
    return true;
}

bool ItemCliMoveItemToPage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t slot) {
    ASSERTMSG(page < ITEM_BOOK_PAGE_COUNT, "page < 18");
    // The item is looked up first and the inventory only if it exists, so one failure gives one
    // log line.
    ItemClient::CInventory* inventory = Items(103, {item}) ? Player(103) : nullptr;
    if (!inventory)
        return false;
    uint32_t bagId = 0;
    // Slot -1 and slot ITEM_BAG_SLOTS skip the lookup and go out as bag id 0. For other slots a
    // missing bag ends the request quietly.
    if (bagSlot != -1 && bagSlot != static_cast<int32_t>(ITEM_BAG_SLOTS)) {
        const ItemClient::CBag* bag = PlayerBag(inventory, bagSlot);
        if (!bag)
            return false;
        bagId = bag->id;
    }
    Send({103, item, page, bagId, slot});
    return true;
}

void ItemCliDestroyItem(uint32_t item) {
    if (!Items(105, {item}))
        return;
    Send({105, item});
}

void ItemCliDyeItem(uint32_t item, uint32_t count, const uint32_t* dyeItems) {
    ASSERTMSG(count >= 1, "dyeItemCount");
    ASSERTMSG(count <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    if (!Items(106, {item}))
        return;
    // Every dye is looked up before anything is sent, so one missing dye drops the whole mix.
    for (uint32_t i = 0; i < count; ++i) {
        if (!Items(106, {dyeItems[i]}))
            return;
    }
    // The caller's own array is passed by address, so it must stay unchanged while the message is
    // handled.
    Send({106, item, count, P(dyeItems)});
}

void ItemCliOpenBag(uint32_t bagItem, uint32_t value) {
    const ItemClient::CItem* item = Item(107, bagItem);
    if (!item)
        return;
    // A bag item with carriedBag set is already open; request 125 makes the opposite test.
    if (item->type != ITEM_TYPE_BAG || item->carriedBag) {
        Refuse(107, "not a closed bag", bagItem);
        return;
    }
    // The value goes out one higher: 0 is sent as 1 and 4 as 5.
    Send({107, bagItem, value + 1});
}

void ItemCliApplyItem(uint32_t source, uint32_t target) {
    if (!Items(108, {source, target}))
        return;
    Send({108, source, target});
}

void ItemCliUseTome(uint32_t item, uint32_t skill) {
    if (!Items(109, {item}))
        return;
    Send({109, item, skill});
}

void ItemCliRequest112(uint32_t item) {
    if (!Items(112, {item}))
        return;
    Send({112, item});
}

bool ItemCliMoveItem(uint32_t itemId, int32_t bagSlot, uint32_t slot) {
    const ItemClient::CItem* item = Item(114, itemId);
    ItemClient::CInventory* inventory = item ? Player(114) : nullptr;
    if (!inventory)
        return false;
    const ItemClient::CBag* bag = MoveTarget(inventory, bagSlot);
    // Moving an item onto the place it already holds is turned down here without a log line or a
    // message.
    if (!bag || (item->holdingBag == bag && item->slot == slot))
        return false;
    Send({114, itemId, bag->id, slot});
    return true;
}

bool ItemCliOpenSpecialBag(uint32_t bagSlot) {
    // The slot is tested before any lookup, so a wrong slot returns false without a log line.
    if (bagSlot != 6)
        return false;
    ItemClient::CInventory* inventory = Player(115);
    const ItemClient::CBag* bag = inventory ? PlayerBag(inventory, 6) : nullptr;
    if (!bag)
        return false;
    Send({115, bag->id});
    return true;
}

bool ItemCliBagSetValue(int32_t bagSlot, int32_t value) {
    ASSERTMSG(bagSlot >= 0 && value >= 0, "bagSlot >= 0 && value >= 0");
    ItemClient::CInventory* inventory = Player(116);
    // PlayerBag serves only as the test that the slot is in range and carries a bag; the message
    // names the slot and not the bag's id.
    if (!inventory || !PlayerBag(inventory, bagSlot))
        return false;
    Send({116, static_cast<uint32_t>(bagSlot), static_cast<uint32_t>(value)});
    return true;
}

bool ItemCliSplitStack(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot) {
    const ItemClient::CItem* item = Item(117, itemId);
    ItemClient::CInventory* inventory = item ? Player(117) : nullptr;
    // From a stack of 10, a split of 10 passes and one of 11 returns false.
    if (!inventory || item->quantity < quantity)
        return false;
    const ItemClient::CBag* bag = MoveTarget(inventory, bagSlot);
    // The target has to be a place other than the item's own, as in ItemCliMoveItem.
    if (!bag || (item->holdingBag == bag && item->slot == slot))
        return false;
    Send({117, itemId, quantity, bag->id, slot});
    return true;
}

void ItemCliSalvage(uint32_t inventory, uint32_t source, uint32_t target) {
    // Id 0 is a caller's error and asserts, while an id that no longer exists is an ordinary
    // refusal just below.
    ASSERTMSG(inventory && source && target, "inventory && source && target");
    if (!Inventory(119, inventory) || !Items(119, {source, target}))
        return;
    Send({119, inventory, source, target});
}

void ItemCliRequest120() {
    Send({120});
}
void ItemCliRequest121() {
    Send({121});
}
void ItemCliRequest122() {
    Send({122});
}
void ItemCliRequest123(uint32_t value) {
    Send({123, value});
}

void ItemCliMoveGold(uint32_t goldCarried, uint32_t goldStorage) {
    Send({124, goldCarried, goldStorage});
}

void ItemCliPlaceBag(uint32_t bagItem, uint32_t bagSlot, uint32_t slot) {
    const ItemClient::CItem* item = Item(125, bagItem);
    if (!item)
        return;
    // Only an item whose bag is already carried can be placed; a closed one goes through
    // ItemCliOpenBag.
    if (item->type != ITEM_TYPE_BAG || !item->carriedBag) {
        Refuse(125, "not an open bag", bagItem);
        return;
    }
    ItemClient::CInventory* inventory = Player(125);
    if (!inventory)
        return;
    const ItemClient::CBag* bag = PlayerBag(inventory, static_cast<int32_t>(bagSlot));
    // An empty or unknown bag slot is not refused: it is sent as bag id 0. The slot goes out one
    // higher, so slot 0 is sent as 1.
    Send({125, bagItem, bag ? bag->id : 0, slot + 1});
}

void ItemCliUseItem(uint32_t item) {
    ASSERTMSG(item, "item");
    if (!Items(126, {item}))
        return;
    Send({126, item});
}

void ItemCliUpgrade(uint32_t value, uint32_t upgradeItem) {
    ASSERTMSG(upgradeItem, "upgradeItem");
    if (!Items(127, {upgradeItem}))
        return;
    Send({127, value, upgradeItem});
}

void ItemCliEquipFor(uint32_t inventory, uint32_t target) {
    ASSERTMSG(inventory, "inventory");
    ASSERTMSG(target, "target");
    if (!Inventory(128, inventory) || !Items(128, {target}))
        return;
    Send({128, inventory, target});
}

void ItemCliRequest129() {
    Send({129});
}
void ItemCliRequest130() {
    Send({130});
}

void ItemCliSetCreateDye(uint32_t equipSlot, uint32_t color) {
    ASSERTMSG(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    Send({132, equipSlot, color});
}

void ItemCliRequestEquipSpec(uint32_t owner) {
    ItemClient::CInventory* inventory = ItCliInventoryFind(owner);
    if (!inventory) {
        Refuse(133, "no inventory", owner);
        return;
    }
    // The inventory keeps one spec, made on the first request and reused by later ones.
    if (!inventory->spec)
        inventory->spec = new ItemClient::CEquipSpec();
    // Cleared before the send, so that a ready mark set while the message is being handled is not
    // wiped afterwards.
    inventory->spec->ready = false;
    Send({133, owner});
}

void ItemCliPvpItemCreate(uint32_t inventory, uint32_t itemIndex, uint32_t unlockCount, const uint32_t* unlockIds,
                          uint32_t dye, uint32_t equipSlot, uint32_t flag) {
    if (!Inventory(134, inventory))
        return;
    // The count is checked before the loop below writes into the fixed array.
    ASSERTMSG(unlockCount <= ITEM_UPGRADE_SLOTS, "unlockCount <= ITEM_UPGRADE_SLOTS");
    ASSERTMSG(itemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    // Here equipSlot may equal ITEM_EQUIP_SLOTS, unlike in ItemCliSetCreateDye, where it must be
    // below.
    ASSERTMSG(equipSlot <= ITEM_EQUIP_SLOTS, "equipSlot <= ITEM_EQUIP_SLOTS");
    // The list travels as 16-bit ids.
    uint16_t ids[ITEM_UPGRADE_SLOTS_MAX] = {};
    for (uint32_t i = 0; i < unlockCount; ++i) {
        // Each id is checked before it is narrowed to 16 bits, and before anything is sent.
        ASSERTMSG(unlockIds[i] < ITEM_PVP_UNLOCK_COUNT, "unlockId < ITEM_PVP_UNLOCK_COUNT");
        ids[i] = static_cast<uint16_t>(unlockIds[i]);
    }
    // The ids array is local, so the hook must read it before Send returns. Entries past
    // unlockCount are zero.
    Send({134, inventory, itemIndex, unlockCount, P(ids), dye, equipSlot, flag});
}
