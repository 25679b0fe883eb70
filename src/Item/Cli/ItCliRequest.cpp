// The item requests: each checks its arguments and sends one message; the server answers
// with the item messages.
#include <initializer_list>

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliContext.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

void Send(std::initializer_list<uintptr_t> words) {
    if (const ItCliOps* ops = ItCliGetOps(); ops->send)
        ops->send(words.begin(), static_cast<uint32_t>(words.size()));
}

uintptr_t P(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

CItem* Item(uint32_t itemId) {
    CItem* item = ItCliItemFind(itemId);
    ASSERTMSG(item, "item");
    return item;
}

CInventory* Player() {
    CInventory* inventory = ItCliInventoryGetPlayer();
    ASSERTMSG(inventory, "inventory");
    return inventory;
}

// The bag in a bag slot of the player's inventory, or null (slot -1 or past the slots).
CBag* PlayerBag(int32_t bagSlot) {
    CInventory* inventory = Player();
    return bagSlot >= 0 && static_cast<uint32_t>(bagSlot) < ITEM_BAG_SLOTS ? inventory->bags[bagSlot] : nullptr;
}

// The bag a move goes to: slot -1 is the first carried bag with room.
CBag* MoveTarget(int32_t bagSlot) {
    if (bagSlot == -1) {
        const uint32_t room = ItCliInventoryFindRoom(Player());
        return room < ITEM_BAG_SLOTS ? Player()->bags[room] : nullptr;
    }
    return PlayerBag(bagSlot);
}

}  // namespace

void ItemCliBookRead(uint32_t item) {
    Item(item);
    Send({101, item});
}

void ItemCliBookApply(uint32_t source, uint32_t target, uint32_t value) {
    Item(source);
    Item(target);
    Send({102, source, target, value});
}

bool ItemCliMoveItemToPage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t slot) {
    Item(item);
    ASSERTMSG(page < ITEM_BOOK_PAGE_COUNT, "page < 18");
    Player();
    uint32_t bagId = 0;
    if (bagSlot != -1 && bagSlot != static_cast<int32_t>(ITEM_BAG_SLOTS)) {
        const CBag* bag = PlayerBag(bagSlot);
        if (!bag)
            return false;
        bagId = bag->id;
    }
    Send({103, item, page, bagId, slot});
    return true;
}

void ItemCliDestroyItem(uint32_t item) {
    Item(item);
    Send({105, item});
}

void ItemCliDyeItem(uint32_t item, uint32_t count, const uint32_t* dyeItems) {
    Item(item);
    ASSERTMSG(count >= 1, "dyeItemCount");
    ASSERTMSG(count <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    for (uint32_t i = 0; i < count; ++i)
        Item(dyeItems[i]);
    Send({106, item, count, P(dyeItems)});
}

void ItemCliOpenBag(uint32_t bagItem, uint32_t value) {
    const CItem* item = Item(bagItem);
    ASSERTMSG(item->type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERTMSG(!item->carriedBag, "!item->GetBag()");
    Send({107, bagItem, value + 1});
}

void ItemCliApplyItem(uint32_t source, uint32_t target) {
    Item(source);
    Item(target);
    Send({108, source, target});
}

void ItemCliUseTome(uint32_t item, uint32_t skill) {
    Item(item);
    Send({109, item, skill});
}

void ItemCliUseItem(uint32_t item) {
    Item(item);
    Send({112, item});
}

bool ItemCliMoveItem(uint32_t itemId, int32_t bagSlot, uint32_t slot) {
    const CItem* item = Item(itemId);
    const CBag* bag = MoveTarget(bagSlot);
    if (!bag || (item->holdingBag == bag && item->slot == slot))
        return false;
    Send({114, itemId, bag->id, slot});
    return true;
}

bool ItemCliOpenSpecialBag(uint32_t bagSlot) {
    if (bagSlot != 6)
        return false;
    const CBag* bag = PlayerBag(6);
    if (!bag)
        return false;
    Send({115, bag->id});
    return true;
}

bool ItemCliBagSetValue(int32_t bagSlot, int32_t value) {
    ASSERTMSG(bagSlot >= 0 && value >= 0, "bagSlot >= 0 && value >= 0");
    if (!PlayerBag(bagSlot))
        return false;
    Send({116, static_cast<uint32_t>(bagSlot), static_cast<uint32_t>(value)});
    return true;
}

bool ItemCliSplitStack(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot) {
    const CItem* item = Item(itemId);
    if (item->quantity < quantity)
        return false;
    const CBag* bag = MoveTarget(bagSlot);
    if (!bag || (item->holdingBag == bag && item->slot == slot))
        return false;
    Send({117, itemId, quantity, bag->id, slot});
    return true;
}

void ItemCliSalvage(uint32_t inventory, uint32_t source, uint32_t target) {
    ASSERTMSG(inventory && source && target, "inventory && source && target");
    ASSERTMSG(ItCliInventoryFind(inventory), "inventory");
    Item(source);
    Item(target);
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
    const CItem* item = Item(bagItem);
    ASSERTMSG(item->type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERTMSG(item->carriedBag, "item->GetBag()");
    const CBag* bag = PlayerBag(static_cast<int32_t>(bagSlot));
    Send({125, bagItem, bag ? bag->id : 0, slot + 1});
}

void ItemCliIdentify(uint32_t item) {
    ASSERTMSG(item, "item");
    Item(item);
    Send({126, item});
}

void ItemCliUpgrade(uint32_t value, uint32_t upgradeItem) {
    ASSERTMSG(upgradeItem, "upgradeItem");
    Item(upgradeItem);
    Send({127, value, upgradeItem});
}

void ItemCliEquipFor(uint32_t inventory, uint32_t target) {
    ASSERTMSG(inventory && ItCliInventoryFind(inventory), "inventory");
    ASSERTMSG(target, "target");
    Item(target);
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
    CInventory* inventory = ItCliInventoryFind(owner);
    ASSERTMSG(inventory, "inventory");
    if (!inventory->spec)
        inventory->spec = new ItemClient::CEquipSpec();
    inventory->spec->ready = false;
    Send({133, owner});
}

void ItemCliPvpItemCreate(uint32_t inventory, uint32_t itemIndex, uint32_t unlockCount, const uint32_t* unlockIds,
                          uint32_t dye, uint32_t equipSlot, uint32_t flag) {
    ASSERTMSG(ItCliInventoryFind(inventory), "inventory");
    ASSERTMSG(unlockCount <= ITEM_UPGRADE_SLOTS, "unlockCount <= ITEM_UPGRADE_SLOTS");
    ASSERTMSG(itemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    ASSERTMSG(equipSlot <= ITEM_EQUIP_SLOTS, "equipSlot <= ITEM_EQUIP_SLOTS");
    // The list travels as 16-bit ids.
    uint16_t ids[ITEM_UPGRADE_SLOTS_MAX] = {};
    for (uint32_t i = 0; i < unlockCount; ++i) {
        ASSERTMSG(unlockIds[i] < ITEM_PVP_UNLOCK_COUNT, "unlockId < ITEM_PVP_UNLOCK_COUNT");
        ids[i] = static_cast<uint16_t>(unlockIds[i]);
    }
    Send({134, inventory, itemIndex, unlockCount, P(ids), dye, equipSlot, flag});
}
