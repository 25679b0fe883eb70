/*
 * Keeps the client's records of items, bags and inventories and announces changes to the interface
 * through a replaceable table of operations. One ItCliContext owns the records; they refer to each
 * other by plain pointers, so a change has to update both ends. An inventory comes first, then its
 * bags, and items are then put, taken, moved or swapped between bag slots. Putting and taking
 * change the records before they broadcast, and for the two hand slots they also bring the active
 * weapon set up to date. Bag records are reused through a free list, while item records live until
 * they are deleted by id or by a reset.
 */
#include "Item/Cli/ItCliItem.h"

#include <algorithm>

#include "AgentView/AvApi.h"
#include "AgentView/AvItem.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Char/Composite/CpsApi.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItemName.h"
#include "Item/Cli/ItCliContext.h"
#include "Item/Cli/ItCliFile.h"
#include "Item/Cli/ItemTimer.h"
#include "Mission/Cli/CliModule.h"
#include "Net/Msg/MsgConn.h"

namespace {

void OpBroadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}

void OpSend(const uintptr_t* words, uint32_t count) {
    if (MsgConnection* conn = AgentGetConnection())
        MsgConnSendWords(conn, words, count);
}

// Items on the ground are shown by the agent views' item views, which also take the
// server's target and assignment state; the composite models hear of every item change
// and name a composite item's part files.
const ItCliOps kDefaultOps = {
    .broadcast = OpBroadcast,
    .buildTexts = ItCliItemBuildTexts,
    .viewRefresh = AvItemRebuild,
    .viewCreate = AvCreateItemView,
    .viewRemove = AvItemRemove,
    .viewSetState = AvItemSetState,
    .viewSetOwner = AvItemSetOwner,
    .agentSetTarget = AvAgentSetTarget,
    .compositeChanged = CpsItemChanged,
    .compositeFiles = CpsGetManifestFiles,
    .getBook = ConstItemGetBook,
    .requestFiles = DownloadRequestFiles,
    .whenIdle = DownloadWhenIdle,
    .forgetIdle = DownloadForgetCallback,
    .send = OpSend,
};
// Holds a pointer and not a copy, so a table given to ItCliSetOps must stay alive while it is set.
// The broadcast entry is called without a null check and must be filled; buildTexts, viewRefresh,
// compositeChanged and getBook may be null.
const ItCliOps* s_ops = &kDefaultOps;

ItCliContext* Ctx() {
    return ItCliContextGet();
}

void Send(uint32_t msgId, uint32_t owner, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    UiMsgInventory msg{owner, {a, b, c}};
    s_ops->broadcast(msgId, &msg);
}

uint32_t IdOf(const ItemClient::CItem* item) {
    return item ? item->id : 0;
}

// Relies on the enum keeping these bag types in one run from carried to special 5. ItCliItemPut
// and ItCliItemTake send nothing for a bag that is neither in this range nor the equipped one.
bool IsBasic(uint32_t type) {
    return type >= ITEM_BAG_CARRIED && type <= ITEM_BAG_SPECIAL_5;
}

// Takes the item off its bag's slot without any broadcast.
void Unplace(ItemClient::CItem* item) {
    // The count drops only when the slot really lists this item. Lowering it for a stale placement
    // would throw off occupied, which ItCliInventoryFindRoom compares with the bag's size.
    if (ItemClient::CBag* bag = item->holdingBag; bag && item->slot < bag->items.size() && bag->items[item->slot] == item) {
        bag->items[item->slot] = nullptr;
        --bag->occupied;
    }
    item->internalFlags &= static_cast<uint8_t>(~ITEM_FLAG_INTERNAL_INVENTORY);
    item->holdingBag = nullptr;
    item->slot = 0;
}

// Detaches a bag from its inventory's place, quietly.
void DetachBag(ItemClient::CBag* bag) {
    ItemClient::CInventory* inventory = bag->inventory;
    if (!inventory)
        return;
    // If neither place holds the bag it is not attached, and the return keeps storageCount from
    // dropping for it. The bag's own inventory pointer is left set, for the caller to clear.
    if (inventory->equipped == bag)
        inventory->equipped = nullptr;
    else if (bag->slot < ITEM_BAG_SLOTS && inventory->bags[bag->slot] == bag)
        inventory->bags[bag->slot] = nullptr;
    else
        return;
    if (bag->type == ITEM_BAG_STORAGE)
        --inventory->storageCount;
}

// A bag goes back to the free list; its items lose their placement.
void FreeBag(ItCliContext* context, ItemClient::CBag* bag) {
    for (ItemClient::CItem*& item : bag->items) {
        if (item) {
            item->internalFlags &= static_cast<uint8_t>(~ITEM_FLAG_INTERNAL_INVENTORY);
            item->holdingBag = nullptr;
            item->slot = 0;
            item = nullptr;
        }
    }
    DetachBag(bag);
    if (bag->item && bag->item->carriedBag == bag)
        bag->item->carriedBag = nullptr;
    // The free list holds indexes into context->bags, which stay valid because that vector only
    // grows until a reset.
    const uint32_t index = static_cast<uint32_t>(std::find(context->bags.begin(), context->bags.end(), bag) -
                                                 context->bags.begin());
    *bag = ItemClient::CBag{};
    bag->free = true;
    context->freeBags.push_back(index);
}

// Sends the equipped message again for an item that stays where it is, because a change in the
// other hand or in the held item can change whether it shows. An empty slot sends nothing.
void BroadcastVisibility(ItemClient::CInventory* inventory, uint32_t slot) {
    if (!inventory->equipped || slot >= inventory->equipped->items.size())
        return;
    if (ItemClient::CItem* item = inventory->equipped->items[slot])
        Send(UI_MSG_INVENTORY_ITEM_EQUIPPED, inventory->owner, item->id, slot, ItCliItemIsVisible(item));
}

// The active weapon set mirrors equipped slots 0 and 1, so ItCliItemPut and ItCliItemTake call
// this after either one changes. A missing bag or slot counts as an empty hand.
void RefreshActiveSet(ItemClient::CInventory* inventory) {
    ItemClient::CBag* equipped = inventory->equipped;
    ItemClient::CItem* main = equipped && equipped->items.size() > 0 ? equipped->items[0] : nullptr;
    ItemClient::CItem* offHand = equipped && equipped->items.size() > 1 ? equipped->items[1] : nullptr;
    ItCliWeaponSetSet(inventory, inventory->activeSet, main, offHand);
}

void Notify(ItemClient::CItem* item) {
    if (item->agent && s_ops->viewRefresh)
        s_ops->viewRefresh(item->agent);
    UiMsgItemChanged msg{item->id};
    s_ops->broadcast(UI_MSG_ITEM_CHANGED, &msg);
    if (s_ops->compositeChanged)
        s_ops->compositeChanged(item->id);
}

ItemClient::CItem* CreateRecord(const ItCliItemParams& params, bool* existed) {
    ItCliContext* context = Ctx();
    ASSERTMSG(params.id, "itemId");
    // A known id keeps its record and its address, so the bags and weapon sets that point at it
    // stay valid while the contents are replaced.
    ItemClient::CItem*& slot = context->items[params.id];
    *existed = slot != nullptr;
    if (!slot) {
        slot = new ItemClient::CItem();
        slot->id = params.id;
    }
    ItemClient::CItem* item = slot;
    ItemCliAssignEnd(item);
    // Only the placement flag survives. The detail flag goes because the code and texts are
    // cleared below and come back with ItCliItemSetCode.
    item->internalFlags &= ITEM_FLAG_INTERNAL_INVENTORY;
    item->code.clear();
    item->description.clear();
    item->baseName.clear();
    item->name.clear();
    item->fullName.clear();
    item->type = static_cast<uint8_t>(params.type);
    item->modelParam = static_cast<uint8_t>(params.modelParam);
    item->modelParam2 = static_cast<uint16_t>(params.modelParam2);
    item->value = params.value;
    item->flags = params.flags;
    // The top bit is a request and not part of the id: 0x80001234 is stored as 0x1234 and, unless
    // the item is composite, that file is added to the file table at the end of this function.
    item->fileId = params.fileId & 0x7FFFFFFF;
    item->quantity = 1;
    // The parameter counts from 1 so that 0 can mean none: 5 is stored as 4, and 0 is stored as
    // ITEM_FORMULAS.
    if (params.formula) {
        item->formula = static_cast<uint16_t>(params.formula - 1);
        item->formulaCount = static_cast<uint8_t>(params.formulaCount);
    } else {
        item->formula = ITEM_FORMULAS;
        item->formulaCount = 0;
    }
    item->profession = ITEM_PROFESSION_NONE;
    if (!(item->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY)) {
        // A removed bag may still list it: the listing goes with the placement.
        Unplace(item);
        item->setMask = 0;
    }
    if ((params.fileId & 0x80000000) && !(params.flags & ITEM_FLAG_COMPOSITE))
        ItemFileTableAdd(item->id, 1, &item->fileId);
    return item;
}

// A book's page pictures and its cover are files the item needs.
void AddBookFiles(ItemClient::CItem* item) {
    // The index is read from the item's code, so the code must be stored before this runs. A
    // result of ITEM_BOOKS or above means there is no book to fetch files for.
    const uint32_t book = ItemCodeFindArg(ItCliItemGetCode(item), ITEM_MOD_BOOK_INDEX, ITEM_BOOKS);
    if (book >= ITEM_BOOKS || !s_ops->getBook)
        return;
    const ConstItemBookRec* rec = s_ops->getBook(book);
    std::vector<uint32_t> files;
    uint32_t count = 0;
    const ItemPageDef* pages = ConstItemGetBookPages(rec, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (pages[i].fileId)
            files.push_back(pages[i].fileId);
    }
    if (rec->word[ITEM_BOOK_WORD_COVER_FILE])
        files.push_back(rec->word[ITEM_BOOK_WORD_COVER_FILE]);
    if (!files.empty())
        ItemFileTableAdd(item->id, static_cast<uint32_t>(files.size()), files.data());
}

// Every inventory, bag and item goes (ending their assignments), then the file table
// and the market; the book page texts stay.
void ResetContext(ItCliContext* context) {
    // Bags and inventories are deleted directly instead of through FreeBag, so no placement is
    // undone and no inventory message is sent. Assignments are ended while the item records still
    // exist, and the items go after that.
    for (auto& [owner, inventory] : context->inventories) {
        delete inventory->spec;
        delete inventory;
    }
    context->inventories.clear();
    context->player = nullptr;
    for (ItemClient::CBag* bag : context->bags)
        delete bag;
    context->bags.clear();
    context->freeBags.clear();
    ItCliAssignDestroyAll(context);
    for (auto& [id, item] : context->items)
        delete item;
    context->items.clear();
    ItCliFileTableClear(context);
    ItCliMarketClear(context);
}

// Runs while static objects are initialised; the return value only gives s_slotRegistered
// something to hold. From then on the property system creates and destroys the context through
// these functions, and the client module system resets it.
bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_ITEM, ItCliCreate);
    PropRegisterDestroy(PROP_ID_ITEM, ItCliDestroy);
    CliModuleSetReset(CLI_MODULE_ITEM, ItCliReset);
    return true;
}

[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

}  // namespace

const ItCliOps* ItCliGetOps() {
    return s_ops;
}

void ItCliSetOps(const ItCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

ItCliContext* ItCliContextGet() {
    auto* context = static_cast<ItCliContext*>(PropGet(PROP_ID_ITEM));
    ASSERTMSG(context, "s_context");
    return context;
}

void* ItCliCreate() {
    auto* context = new ItCliContext();
    // Registered here, so that no item agent can arrive before its factory.
    AgentRegisterDef(KS_AGENTDEF_ITEM, ItCliAgentFactory);
    ItCliAgentConnectViews(true);
    return context;
}

void ItCliDestroy(void* value) {
    auto* context = static_cast<ItCliContext*>(value);
    if (!context)
        return;
    ItCliAgentConnectViews(false);
    ResetContext(context);
    delete context;
}

// Empties the context but keeps it, along with the agent registration and the view connection made
// in ItCliCreate.
void ItCliReset() {
    ResetContext(Ctx());
}

// ---- Items -----------------------------------------------------------------------------

ItemClient::CItem* ItCliItemCreate(const ItCliItemParams& params) {
    // Only an item that was already known is announced. Its code and texts are empty at that point
    // and stay so until ItCliItemSetCode fills them.
    bool existed = false;
    ItemClient::CItem* item = CreateRecord(params, &existed);
    if (existed)
        Notify(item);
    return item;
}

void ItCliItemSetCode(ItemClient::CItem* item, uint32_t definitionId, uint32_t quantity, const uint32_t* words, uint32_t count,
                      const char16_t* baseName) {
    ASSERTMSG(count <= ITEM_CODE_MAX_WORDS, "count <= ITEM_CODE_MAX_WORDS");
    // The terminator is appended below, so the words must come without one: 3 words are stored as
    // 4. With a count of 0 the code is the terminator alone.
    ASSERTMSG(!count || words[count - 1] != ITEM_CODE_TERMINATOR, "code[count - 1] != ITEM_CODE_TERMINATOR");
    item->definitionId = definitionId;
    item->quantity = static_cast<uint16_t>(quantity);
    item->code.assign(words, words + count);
    item->code.push_back(ITEM_CODE_TERMINATOR);
    item->baseName = baseName ? baseName : u"";
    if (s_ops->buildTexts)
        s_ops->buildTexts(item);
    item->internalFlags |= ITEM_FLAG_INTERNAL_DETAIL_HIGH;
    if (item->type == ITEM_TYPE_BOOK)
        AddBookFiles(item);
}

void ItCliItemBuildTexts(ItemClient::CItem* item) {
    ItemNameBuild(item->baseName.c_str(), item->quantity, item->type, 0, ITEM_NAME_ALL, item->flags, item->value,
                  item->secondPrice, static_cast<uint32_t>(item->code.size()), item->code.data(), &item->name,
                  &item->fullName, &item->description);
}

ItemClient::CItem* ItCliItemCreateFull(const ItCliItemParams& params, uint32_t definitionId, uint32_t quantity,
                           const uint32_t* words, uint32_t count, const char16_t* baseName) {
    bool existed = false;
    ItemClient::CItem* item = CreateRecord(params, &existed);
    ItCliItemSetCode(item, definitionId, quantity, words, count, baseName);
    // Announced only after the code is set, so that receivers read the new texts and not the
    // cleared ones.
    if (existed)
        Notify(item);
    return item;
}

// Sends no inventory message for the lost placement. A caller that wants the interface to hear of
// it has to use ItCliItemTake first.
void ItCliItemDelete(uint32_t itemId) {
    ItCliContext* context = Ctx();
    auto it = context->items.find(itemId);
    if (it == context->items.end())
        return;
    ItemClient::CItem* item = it->second;
    ItemCliAssignEnd(item);
    // Nothing may keep pointing at the record: its bag slot, the bag it carries, the
    // weapon sets and the held item let it go.
    Unplace(item);
    if (item->carriedBag && item->carriedBag->item == item)
        item->carriedBag->item = nullptr;
    for (auto& [owner, inventory] : context->inventories) {
        if (inventory->held == item)
            inventory->held = nullptr;
        for (auto& pair : inventory->sets) {
            for (ItemClient::CItem*& p : pair) {
                if (p == item)
                    p = nullptr;
            }
        }
    }
    delete item;
    context->items.erase(it);
}

ItemClient::CItem* ItCliItemFind(uint32_t itemId) {
    ItCliContext* context = Ctx();
    auto it = context->items.find(itemId);
    return it == context->items.end() ? nullptr : it->second;
}

// Points into the item's own storage, with the terminator included in the count, so the result is
// good only until the code changes or the item is deleted.
ItemCode ItCliItemGetCode(const ItemClient::CItem* item) {
    return {item->code.data(), static_cast<uint32_t>(item->code.size())};
}

uint32_t ItCliItemCount() {
    return static_cast<uint32_t>(Ctx()->items.size());
}

// ---- Inventories and bags ----------------------------------------------------------------

ItemClient::CInventory* ItCliInventoryCreate(uint32_t owner, bool other) {
    ItCliContext* context = Ctx();
    ASSERTMSG(!context->inventories.count(owner), "!inventory");
    auto* inventory = new ItemClient::CInventory();
    inventory->owner = owner;
    // Only an inventory that is not other keeps weapon sets and becomes the player's. Creating a
    // second such inventory moves the player pointer to it.
    inventory->noSets = other;
    context->inventories[owner] = inventory;
    if (!other)
        context->player = inventory;
    return inventory;
}

ItemClient::CInventory* ItCliInventoryFind(uint32_t owner) {
    ItCliContext* context = Ctx();
    auto it = context->inventories.find(owner);
    return it == context->inventories.end() ? nullptr : it->second;
}

ItemClient::CInventory* ItCliInventoryGetPlayer() {
    return Ctx()->player;
}

void ItCliInventoryDestroy(uint32_t owner) {
    ItCliContext* context = Ctx();
    auto it = context->inventories.find(owner);
    if (it == context->inventories.end())
        return;
    ItemClient::CInventory* inventory = it->second;
    // FreeBag writes null into the entry being visited and reaches the inventory through the bag,
    // so this has to finish before the inventory is deleted. The items themselves stay in the
    // context, without a placement.
    for (ItemClient::CBag* bag : inventory->bags) {
        if (bag)
            FreeBag(context, bag);
    }
    // The equipped items leave with the inventory too: none may keep pointing at it.
    if (inventory->equipped)
        FreeBag(context, inventory->equipped);
    delete inventory->spec;
    if (context->player == inventory)
        context->player = nullptr;
    delete inventory;
    context->inventories.erase(it);
}

// A bag that went through ItCliBagRemove is still found by its id, since its record is not freed
// there. Records on the free list are skipped.
ItemClient::CBag* ItCliBagFind(uint32_t bagId) {
    for (ItemClient::CBag* bag : Ctx()->bags) {
        if (!bag->free && bag->id == bagId)
            return bag;
    }
    return nullptr;
}

// ITEM_BAG_SLOTS as a result means the bag has no place in the bags array. Carried and storage
// bags keep the slot asked for when it is in range, while the two special types have the fixed
// places 5 and 6 whatever slot is given.
uint32_t ItCliBagSlotOfType(uint32_t type, uint32_t slot) {
    switch (type) {
        case ITEM_BAG_CARRIED: return slot <= ITEM_BAG_SLOT_BASIC_LAST ? slot : ITEM_BAG_SLOTS;
        case ITEM_BAG_SPECIAL_5: return 5;
        case ITEM_BAG_SPECIAL_3: return 6;
        case ITEM_BAG_STORAGE: return slot < ITEM_BAG_SLOTS ? slot : ITEM_BAG_SLOTS;
        default: return ITEM_BAG_SLOTS;
    }
}

ItemClient::CBag* ItCliBagAdd(ItemClient::CInventory* inventory, uint32_t type, uint32_t slot, uint32_t bagId, uint32_t slotCount,
                  ItemClient::CItem* bagItem) {
    ItCliContext* context = Ctx();
    // Freeing the old bag of this id also clears its place, so adding the same bag again passes
    // the asserts below. Its record lands at the end of the free list and is the one taken next,
    // so a pointer kept to the old bag now sees the new one.
    if (ItemClient::CBag* old = ItCliBagFind(bagId))
        FreeBag(context, old);
    ItemClient::CBag* bag;
    if (!context->freeBags.empty()) {
        bag = context->bags[context->freeBags.back()];
        context->freeBags.pop_back();
    } else {
        bag = new ItemClient::CBag();
        context->bags.push_back(bag);
    }
    *bag = ItemClient::CBag{};
    bag->type = type;
    bag->slot = ItCliBagSlotOfType(type, slot);
    bag->id = bagId;
    bag->item = bagItem;
    bag->items.assign(slotCount, nullptr);
    if (bagItem) {
        bagItem->carriedBag = bag;
        bagItem->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    // A bag whose type or slot gives it no place still gets a record, but no inventory. It can be
    // found by id and filled, and ItCliItemPut then sends nothing for it.
    if (type == ITEM_BAG_EQUIPPED) {
        ASSERTMSG(!inventory->equipped, "!inventory->equipped");
        inventory->equipped = bag;
        bag->inventory = inventory;
    } else if (bag->slot < ITEM_BAG_SLOTS) {
        ASSERTMSG(!inventory->bags[bag->slot], "!inventory->bags[slot]");
        inventory->bags[bag->slot] = bag;
        bag->inventory = inventory;
        if (type == ITEM_BAG_STORAGE)
            ++inventory->storageCount;
    }
    if (type == ITEM_BAG_CARRIED && bag->inventory)
        Send(UI_MSG_INVENTORY_BAG_ADDED, inventory->owner, bag->slot, IdOf(bagItem));
    return bag;
}

// Within the equipped bag only the two hands can be hidden. With a two-handed item in slot 0 and
// nothing held, slot 0 shows and slot 1 does not; once something is held, neither shows. Without
// the inventory flag an item is not visible, even while a removed bag still lists it.
bool ItCliItemIsVisible(const ItemClient::CItem* item) {
    if (!(item->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY) || !item->holdingBag)
        return false;
    const ItemClient::CBag* bag = item->holdingBag;
    const ItemClient::CInventory* inventory = bag->inventory;
    if (!inventory || bag != inventory->equipped)
        return true;
    if (item->slot == 0)
        return !inventory->held;
    if (item->slot == 1) {
        const ItemClient::CItem* main = bag->items.size() > 0 ? bag->items[0] : nullptr;
        return !inventory->held && !(main && (main->flags & ITEM_FLAG_TWO_HANDED));
    }
    return true;
}

void ItCliItemPut(ItemClient::CBag* bag, ItemClient::CItem* item, uint32_t slot) {
    ASSERTMSG(slot < bag->items.size() && !bag->items[slot], "!bag->items[slot]");
    // The placement is complete before anything is sent, because ItCliItemIsVisible works from the
    // flag, the bag and the slot.
    bag->items[slot] = item;
    ++bag->occupied;
    item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->holdingBag = bag;
    item->slot = static_cast<uint8_t>(slot);
    ItemClient::CInventory* inventory = bag->inventory;
    if (!inventory)
        return;
    if (bag == inventory->equipped) {
        Send(UI_MSG_INVENTORY_ITEM_EQUIPPED, inventory->owner, item->id, slot, ItCliItemIsVisible(item));
        // Slots 0 and 1 are the hands, and 1 - slot is the other one. A two-handed item put in
        // slot 0 hides slot 1, so the item there is sent again with visibility 0.
        if (slot <= 1) {
            BroadcastVisibility(inventory, 1 - slot);
            RefreshActiveSet(inventory);
        }
    } else if (IsBasic(bag->type)) {
        Send(UI_MSG_INVENTORY_ITEM_ADDED, inventory->owner, item->id, bag->slot, slot);
    }
}

void ItCliItemTake(ItemClient::CItem* item) {
    ItemClient::CBag* bag = item->holdingBag;
    ASSERTMSG(bag && item->slot < bag->items.size() && bag->items[item->slot] == item,
              "bag->items[item->slot] == item");
    // Saved first, since Unplace sets the item's slot to 0 and the messages need the old one.
    const uint32_t slot = item->slot;
    Unplace(item);
    ItemClient::CInventory* inventory = bag->inventory;
    if (!inventory)
        return;
    if (bag == inventory->equipped) {
        Send(UI_MSG_INVENTORY_ITEM_UNEQUIPPED, inventory->owner, item->id, slot);
        // The item is already out of the bag here, so an off-hand item that a two-handed one was
        // hiding is sent as visible again, unless something is held.
        if (slot <= 1)
            BroadcastVisibility(inventory, 1 - slot);
        Send(UI_MSG_INVENTORY_ITEM_REMOVED, inventory->owner, item->id, bag->slot, slot);
        if (slot <= 1)
            RefreshActiveSet(inventory);
    } else if (IsBasic(bag->type)) {
        Send(UI_MSG_INVENTORY_ITEM_REMOVED, inventory->owner, item->id, bag->slot, slot);
    }
}

void ItCliItemTakeAndLeaveSets(ItemClient::CItem* item) {
    ItCliItemTake(item);
    if (item->setMask)
        ItCliItemLeaveSets(item);
}

void ItCliItemMove(ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot) {
    if (item->holdingBag)
        ItCliItemTake(item);
    ItCliItemPut(bag, item, slot);
    // Weapon sets may refer to an item lying in a carried bag, but an item that goes into storage
    // leaves them.
    if (bag->type == ITEM_BAG_STORAGE && item->setMask)
        ItCliItemLeaveSets(item);
}

void ItCliItemSwap(ItemClient::CItem* item1, ItemClient::CItem* item2) {
    ASSERTMSG(item1->holdingBag && item2->holdingBag, "item1->holdingBag && item2->holdingBag");
    // Each test looks at where the other item is going: item2 ends up in item1's bag, so item2
    // leaves its sets when that bag is storage.
    if (item1->holdingBag->type == ITEM_BAG_STORAGE && item2->setMask)
        ItCliItemLeaveSets(item2);
    if (item2->holdingBag->type == ITEM_BAG_STORAGE && item1->setMask)
        ItCliItemLeaveSets(item1);
    ItemClient::CBag* bag1 = item1->holdingBag;
    ItemClient::CBag* bag2 = item2->holdingBag;
    const uint32_t slot1 = item1->slot;
    const uint32_t slot2 = item2->slot;
    // Both slots are emptied before either is filled, because ItCliItemPut asserts that its slot
    // is free.
    ItCliItemTake(item1);
    ItCliItemTake(item2);
    ItCliItemPut(bag2, item1, slot2);
    ItCliItemPut(bag1, item2, slot1);
}

void ItCliBagEquip(ItemClient::CInventory* inventory, ItemClient::CItem* bagItem, uint32_t slot, uint32_t bagId, uint32_t slotCount) {
    if (bagItem->holdingBag)
        ItCliItemTakeAndLeaveSets(bagItem);
    ItCliBagAdd(inventory, ITEM_BAG_CARRIED, slot, bagId, slotCount, bagItem);
}

void ItCliBagUnequip(ItemClient::CItem* bagItem, ItemClient::CBag* target, uint32_t slot) {
    ItemClient::CBag* bag = bagItem->carriedBag;
    ASSERTMSG(bag && bag->slot <= ITEM_BAG_SLOT_BASIC_LAST && bag->inventory &&
                  bag->inventory->bags[bag->slot] == bag,
              "bag->slot <= ITEM_BAG_SLOT_BASIC_LAST");
    ItemClient::CInventory* inventory = bag->inventory;
    // Only the link to the inventory is cut. The items stay in the bag and keep their holdingBag,
    // and while the bag has no inventory, putting or taking items in it sends nothing.
    inventory->bags[bag->slot] = nullptr;
    bag->inventory = nullptr;
    for (uint32_t i = 0; i < bag->items.size(); ++i) {
        if (bag->items[i])
            Send(UI_MSG_INVENTORY_ITEM_REMOVED, inventory->owner, bag->items[i]->id, bag->slot, i);
    }
    Send(UI_MSG_INVENTORY_BAG_REMOVED, inventory->owner, bag->slot);
    bag->item = nullptr;
    bagItem->carriedBag = nullptr;
    ItCliItemPut(target, bagItem, slot);
}

void ItCliBagRemove(ItemClient::CBag* bag) {
    if (bag->item && bag->item->carriedBag == bag)
        bag->item->carriedBag = nullptr;
    bag->item = nullptr;
    // The bag record is not freed and goes on listing its items, so ItCliItemMove can still take
    // them out later, silently because the bag has no inventory by then. Until that happens the
    // cleared flag makes ItCliItemIsVisible false for them.
    for (ItemClient::CItem* item : bag->items) {
        if (!item)
            continue;
        item->internalFlags &= static_cast<uint8_t>(~ITEM_FLAG_INTERNAL_INVENTORY);
        if (item->setMask)
            ItCliItemLeaveSets(item);
    }
    ItemClient::CInventory* inventory = bag->inventory;
    if (!inventory)
        return;
    ASSERTMSG(inventory->equipped == bag || (bag->slot < ITEM_BAG_SLOTS && inventory->bags[bag->slot] == bag),
              "inventory->bags[bag->slot] == bag");
    DetachBag(bag);
    bag->inventory = nullptr;
    if (bag->type == ITEM_BAG_CARRIED) {
        for (uint32_t i = 0; i < bag->items.size(); ++i) {
            if (bag->items[i])
                Send(UI_MSG_INVENTORY_ITEM_REMOVED, inventory->owner, bag->items[i]->id, bag->slot, i);
        }
        Send(UI_MSG_INVENTORY_BAG_REMOVED, inventory->owner, bag->slot);
    }
}

void ItCliBagCompact(ItemClient::CBag* bag) {
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag->items.size(); ++from) {
        if (ItemClient::CItem* item = bag->items[from]) {
            // The read position is never behind the write position, and the old slot is cleared
            // first so that an item that does not move is written back. Slots A, empty, B become
            // A, B, empty, and occupied stays the same.
            bag->items[from] = nullptr;
            bag->items[to] = item;
            item->slot = static_cast<uint8_t>(to);
            ++to;
        }
    }
    if (bag->type == ITEM_BAG_CARRIED && bag->inventory)
        Send(UI_MSG_INVENTORY_BAG_COMPACTED, bag->inventory->owner, bag->slot);
}

void ItCliBagResize(ItemClient::CBag* bag, uint32_t slotCount) {
    // Items in the slots that go lose their placement rather than point past the bag.
    for (uint32_t i = slotCount; i < bag->items.size(); ++i) {
        if (bag->items[i])
            Unplace(bag->items[i]);
    }
    // Shrinks only after the loop, because Unplace needs the item's slot to be inside the bag to
    // clear it and lower occupied.
    bag->items.resize(slotCount, nullptr);
    if (bag->inventory)
        Send(UI_MSG_INVENTORY_BAG_RESIZED, bag->inventory->owner, bag->slot, slotCount);
}

void ItCliBagSwap(ItemClient::CInventory* inventory, uint32_t slot1, uint32_t slot2) {
    ASSERTMSG(slot1 <= ITEM_BAG_SLOT_BASIC_LAST && slot2 <= ITEM_BAG_SLOT_BASIC_LAST && inventory->bags[slot1],
              "inventory->bags[slot1]");
    std::swap(inventory->bags[slot1], inventory->bags[slot2]);
    // The first place may be empty after the swap, but the second cannot be: it received the bag
    // that the assert required.
    if (inventory->bags[slot1])
        inventory->bags[slot1]->slot = slot1;
    inventory->bags[slot2]->slot = slot2;
    Send(UI_MSG_INVENTORY_BAGS_SWAPPED, inventory->owner, slot1, slot2);
}

void ItCliInventorySetHeld(ItemClient::CInventory* inventory, ItemClient::CItem* item) {
    // Stored before the hands are sent, because ItCliItemIsVisible hides both of them while
    // something is held.
    inventory->held = item;
    BroadcastVisibility(inventory, 0);
    BroadcastVisibility(inventory, 1);
    if (item && item->type == 6)
        Send(UI_MSG_INVENTORY_ITEM_EQUIPPED, inventory->owner, item->id, 0, 1);
}

void ItCliWeaponSetSet(ItemClient::CInventory* inventory, uint32_t set, ItemClient::CItem* main, ItemClient::CItem* offHand) {
    if (inventory->noSets)
        return;
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    ItemClient::CItem* const wanted[2] = {main, offHand};
    // Each set has one bit in an item's mask: set 1 has the value 2, so a mask of 3 becomes 1 when
    // the item leaves that set. Positions that keep their item send no mask, but the weapon set
    // message goes out even when nothing changed.
    const uint8_t bit = static_cast<uint8_t>(1u << set);
    for (int position = 0; position < 2; ++position) {
        ItemClient::CItem* old = inventory->sets[set][position];
        ItemClient::CItem* now = wanted[position];
        if (old == now)
            continue;
        if (old) {
            old->setMask &= static_cast<uint8_t>(~bit);
            Send(UI_MSG_INVENTORY_ITEM_SET_MASK, inventory->owner, old->id, old->setMask);
        }
        if (now) {
            now->setMask |= bit;
            Send(UI_MSG_INVENTORY_ITEM_SET_MASK, inventory->owner, now->id, now->setMask);
        }
        inventory->sets[set][position] = now;
    }
    Send(UI_MSG_INVENTORY_WEAPON_SET, inventory->owner, set);
}

void ItCliWeaponSetSetActive(ItemClient::CInventory* inventory, uint32_t set) {
    if (inventory->noSets)
        return;
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    if (set == inventory->activeSet)
        return;
    inventory->activeSet = set;
    Send(UI_MSG_INVENTORY_ACTIVE_SET, inventory->owner, set);
}

// Works on the player's inventory, whichever one the item is in. The item's type decides the hand,
// and in each set whose bit is on, that hand is emptied and the other one kept: a mask of 3 clears
// it in sets 0 and 1. Types for other equipment slots are left alone.
void ItCliItemLeaveSets(ItemClient::CItem* item) {
    ItemClient::CInventory* inventory = Ctx()->player;
    if (!inventory || inventory->noSets)
        return;
    const uint32_t slot = ItemTypeGetEquipSlot(item->type);
    if (slot > 1)
        return;
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(item->setMask >> set & 1))
            continue;
        ItemClient::CItem* main = slot == 0 ? nullptr : inventory->sets[set][0];
        ItemClient::CItem* offHand = slot == 1 ? nullptr : inventory->sets[set][1];
        ItCliWeaponSetSet(inventory, set, main, offHand);
    }
}

void ItCliWeaponSetGet(const ItemClient::CInventory* inventory, uint32_t set, uint32_t* main, uint32_t* offHand) {
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    // A two-handed main item makes the off hand read as 0, although the set may still store an
    // item there.
    const ItemClient::CItem* m = inventory->sets[set][0];
    *main = IdOf(m);
    *offHand = m && (m->flags & ITEM_FLAG_TWO_HANDED) ? 0 : IdOf(inventory->sets[set][1]);
}

void ItCliInventoryAddGold(ItemClient::CInventory* inventory, int32_t amount, bool storage) {
    uint32_t& total = storage ? inventory->goldStorage : inventory->gold;
    // A negative amount works through unsigned wrap-around: 100 with an amount of -30 gives 70.
    // The message carries the new total and not the change.
    total += static_cast<uint32_t>(amount);
    Send(storage ? UI_MSG_INVENTORY_GOLD_STORAGE : UI_MSG_INVENTORY_GOLD, inventory->owner, total);
}

uint32_t ItCliInventoryFindRoom(const ItemClient::CInventory* inventory) {
    for (uint32_t slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
        const ItemClient::CBag* bag = inventory->bags[slot];
        // A bag with no slots counts as full, since its 0 occupied equals its size. When none of
        // these bags has room the result is ITEM_BAG_SLOTS, which is not a valid place.
        if (bag && bag->occupied != bag->items.size())
            return slot;
    }
    return ITEM_BAG_SLOTS;
}
