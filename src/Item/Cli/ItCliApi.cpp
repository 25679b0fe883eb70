// The item getters: what the windows read of items, bags and inventories.
#include "Item/Cli/ItCliApi.h"

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Item/Cli/ItCliContext.h"
#include "Item/Cli/ItCliPvp.h"
#include "Item/Cli/ItemName.h"

namespace {

// Items held in the bag at this slot never count as equippable.
constexpr uint32_t ITEM_BAG_SLOT_SPECIAL_3 = 6;
// An item with this flag is not a plain single item, even at quantity 1.
constexpr uint32_t ITEM_FLAG_STACK_MARK = 0x80;
// Decides which of the two definition getters answers for an item.
constexpr uint32_t ITEM_FLAG_ALT_DEF = 0x40;
constexpr uint32_t ITEM_FLAG_PVP = 0x10000000;
constexpr uint32_t ITEM_FLAG_MARKER = 0x40000000;
constexpr uint32_t TEXT_LINE_BREAK = 2;
constexpr uint32_t TEXT_CUSTOM = 2503;
constexpr uint32_t TEXT_MARKER = 77462;

// Modifier ids the getters read.
enum : uint32_t {
    MOD_ATTRIBUTE = 1,
    MOD_COLOR = 587,
    MOD_DYE = 590,
    MOD_ELEMENT = 592,
    MOD_MODEL = 598,
    MOD_COMPONENT_TARGET = 603,
    MOD_KIND = 606,
    MOD_UPGRADE = 614,
    MOD_PVP_ITEM = 630,
    MOD_REQUIREMENT = 633,
    MOD_BOOK_PAGES = 648,
};

// For getters whose caller must pass a known id. Those that accept an unknown id call
// ItCliItemFind themselves and answer false, 0 or null.
ItemClient::CItem* Item(uint32_t itemId) {
    ItemClient::CItem* item = ItCliItemFind(itemId);
    ASSERTMSG(item, "item");
    return item;
}

// For values that count only once the item's full detail is known. A caller that is not sure asks
// ItemCliHasDetail first, which does not assert.
ItemClient::CItem* Detail(uint32_t itemId) {
    ItemClient::CItem* item = Item(itemId);
    ASSERTMSG(item->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH, "item->IsDetailHigh()");
    return item;
}

// Asserts that the player's inventory exists; getters that may run before it does call
// ItCliInventoryGetPlayer and test for null.
ItemClient::CInventory* Player() {
    ItemClient::CInventory* inventory = ItCliInventoryGetPlayer();
    ASSERTMSG(inventory, "inventory");
    return inventory;
}

ItemCode Code(const ItemClient::CItem* item) {
    return ItCliItemGetCode(item);
}

// Null for a slot out of range as well as for a slot without a bag, so callers need one test. The
// range is checked first, so a bad slot answers null without asking for the inventory.
ItemClient::CBag* PlayerBag(uint32_t bagSlot) {
    return bagSlot < ITEM_BAG_SLOTS ? Player()->bags[bagSlot] : nullptr;
}

// The builder on an item's own numbers.
void Build(const ItemClient::CItem* item, uint32_t flags, uint32_t quantity, uint32_t extra, std::u16string* name,
           std::u16string* fullName, std::u16string* description) {
    // Quantity 0 stands for the item's own quantity. The callers pass null for each text they do
    // not want.
    ItemNameBuild(item->baseName.c_str(), quantity ? quantity : item->quantity, item->type, extra, flags, item->flags,
                  item->value, item->secondPrice, static_cast<uint32_t>(item->code.size()), item->code.data(), name,
                  fullName, description);
}

// The customisation text and the marker, each after a line break, on request.
void AddDescriptionExtras(const ItemClient::CItem* item, uint32_t flags, std::u16string* description) {
    // The text is gathered in a separate buffer and assigned back at the end, so description is
    // both input and output.
    CTextWords words{128};
    if (!description->empty())
        TextAppendCodedInto(&words, description->c_str());
    if ((flags & ITEM_NAME_CUSTOM_TEXT) && !item->customText.empty()) {
        // The break is added only after earlier text, so a description made of the custom text
        // alone does not begin with an empty line.
        if (words.Count())
            TextAppendIdInto(&words, TEXT_LINE_BREAK);
        TextAppendInto(&words, TEXT_CUSTOM, TEXT_PARAM_LIT1, item->customText.c_str(), TEXT_PARAM_END);
    }
    if ((flags & ITEM_NAME_MARKER) && (item->flags & ITEM_FLAG_MARKER)) {
        if (words.Count())
            TextAppendIdInto(&words, TEXT_LINE_BREAK);
        TextAppendIdInto(&words, TEXT_MARKER);
    }
    description->assign(words.Count() ? words.Ptr() : u"");
}

}  // namespace

bool ItemCliValidate(uint32_t item) {
    return ItCliItemFind(item) != nullptr;
}

// The check to make before any getter that goes through Detail; an unknown id answers false.
bool ItemCliHasDetail(uint32_t itemId) {
    const ItemClient::CItem* item = ItCliItemFind(itemId);
    return item && (item->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH);
}

ItemCliData ItemCliGetData(uint32_t itemId) {
    const ItemClient::CItem* item = Item(itemId);
    return {item->fileId, item->type, item->modelParam, item->modelParam2, item->value, item->flags};
}

uint32_t ItemCliGetQuantity(uint32_t item) {
    return Item(item)->quantity;
}

uint32_t ItemCliGetFormula(uint32_t item) {
    return Item(item)->formula;
}

uint32_t ItemCliGetFormulaCount(uint32_t itemId) {
    const ItemClient::CItem* item = Item(itemId);
    // ITEM_FORMULAS is the value for no formula, and the stored count is not reported with it.
    return item->formula == ITEM_FORMULAS ? 0 : item->formulaCount;
}

uint32_t ItemCliGetProfession(uint32_t item) {
    return Detail(item)->profession;
}

uint32_t ItemCliGetSetMask(uint32_t item) {
    return Item(item)->setMask;
}

uint32_t ItemCliGetBagSlotIndex(uint32_t item) {
    return Item(item)->slot;
}

uint32_t ItemCliGetBagSlot(uint32_t itemId) {
    const ItemClient::CItem* item = Item(itemId);
    // ITEM_BAG_SLOTS, one past the last slot, means the item lies in no bag.
    return item->holdingBag ? item->holdingBag->slot : ITEM_BAG_SLOTS;
}

uint32_t ItemCliGetOwnerAgent(uint32_t itemId) {
    const ItemClient::CItem* item = ItCliItemFind(itemId);
    if (!item)
        return 0;
    // An item that serves as a bag may lie in no bag itself; its owner is then found through the
    // bag it carries.
    const ItemClient::CBag* bag = item->holdingBag ? item->holdingBag : item->carriedBag;
    return bag && bag->inventory ? bag->inventory->owner : 0;
}

bool ItemCliIsInInventory(uint32_t itemId) {
    const ItemClient::CItem* item = ItCliItemFind(itemId);
    return item && (item->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY);
}

bool ItemCliIsBag(uint32_t item) {
    // Goes by the attached bag and not by the item's type, so an item of bag type with no bag
    // attached answers false.
    return Item(item)->carriedBag != nullptr;
}

bool ItemCliHasCustomText(uint32_t item) {
    return !Detail(item)->customText.empty();
}

bool ItemCliIsSingleUncustomized(uint32_t itemId) {
    const ItemClient::CItem* item = Item(itemId);
    // Quantity 0 passes as well as 1.
    return item->quantity <= 1 && item->customText.empty() && !(item->flags & ITEM_FLAG_STACK_MARK);
}

bool ItemCliIsEquippable(uint32_t itemId) {
    const ItemClient::CItem* item = Detail(itemId);
    // ITEM_EQUIP_SLOTS from the type lookup means the type has no equip slot. Type 0 is refused
    // separately, whatever the lookup answers for it.
    return ItemTypeGetEquipSlot(item->type) != ITEM_EQUIP_SLOTS && item->type != 0 &&
           !(item->holdingBag && item->holdingBag->slot == ITEM_BAG_SLOT_SPECIAL_3);
}

uint32_t ItemCliGetEquipSlotMask(uint32_t item) {
    return ItemTypeGetEquipSlotMask(Detail(item)->type);
}

uint32_t ItemCliTypeGetEquipSlot(uint32_t type) {
    return ItemTypeGetEquipSlot(type);
}

uint32_t ItemCliGetEquippedSlot(uint32_t itemId) {
    const ItemClient::CItem* item = Item(itemId);
    // The slot index is an equip slot only inside the equipped bag; in another bag the same number
    // is just a position, so ITEM_EQUIP_SLOTS is returned.
    return item->holdingBag && item->holdingBag->type == ITEM_BAG_EQUIPPED ? item->slot : ITEM_EQUIP_SLOTS;
}

uint32_t ItemCliGetDye(uint32_t itemId, uint32_t* components) {
    const ItemClient::CItem* item = Detail(itemId);
    if (components)
        *components = ItemCodeFindArg(Code(item), MOD_DYE, 0);
    return ItemCodeFindArg(Code(item), MOD_DYE, ITEM_COLORS);
}

uint32_t ItemCliGetElement(uint32_t item) {
    // A missing modifier gives ITEM_ELEMENTS, which callers can tell from a real element because
    // it is the count and not an index.
    return ItemCodeFindArg2(Code(Detail(item)), MOD_ELEMENT, ITEM_ELEMENTS);
}

const char16_t* ItemCliGetElementName(uint32_t element) {
    return TextEncodeId(ConstItemGetElement(element)->word[0]);
}

uint32_t ItemCliGetUpgradeKind(uint32_t itemId) {
    // Only a component has a target type. ITEM_TYPES answers both for other items and for a
    // component whose code lacks the target modifier.
    const ItemClient::CItem* item = Detail(itemId);
    return item->type == ITEM_TYPE_COMPONENT ? ItemCodeFindArg2(Code(item), MOD_COMPONENT_TARGET, ITEM_TYPES)
                                             : ITEM_TYPES;
}

uint32_t ItemCliGetColorArg(uint32_t item) {
    return ItemCodeFindArg2(Code(Detail(item)), MOD_COLOR, ITEM_COLORS);
}

uint32_t ItemCliGetModelArg(uint32_t item) {
    // Here 0 is the fallback, so a missing modifier and an argument of 0 look the same to the
    // caller.
    return ItemCodeFindArg(Code(Detail(item)), MOD_MODEL, 0);
}

uint32_t ItemCliGetUpgradeArg(uint32_t item) {
    return ItemCodeFindArg(Code(Detail(item)), MOD_UPGRADE, 0);
}

uint32_t ItemCliGetToolKind(uint32_t item) {
    return ItemCodeFindArg2(Code(Detail(item)), MOD_KIND, ITEM_TOOLS);
}

uint32_t ItemCliGetBookIndex(uint32_t item) {
    // The ITEM_BOOKS fallback fails the range check in ItemCliGetBookPageTexts, so an item without
    // a book index finds no page there.
    return ItemCodeFindArg(Code(Detail(item)), ITEM_MOD_BOOK_INDEX, ITEM_BOOKS);
}

uint32_t ItemCliGetBookPageMask(uint32_t item) {
    return ItemCodeFindArg(Code(Detail(item)), MOD_BOOK_PAGES, 0);
}

// Fills all four texts in every case: a page that is not cached, or a book or page out of range,
// gives empty strings and false, so nothing from an earlier call remains in out.
bool ItemCliGetBookPageTexts(uint32_t item, uint32_t page, std::u16string out[4]) {
    const uint32_t book = ItemCliGetBookIndex(item);
    const ItCliContext* context = ItCliContextGet();
    // Pages of all books share one map under book * ITEM_BOOK_PAGES + page. The page limit keeps
    // the keys apart: with 10 pages to a book, page 13 of book 1 would otherwise hit key 23, which
    // is page 3 of book 2.
    auto it = book < ITEM_BOOKS && page < ITEM_BOOK_PAGES ? context->bookPages.find(book * ITEM_BOOK_PAGES + page)
                                                          : context->bookPages.end();
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = it != context->bookPages.end() ? it->second[i] : std::u16string();
    return it != context->bookPages.end();
}

// Index 0 means none, so an item without the flag, without the modifier, with an index past the
// table or with an empty record all answer 0.
uint32_t ItemCliGetPvpItemIndex(uint32_t itemId) {
    const ItemClient::CItem* item = Detail(itemId);
    if (!(item->flags & ITEM_FLAG_PVP))
        return 0;
    const uint32_t index = ItemCodeFindArg(Code(item), MOD_PVP_ITEM, 0);
    // The index comes from the item's code, so it is checked before it is used to read the table.
    if (index >= ITEM_PVP_ITEM_COUNT)
        return 0;
    return ConstItemPvpGetItem(index)->word[0] ? index : 0;
}

namespace {

// An item with full detail answers exactly one of the two public getters, chosen by its
// ITEM_FLAG_ALT_DEF bit. Without detail, or for an unknown id, both answer false and set *defId to
// 0.
bool DefId(uint32_t itemId, bool alt, uint32_t* defId) {
    const ItemClient::CItem* item = ItCliItemFind(itemId);
    if (item && (item->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH) &&
        ((item->flags & ITEM_FLAG_ALT_DEF) != 0) == alt) {
        *defId = item->definitionId;
        return true;
    }
    *defId = 0;
    return false;
}

}  // namespace

bool ItemCliGetDefId(uint32_t item, uint32_t* defId) {
    return DefId(item, false, defId);
}

bool ItemCliGetAltDefId(uint32_t item, uint32_t* defId) {
    return DefId(item, true, defId);
}

// With both the colour and quantity flags and no quantity override, the cached name is returned
// and the other flags are not looked at. Any other request builds the name anew.
std::u16string ItemCliGetName(uint32_t itemId, uint32_t flags, uint32_t quantity) {
    const ItemClient::CItem* item = Detail(itemId);
    if ((flags & (ITEM_NAME_COLOR | ITEM_NAME_QUANTITY)) == (ITEM_NAME_COLOR | ITEM_NAME_QUANTITY) && !quantity)
        return item->name;
    std::u16string name;
    // ItemNameBuild has separate outputs for the name with quantity and the full name; the flag
    // picks which one fills the result.
    if (flags & ITEM_NAME_QUANTITY)
        Build(item, flags, quantity, 0, &name, nullptr, nullptr);
    else
        Build(item, flags, quantity, 0, nullptr, &name, nullptr);
    return name;
}

// Either output may be null. The cached texts serve only when quantity and extra are 0 and every
// low flag bit except 0x02 is set: 0xFD and 0xFF use them, while 0xF9 lacks 0x04 and builds anew.
void ItemCliBuildText(uint32_t itemId, uint32_t flags, uint32_t quantity, uint32_t extra, std::u16string* name,
                      std::u16string* description) {
    const ItemClient::CItem* item = Detail(itemId);
    // The cached texts were built without a wearer: an owner value builds them afresh.
    if (!quantity && !extra && (flags & 0xFD) == 0xFD) {
        if (name)
            *name = flags & ITEM_NAME_QUANTITY ? item->name : item->fullName;
        if (description)
            *description = item->description;
    } else {
        // At most one of the two name outputs is non-null, by the same quantity flag that picks
        // between the cached names.
        Build(item, flags, quantity, extra, name && (flags & ITEM_NAME_QUANTITY) ? name : nullptr,
              name && !(flags & ITEM_NAME_QUANTITY) ? name : nullptr, description);
    }
    // Applied to cached and built descriptions alike. The cached one was copied to the caller's
    // string first, so the item's own text does not grow with each call.
    if (description)
        AddDescriptionExtras(item, flags, description);
}

std::u16string ItemCliGetDescription(uint32_t itemId, uint32_t extra, uint32_t flags) {
    const ItemClient::CItem* item = Detail(itemId);
    std::u16string description;
    // Bits 0x02, 0x08 and 0x10 do not matter to this test: flags of 0xE5 or 0xFF take the cached
    // description, 0xE4 builds a new one. The mask differs from the one in ItemCliBuildText, which
    // also covers the name.
    if (extra || (flags & 0xE5) != 0xE5)
        Build(item, flags, 0, extra, nullptr, nullptr, &description);
    else
        description = item->description;
    AddDescriptionExtras(item, flags, &description);
    return description;
}

// Names an unlock from its constant record and the caller's modifier code, with no item involved:
// quantity 1, component type, no prices and no extra value.
void ItemCliPvpUnlockBuildName(uint32_t unlock, uint32_t flags, uint32_t count, const uint32_t* code,
                               std::u16string* name, std::u16string* description) {
    const ConstItemPvpUnlockRec* record = ConstItemPvpGetUnlock(unlock);
    // Storage for the encoded base name, so it has to outlive the ItemNameBuild call.
    CTextWords buffer;
    const char16_t* baseName = TextEncodeIdInto(&buffer, record->word[1]);
    // The lowest bit of the record's flags is cleared before they reach the builder: 0x11 goes in
    // as 0x10.
    ItemNameBuild(baseName, 1, ITEM_TYPE_COMPONENT, 0, flags, record->word[5] & ~1u, 0, 0, count, code,
                  name && (flags & ITEM_NAME_QUANTITY) ? name : nullptr,
                  name && !(flags & ITEM_NAME_QUANTITY) ? name : nullptr, description);
}

// Works as the unlock version does, but the item type and the modifier code come from the PvP
// item's own data.
void ItemCliPvpItemBuildName(uint32_t pvpItem, uint32_t flags, std::u16string* name, std::u16string* description) {
    const ItemCode code = ItemCliPvpItemGetCode(pvpItem);
    const ConstItemPvpItemRec* record = ConstItemPvpGetItem(pvpItem);
    CTextWords buffer;
    const char16_t* baseName = TextEncodeIdInto(&buffer, record->word[1]);
    ItemNameBuild(baseName, 1, record->word[2], 0, flags, record->word[7] & ~1u, 0, 0, code.count, code.words,
                  name && (flags & ITEM_NAME_QUANTITY) ? name : nullptr,
                  name && !(flags & ITEM_NAME_QUANTITY) ? name : nullptr, description);
}

// Both items need full detail. The cheap refusals by type, profession and flags come first; the
// component's code then has to name a target class that the base's type belongs to.
bool ItemCliCanApplyComponent(uint32_t baseId, uint32_t componentId) {
    const ItemClient::CItem* base = Detail(baseId);
    const ItemClient::CItem* component = Detail(componentId);
    if (component->type != ITEM_TYPE_COMPONENT)
        return false;
    // A component without a profession fits a base of any profession; otherwise the two must be
    // equal.
    if (component->profession != ITEM_PROFESSION_NONE && component->profession != base->profession)
        return false;
    if (!ItemTypeAcceptsComponent(component->flags, base->type, base->flags, true))
        return false;
    // A component may carry several target words and one match is enough. With no target word it
    // fits nothing.
    for (uint32_t word : component->code) {
        // Words at or above the terminator value are not modifiers, so they are excluded before
        // their id is read.
        if (word < ITEM_CODE_TERMINATOR && ItemCodeId(word) == MOD_COMPONENT_TARGET &&
            ItemTypeMatchesClass(ItemCodeArg2(word), base->type))
            return true;
    }
    return false;
}

// ---- The player's inventory -----------------------------------------------------------------

uint32_t ItemCliGetInventoryAgent() {
    return Player()->owner;
}

bool ItemCliHasPlayerInventory() {
    return ItCliInventoryGetPlayer() != nullptr;
}

uint32_t ItemCliGetGold() {
    return Player()->gold;
}

uint32_t ItemCliGetGoldStorage() {
    return Player()->goldStorage;
}

uint32_t ItemCliGetActiveWeaponSet() {
    const ItemClient::CInventory* inventory = ItCliInventoryGetPlayer();
    // Set 0 is also the answer while there is no inventory, so it does not prove that one exists.
    return inventory ? inventory->activeSet : 0;
}

// Both outputs are set to 0 before the inventory is looked up, so they are defined when the call
// returns false.
bool ItemCliGetWeaponSet(uint32_t set, uint32_t* main, uint32_t* offHand) {
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    const ItemClient::CInventory* inventory = ItCliInventoryGetPlayer();
    *main = *offHand = 0;
    if (!inventory)
        return false;
    ItCliWeaponSetGet(inventory, set, main, offHand);
    return true;
}

uint32_t ItemCliGetStorageBagCount() {
    return Player()->storageCount;
}

bool ItemCliIsBagSlotBasic(uint32_t bagSlot) {
    return bagSlot <= ITEM_BAG_SLOT_BASIC_LAST;
}

uint32_t ItemCliInventoryGetBagId(int32_t bagSlot) {
    // Called for its assertion alone: PlayerBag would not ask for the inventory when the slot is
    // out of range.
    Player();
    const ItemClient::CBag* bag = bagSlot < 0 ? nullptr : PlayerBag(static_cast<uint32_t>(bagSlot));
    return bag ? bag->id : 0;
}

uint32_t ItemCliInventoryGetBagItemId(uint32_t bagSlot) {
    ASSERTMSG(bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    const ItemClient::CBag* bag = PlayerBag(bagSlot);
    // A bag may exist without an item behind it; that gives 0, the same as no bag.
    return bag && bag->item ? bag->item->id : 0;
}

uint32_t ItemCliInventoryGetBagOccupied(uint32_t bagSlot) {
    const ItemClient::CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->occupied : 0;
}

uint32_t ItemCliInventoryGetBagSize(uint32_t bagSlot) {
    const ItemClient::CBag* bag = PlayerBag(bagSlot);
    // Counts all places in the bag, empty ones included; ItemCliInventoryGetBagOccupied gives the
    // stored number in use.
    return bag ? static_cast<uint32_t>(bag->items.size()) : 0;
}

void ItemCliInventoryGetBagItems(uint32_t bagSlot, std::vector<uint32_t>* items) {
    items->clear();
    if (const ItemClient::CBag* bag = PlayerBag(bagSlot)) {
        // Empty places are kept as 0, so an index in the result is the item's place in the bag.
        for (const ItemClient::CItem* item : bag->items)
            items->push_back(item ? item->id : 0);
    }
}

void ItemCliGetBagInfo(uint32_t itemId, uint32_t* bagSlot, uint32_t* occupied) {
    const ItemClient::CItem* item = Item(itemId);
    // ITEM_BAG_SLOTS with 0 occupied marks an item that is not in use as a bag.
    if (item->type == ITEM_TYPE_BAG && item->carriedBag) {
        *bagSlot = item->carriedBag->slot;
        *occupied = item->carriedBag->occupied;
    } else {
        *bagSlot = ITEM_BAG_SLOTS;
        *occupied = 0;
    }
}

// Walks the basic bags in slot order; pass 0 first, then each id returned. If 11 and 13 match
// among items 11, 12 and 13, the calls give 11, then 13, then 0. If previous is no longer in those
// bags, the search never starts and the answer is 0.
uint32_t ItemCliInventoryFindNextByDef(uint32_t defId, uint32_t previous) {
    const ItemClient::CInventory* inventory = Player();
    bool searching = previous == 0;
    for (uint32_t slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
        const ItemClient::CBag* bag = inventory->bags[slot];
        if (!bag)
            continue;
        for (const ItemClient::CItem* item : bag->items) {
            if (!item)
                continue;
            if (!searching) {
                // The previous item itself is passed over too, so the same id is not returned
                // again.
                searching = item->id == previous;
                continue;
            }
            // An item without full detail is skipped, as its definition id does not count yet.
            if ((item->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH) && item->definitionId == defId)
                return item->id;
        }
    }
    return 0;
}

// The caller's array must hold max ids. The basic bags come first and the equipped items last, so
// a small max cuts off the equipped ones first.
void ItemCliGetInventoryItems(uint32_t owner, uint32_t max, uint32_t* items, uint32_t* count) {
    *count = 0;
    const ItemClient::CInventory* inventory = ItCliInventoryFind(owner);
    if (!inventory)
        return;
    auto walk = [&](const ItemClient::CBag* bag) {
        if (!bag)
            return;
        for (const ItemClient::CItem* item : bag->items) {
            // Items beyond max are left out silently; a count equal to max may mean that there
            // were more.
            if (item && *count < max)
                items[(*count)++] = item->id;
        }
    };
    for (uint32_t slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot)
        walk(inventory->bags[slot]);
    walk(inventory->equipped);
}

uint32_t ItemCliGetEquippedItem(uint32_t owner, uint32_t slot, bool* visible) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    const ItemClient::CInventory* inventory = ItCliInventoryFind(owner);
    // The equipped bag may have fewer places than ITEM_EQUIP_SLOTS, so the slot is also checked
    // against its real size.
    const ItemClient::CItem* item = inventory && inventory->equipped && slot < inventory->equipped->items.size()
                            ? inventory->equipped->items[slot]
                            : nullptr;
    // An empty slot reports false here, along with the returned id 0.
    if (visible)
        *visible = item && ItCliItemIsVisible(item);
    return item ? item->id : 0;
}

// Copies the spec only once it is marked ready. Until then, and for an unknown owner, out is reset
// to a default spec so that no earlier contents are left in it.
bool ItemCliGetEquipSpec(uint32_t owner, ItemClient::CEquipSpec* out) {
    const ItemClient::CInventory* inventory = ItCliInventoryFind(owner);
    if (inventory && inventory->spec && inventory->spec->ready) {
        *out = *inventory->spec;
        return true;
    }
    *out = ItemClient::CEquipSpec{};
    return false;
}

bool ItemCliIsEquipSpecReady(uint32_t owner) {
    const ItemClient::CInventory* inventory = ItCliInventoryFind(owner);
    return inventory && inventory->spec && inventory->spec->ready;
}
