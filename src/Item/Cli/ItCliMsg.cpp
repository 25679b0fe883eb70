// The item server messages: each decoded record is checked against what the client holds,
// then drives the records, timers, files and market, and the interface hears of it.
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliContext.h"
#include "Item/Cli/ItCliFile.h"
#include "Item/Cli/ItemName.h"
#include "Item/Cli/ItemTimer.h"
#include "Net/Msg/GameMsgCat.h"

namespace {

constexpr uint32_t ITEM_MSG_FIRST = 308;
// Both ends are inclusive: 308 to 364 makes 57 ids, which is the size of the lookup array in
// FindDef. A new message outside the range needs these bounds moved as well as a case in Handle.
constexpr uint32_t ITEM_MSG_LAST = 364;
constexpr uint32_t ITEM_FLAG_CLEARED_BY_344 = 0x2000;

// One received message: its integer fields in wire order, its texts (cut to their slot),
// and its group or list as a count and the items' bytes.
struct ItMsg {
    // Message id, which also picks the variant where two or more ids share a handler.
    uint32_t id = 0;
    // Number of integer fields stored in w so far. Lengths of lists and groups are not counted
    // here; they go to listCount.
    uint32_t n = 0;
    uint32_t w[16] = {};
    uint32_t textCount = 0;
    std::u16string text[4];
    uint32_t listCount = 0;
    // Bytes from the start of one list item to the start of the next.
    uint32_t listItemBytes = 0;
    // Points into the received record and is not a copy, so it may be read only while the
    // dispatcher's caller keeps that record alive.
    const uint8_t* list = nullptr;
};

// Copies the bytes because fields in a record need not be aligned for a uint32_t; a pointer cast
// would rely on alignment.
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Returns the wire definition of an item message, or null for an id outside the range or without a
// definition.
const MsgSendDef* FindDef(uint32_t id) {
    static const MsgSendDef* s_defs[ITEM_MSG_LAST - ITEM_MSG_FIRST + 1];
    // The entry of id 308 doubles as the "already filled" mark, so the table must hold a
    // definition for 308; without one the loop would run again on each call.
    if (!s_defs[0]) {
        const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
        for (uint32_t i = 0; i < defs.recvCount; ++i)
            s_defs[defs.recv[i].cmds[0] - ITEM_MSG_FIRST] = &defs.recv[i];
    }
    // The range test comes before the subtraction is used as an index: id 307 would otherwise wrap
    // to a huge unsigned value.
    return id >= ITEM_MSG_FIRST && id <= ITEM_MSG_LAST ? s_defs[id - ITEM_MSG_FIRST] : nullptr;
}

// Walks the definition's field codes and the record's bytes side by side. The message id takes the
// first 4 bytes and the first code, so the walk starts at byte 4 and at field 1. The caller passes
// a fresh ItMsg, since the counters and texts are appended to and not reset here.
void Parse(const MsgSendDef& def, const uint8_t* record, ItMsg* m) {
    const uint8_t* p = record + 4;
    uint32_t varCount = 0;
    for (uint32_t i = 1; i < def.count; ++i) {
        const uint32_t code = def.cmds[i];
        const uint32_t count = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_INT:
                // Guards against a definition with more integers than w can hold. It is a
                // programming error and not a bad message, hence an assertion instead of Refuse.
                ASSERTMSG(m->n < std::size(m->w), "n < arrsize(w)");
                m->w[m->n++] = Get32(p);
                p += 4;
                break;
            case MSG_FIELD_WSTRING: {
                ASSERTMSG(m->textCount < std::size(m->text), "textCount < arrsize(text)");
                std::u16string& text = m->text[m->textCount++];
                for (uint32_t c = 0; c < count; ++c) {
                    char16_t ch;
                    memcpy(&ch, p + 2 * c, 2);
                    // A text that fills its slot has no terminator, so the loop ends at either the
                    // null character or the slot's end.
                    if (!ch)
                        break;
                    text.push_back(ch);
                }
                // The slot has a fixed width on the wire: a slot of 32 characters moves p by 64
                // bytes even when the text is 3 characters long.
                p += count * sizeof(char16_t);
                break;
            }
            case MSG_FIELD_VAR_LENGTH:
                varCount = Get32(p);
                // The code's index field is the power of two of the item size: 0 gives 1 byte, 2
                // gives 4 bytes.
                m->listItemBytes = 1u << MSG_FIELD_INDEX_GET(code);
                p += 4;
                break;
            // The count was read by the length field before it, so the two must be adjacent in
            // that order. Parsing stops here, and fields defined after the bytes would not be
            // read.
            case MSG_FIELD_VAR_BYTES:
                m->listCount = varCount;
                m->list = p;
                return;
            case MSG_FIELD_GROUP: {
                // The last field: its items follow, each of the fields after it.
                uint32_t itemBytes = 0;
                // Sums the sizes of the fields that make up one group item. Each is measured as a
                // two-word definition whose first word stands where a message id would, and the 4
                // taken off are that id's bytes.
                for (uint32_t j = i + 1; j < def.count; ++j)
                    itemBytes += MsgDefValidate(def.cmds + j - 1, 2, MSG_MAX_FIELD_BYTES_LARGE) - 4;
                // The group starts with its item count, and the first item follows 4 bytes later.
                m->listCount = Get32(p);
                m->listItemBytes = itemBytes;
                m->list = p + 4;
                return;
            }
            default: FATAL_SWITCH(code);
        }
    }
}

// The one check of what a message names: logged and dropped before anything changes.
bool Refuse(uint32_t id, const char* text) {
    LogMsgAnsi(LOG_TYPE_ERROR, "ItemCli: message %u dropped: %s", id, text);
    return true;
}

// Sends up to three words as one UI message; words not given are 0. The record lives on the stack
// and is gone once the broadcast returns.
void Broadcast(uint32_t msgId, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    UiMsgItemWords msg{{a, b, c}};
    ItCliGetOps()->broadcast(msgId, &msg);
}

// Sends the first two integers and up to three list values, read as packed 4-byte words. A shorter
// list leaves the remaining values 0, and entries after the third are ignored.
void BroadcastList(uint32_t msgId, const ItMsg& m) {
    UiMsgItemList msg{m.w[0], m.w[1], {}};
    for (uint32_t i = 0; i < m.listCount && i < 3; ++i)
        msg.values[i] = Get32(m.list + 4 * i);
    ItCliGetOps()->broadcast(msgId, &msg);
}

// Announces a changed item. Callers finish their changes and rebuild the texts first, because
// listeners may read the item during the broadcast. Agent 0 means there is no view on the ground
// to refresh.
void Notify(ItemClient::CItem* item) {
    const ItCliOps* ops = ItCliGetOps();
    if (item->agent && ops->viewRefresh)
        ops->viewRefresh(item->agent);
    UiMsgItemChanged msg{item->id};
    ops->broadcast(UI_MSG_ITEM_CHANGED, &msg);
    if (ops->compositeChanged)
        ops->compositeChanged(item->id);
}

bool HasDetail(const ItemClient::CItem* item) {
    return item->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH;
}

// Lookups that refuse the message when the thing named is missing.
ItemClient::CItem* NeedItem(const ItMsg& m, uint32_t itemId) {
    ItemClient::CItem* item = ItCliItemFind(itemId);
    if (!item)
        Refuse(m.id, "item");
    return item;
}
// For messages that make sense only once the item has its code and texts; an item known in low
// detail is refused as well.
ItemClient::CItem* NeedDetail(const ItMsg& m, uint32_t itemId) {
    ItemClient::CItem* item = NeedItem(m, itemId);
    if (item && !HasDetail(item)) {
        Refuse(m.id, "item->IsDetailHigh()");
        return nullptr;
    }
    return item;
}
ItemClient::CInventory* NeedInventory(const ItMsg& m, uint32_t owner) {
    ItemClient::CInventory* inventory = ItCliInventoryFind(owner);
    if (!inventory)
        Refuse(m.id, "inventory");
    return inventory;
}
// A bag of the inventory by its id.
ItemClient::CBag* NeedBag(const ItMsg& m, const ItemClient::CInventory* inventory, uint32_t bagId) {
    ItemClient::CBag* bag = ItCliBagFind(bagId);
    if (!bag || bag->inventory != inventory) {
        Refuse(m.id, "bag");
        return nullptr;
    }
    return bag;
}
bool SlotFree(const ItMsg& m, const ItemClient::CBag* bag, uint32_t slot) {
    // The size test must come first, as it keeps the index in range. A slot past the end is
    // refused with the same text as an occupied one.
    if (slot < bag->items.size() && !bag->items[slot])
        return true;
    Refuse(m.id, "!bag->items[slot]");
    return false;
}

// ---- Creation --------------------------------------------------------------------------

bool LowDetail(const ItMsg& m, uint32_t at, ItCliItemParams* params) {
    // The wire order differs from the struct's: value comes from word 8, flags from word 7,
    // formula from word 5 and its count from word 6. Reordering the struct's fields would silently
    // mix these up.
    const uint32_t* w = m.w + at;
    *params = {w[0], w[1], w[2], w[3], w[4], w[8], w[7], w[5], w[6]};
    if (!params->id)
        return !Refuse(m.id, "itemId");
    if (params->type >= ITEM_TYPES)
        return !Refuse(m.id, "type < ITEM_TYPES");
    return true;
}

// The words of the modifier group (at most ITEM_CODE_MAX_WORDS, the last not a terminator).
bool CodeWords(const ItMsg& m, std::vector<uint32_t>* words) {
    // Words beyond the maximum are cut off before the terminator check below, so that check looks
    // at the last word kept. An empty group passes with no words.
    const uint32_t count = m.listCount < ITEM_CODE_MAX_WORDS ? m.listCount : ITEM_CODE_MAX_WORDS;
    for (uint32_t i = 0; i < count; ++i)
        words->push_back(Get32(m.list + i * m.listItemBytes));
    if (!words->empty() && words->back() == ITEM_CODE_TERMINATOR)
        return !Refuse(m.id, "code[count - 1] != ITEM_CODE_TERMINATOR");
    return true;
}

// Logs the problem itself instead of calling Refuse, but the effect is the same: callers drop the
// message when it returns false. With full detail the log shows the first character of the name as
// a number, or 0 for an empty name.
bool FileIdValid(const ItMsg& m, const ItCliItemParams& params, bool full) {
    if (params.fileId)
        return true;
    if (full)
        LogMsgAnsi(LOG_TYPE_ERROR, "FileId=0, item name=%d. type=%d", m.text[0].empty() ? 0 : m.text[0][0],
                   params.type);
    else
        LogMsgAnsi(LOG_TYPE_ERROR, "FileId=0, type=%d", params.type);
    return false;
}

// The old record goes without a word to the interface; the new one waits outside every
// bag for its placement.
void DeleteForRecreation(uint32_t itemId) {
    ItCliItemDelete(itemId);
    ItemCliMarketRemoveItem(itemId);
}

// Message 349 creates the item or renews a known one in place, keeping its placement. Message 350
// deletes the old record first, so the new one starts without a bag. The checks come before the
// deletion, so a refused message leaves the old item as it was.
void OnCreate(const ItMsg& m) {
    ItCliItemParams params;
    if (!LowDetail(m, 0, &params) || !FileIdValid(m, params, false))
        return;
    if (m.id == 350)
        DeleteForRecreation(params.id);
    ItCliItemCreate(params);
}

// The full-detail counterpart of OnCreate: 352 renews in place and 353 deletes first. Words 0 to 8
// hold the low-detail fields, followed by the definition in word 9 and the quantity in word 10.
void OnCreateFull(const ItMsg& m) {
    ItCliItemParams params;
    std::vector<uint32_t> words;
    if (!LowDetail(m, 0, &params) || !CodeWords(m, &words) || !FileIdValid(m, params, true))
        return;
    if (m.id == 353)
        DeleteForRecreation(params.id);
    ItCliItemCreateFull(params, m.w[9], m.w[10], words.data(), static_cast<uint32_t>(words.size()),
                        m.text[0].c_str());
}

// Adds full detail to an item that must already exist; an unknown id is refused and does not
// create one.
void OnComplete(const ItMsg& m) {
    ItemClient::CItem* item = NeedItem(m, m.w[0]);
    std::vector<uint32_t> words;
    if (!item || !CodeWords(m, &words))
        return;
    ItCliItemSetCode(item, m.w[1], m.w[2], words.data(), static_cast<uint32_t>(words.size()), m.text[0].c_str());
}

// Rebuilds the cached texts of an item with full detail; the full name stays when asked.
void Rebuild(ItemClient::CItem* item, bool keepFullName) {
    if (!HasDetail(item))
        return;
    // Copied before the build, which replaces the cached texts, and swapped back afterwards if the
    // caller wants the old full name.
    std::u16string fullName = item->fullName;
    ItCliItemBuildTexts(item);
    if (keepFullName)
        item->fullName.swap(fullName);
}

// ---- Inventories -------------------------------------------------------------------------

void OnPut(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    ItemClient::CItem* item = inventory ? NeedItem(m, m.w[1]) : nullptr;
    ItemClient::CBag* bag = item ? NeedBag(m, inventory, m.w[2]) : nullptr;
    if (!bag || !SlotFree(m, bag, m.w[3]))
        return;
    // This message only places items that are in no bag and do not carry one themselves. An item
    // already in a bag has to go through OnMove or OnSwap.
    if (item->holdingBag || item->carriedBag) {
        Refuse(m.id, "!item->holdingBag");
        return;
    }
    ItCliItemPut(bag, item, m.w[3]);
    // For a composite item the file id names a composite, so its part files are requested here,
    // once the item has a place.
    if (item->flags & ITEM_FLAG_COMPOSITE)
        ItemFileTableRequestComposite(item->fileId);
}

void OnBagAdd(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    if (!inventory)
        return;
    const uint32_t type = m.w[1], slot = m.w[2], bagId = m.w[3], count = m.w[4];
    if (slot >= ITEM_BAG_SLOTS) {
        Refuse(m.id, "slot < ITEM_BAG_SLOTS");
        return;
    }
    // An item id of 0 means the bag has no item of its own, and bagItem stays null.
    ItemClient::CItem* bagItem = nullptr;
    if (m.w[5]) {
        bagItem = NeedItem(m, m.w[5]);
        if (!bagItem)
            return;
        if (bagItem->carriedBag || bagItem->holdingBag) {
            Refuse(m.id, "!bagItem->carriedBag");
            return;
        }
    }
    // The bag already known under this id, or null. Naming a bag again in the place it already has
    // is accepted; only a different bag in that place causes a refusal.
    const ItemClient::CBag* same = ItCliBagFind(bagId);
    const uint32_t place = ItCliBagSlotOfType(type, slot);
    // An equipped bag is checked against the inventory's own pointer. Other types use the slot
    // computed for them, and a type that yields no slot, with a place of ITEM_BAG_SLOTS or more,
    // has nothing to collide with. That test must precede the array access.
    const bool free = type == ITEM_BAG_EQUIPPED ? !inventory->equipped || inventory->equipped == same
                                                : place >= ITEM_BAG_SLOTS || !inventory->bags[place] ||
                                                      inventory->bags[place] == same;
    if (!free) {
        Refuse(m.id, "!inventory->bags[slot]");
        return;
    }
    ItCliBagAdd(inventory, type, slot, bagId, count, bagItem);
}

void OnBagEquip(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    ItemClient::CItem* bagItem = inventory ? NeedItem(m, m.w[4]) : nullptr;
    if (!bagItem)
        return;
    const uint32_t slot = m.w[1];
    // Only slots 0 to 4 take a bag item. An item whose carriedBag is set already stands for a bag
    // in use and cannot be equipped again.
    if (slot > ITEM_BAG_SLOT_BASIC_LAST || bagItem->carriedBag) {
        Refuse(m.id, "slot <= ITEM_BAG_SLOT_BASIC_LAST");
        return;
    }
    const ItemClient::CBag* same = ItCliBagFind(m.w[2]);
    if (inventory->bags[slot] && inventory->bags[slot] != same) {
        Refuse(m.id, "!inventory->bags[slot]");
        return;
    }
    ItCliBagEquip(inventory, bagItem, slot, m.w[2], m.w[3]);
}

void OnMove(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    ItemClient::CItem* item = inventory ? NeedItem(m, m.w[1]) : nullptr;
    ItemClient::CBag* bag = item ? NeedBag(m, inventory, m.w[2]) : nullptr;
    // The target slot must be empty, so a move onto the item's own slot is refused too.
    if (!bag || !SlotFree(m, bag, m.w[3]))
        return;
    if (item->carriedBag) {
        Refuse(m.id, "!item->carriedBag");
        return;
    }
    ItCliItemMove(item, bag, m.w[3]);
}

void OnUnequipBag(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    ItemClient::CItem* bagItem = inventory ? NeedItem(m, m.w[1]) : nullptr;
    ItemClient::CBag* target = bagItem ? NeedBag(m, inventory, m.w[2]) : nullptr;
    if (!target || !SlotFree(m, target, m.w[3]))
        return;
    // The bag this item stands for, as opposed to holdingBag, the bag the item lies in.
    const ItemClient::CBag* carried = bagItem->carriedBag;
    // The order matters: null is ruled out first, and the slot is bounded before it indexes the
    // bags. A bag cannot receive its own item, and the inventory must list this very bag at that
    // slot.
    if (!carried || carried == target || carried->inventory != inventory || carried->slot > ITEM_BAG_SLOT_BASIC_LAST ||
        inventory->bags[carried->slot] != carried || bagItem->holdingBag) {
        Refuse(m.id, "bag->slot <= ITEM_BAG_SLOT_BASIC_LAST");
        return;
    }
    ItCliBagUnequip(bagItem, target, m.w[3]);
}

void OnSwap(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    ItemClient::CItem* item1 = inventory ? NeedItem(m, m.w[1]) : nullptr;
    ItemClient::CItem* item2 = item1 ? NeedItem(m, m.w[2]) : nullptr;
    if (!item2)
        return;
    // Both items must lie in bags of the named inventory; swapping an item with itself is refused.
    if (item1 == item2 || !item1->holdingBag || !item2->holdingBag || item1->holdingBag->inventory != inventory ||
        item2->holdingBag->inventory != inventory) {
        Refuse(m.id, "item1->IsInInventory() && item2->IsInInventory()");
        return;
    }
    ItCliItemSwap(item1, item2);
}

// Id 0 stands for "no item" and is no error. A missing item clears ok, but nothing here sets it
// back to true, so several lookups can share one flag if the caller starts it at true.
ItemClient::CItem* OptionalItem(const ItMsg& m, uint32_t itemId, bool* ok) {
    if (!itemId)
        return nullptr;
    ItemClient::CItem* item = NeedItem(m, itemId);
    *ok = *ok && item;
    return item;
}

void OnWeaponSet(const ItMsg& m) {
    ItemClient::CInventory* inventory = NeedInventory(m, m.w[0]);
    if (!inventory)
        return;
    if (m.w[1] >= ITEM_PLAYER_EQUIP_SETS) {
        Refuse(m.id, "set < ITEM_PLAYER_EQUIP_SETS");
        return;
    }
    bool ok = true;
    ItemClient::CItem* main = OptionalItem(m, m.w[2], &ok);
    ItemClient::CItem* offHand = OptionalItem(m, m.w[3], &ok);
    // Both hands are resolved before the set is touched, so an unknown off-hand item does not
    // leave a half-changed set. An id of 0 passes null for that hand.
    if (ok)
        ItCliWeaponSetSet(inventory, m.w[1], main, offHand);
}

void OnSpec(const ItMsg& m) {
    ItemClient::CInventory* inventory = ItCliInventoryFind(m.w[0]);
    // Dropped without a log entry, unlike most messages here: an inventory without a spec record
    // has nowhere to store this.
    if (!inventory || !inventory->spec)
        return;
    ItemClient::CEquipSpec* spec = inventory->spec;
    // Clamped to the 7 entries of CEquipSpec; further groups are ignored.
    const uint32_t count = m.listCount < 7 ? m.listCount : 7;
    spec->count = count;
    for (uint32_t g = 0; g < count; ++g) {
        const uint8_t* p = m.list + g * m.listItemBytes;
        ItemClient::CEquipSpecEntry& e = spec->entries[g];
        e.a = Get32(p);
        e.b = Get32(p + 4);
        // The count is limited to the 3 values an entry has room for. With a count of 2, the
        // values are read at bytes 12 and 16, while the last field stays at byte 24, because the
        // wire reserves room for three.
        e.count = Get32(p + 8) < 3 ? Get32(p + 8) : 3;
        for (uint32_t v = 0; v < e.count; ++v)
            e.values[v] = Get32(p + 12 + 4 * v);
        e.c = Get32(p + 24);
    }
    // Set before the broadcast, so a listener that looks at the spec finds it complete.
    spec->ready = true;
    UiMsgInventory msg{inventory->owner, {}};
    ItCliGetOps()->broadcast(UI_MSG_INVENTORY_EQUIP_SPEC_READY, &msg);
}

// ---- Everything else -----------------------------------------------------------------------

void OnAssign(const ItMsg& m) {
    ItemClient::CItem* item = NeedDetail(m, m.w[0]);
    if (!item)
        return;
    // The duration travels as the bits of a float in an integer field. The check below drops NaN,
    // infinity and negative durations before the conversion to an integer.
    const float seconds = std::bit_cast<float>(m.w[2]);
    if (!std::isfinite(seconds) || seconds < 0) {
        Refuse(m.id, "duration >= 0");
        return;
    }
    // An assignment still running is ended before the new one is marked and started.
    ItemCliAssignEnd(item);
    item->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    // Seconds become whole milliseconds: 1.5 gives 1500. Multiplying as double keeps a very large
    // float from overflowing to infinity.
    ItemCliAssignStart(item, MathTruncSaturate<uint32_t>(static_cast<double>(seconds) * 1000.0), m.w[1]);
}

void OnBookPage(const ItMsg& m) {
    // Both indices need their own check: a page that is too large would otherwise land in the
    // pages of the next book.
    if (m.w[0] >= ITEM_BOOKS || m.w[1] >= ITEM_BOOK_PAGES) {
        Refuse(m.id, "page < 18");
        return;
    }
    // The pages of the books lie in one flat array, so page 3 of book 2 is at 2 * ITEM_BOOK_PAGES
    // + 3.
    ItCliBookCell& cell = ItCliContextGet()->bookPages[m.w[0] * ITEM_BOOK_PAGES + m.w[1]];
    // The four texts are replaced together; one missing from the message becomes empty.
    for (uint32_t i = 0; i < 4; ++i)
        cell[i] = m.text[i];
}

// Either id may be 0: without an old item only the new one is announced, and without a new one the
// old is just removed. An unknown old item drops the whole message, including the news of the
// fresh one.
void OnReplace(const ItMsg& m) {
    const uint32_t fresh = m.w[0], old = m.w[1];
    if (fresh && fresh == old) {
        Broadcast(UI_MSG_ITEM_REPLACE_SAME, fresh);
        return;
    }
    if (old) {
        ItemClient::CItem* item = NeedItem(m, old);
        if (!item)
            return;
        // The item leaves its bag before it is deleted, so the bag keeps no pointer to a destroyed
        // record.
        if (item->holdingBag)
            ItCliItemTake(item);
        ItCliItemDelete(old);
        Broadcast(UI_MSG_ITEM_REPLACE_OLD, old);
    }
    if (fresh)
        Broadcast(UI_MSG_ITEM_REPLACE_NEW, fresh);
}

// Sends each message to its operation. Short cases do their checks in place, longer ones have a
// function above.
void Handle(const ItMsg& m) {
    const uint32_t* w = m.w;
    switch (m.id) {
        case 308: OnAssign(m); break;
        case 309: Broadcast(UI_MSG_BOOK_CLOSE, w[0]); break;
        case 310: Broadcast(UI_MSG_BOOK_OPEN, w[0], w[1]); break;
        case 311: OnBookPage(m); break;
        case 312:
            if (ItemClient::CItem* item = NeedDetail(m, w[0])) {
                // Stored in 16 bits. The texts contain the quantity and are rebuilt before the
                // notice, but the full name stays as it was.
                item->quantity = static_cast<uint16_t>(w[1]);
                Rebuild(item, true);
                Notify(item);
            }
            break;
        case 313:
            if (ItemClient::CItem* item = NeedItem(m, w[0])) {
                // Needs no full detail and no rebuild, since the custom text is kept apart from
                // the built names.
                item->customText = m.text[0];
                Notify(item);
            }
            break;
        case 314:
            if (NeedItem(m, w[0]))
                ItemFileTableAdd(w[0], 1, &w[1]);
            break;
        case 315:
            // Other values in the first word are ignored without a log entry.
            if (w[0] == 3)
                Broadcast(UI_MSG_INVENTORY_VALUE_315, 0, w[1]);
            break;
        case 316: break;
        case 317: OnPut(m); break;
        case 318: OnBagAdd(m); break;
        case 319:
        case 320:
        case 334:
        case 335:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0])) {
                const int32_t amount = static_cast<int32_t>(w[1]);
                // Four messages share one operation: 319 and 320 add, 334 and 335 subtract, and
                // 320 and 335 mean storage. For example, 335 with 50 gives an amount of -50 with
                // storage true.
                ItCliInventoryAddGold(inventory, m.id < 334 ? amount : 0 - amount, m.id == 320 || m.id == 335);
            }
            break;
        case 321:
        case 324:
            if (NeedInventory(m, w[0]))
                ItCliInventoryDestroy(w[0]);
            break;
        case 322:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0]))
                if (ItemClient::CBag* bag = NeedBag(m, inventory, w[1]))
                    ItCliBagCompact(bag);
            break;
        case 323:
            // An owner can have only one inventory, and a second word of 0 asks for the player's
            // own, of which there can also be only one.
            if (ItCliInventoryFind(w[0]))
                Refuse(m.id, "!inventory");
            else if (!w[1] && ItCliInventoryGetPlayer())
                Refuse(m.id, "!s_context->playerInventory");
            else
                ItCliInventoryCreate(w[0], w[1] != 0);
            break;
        case 325: OnBagEquip(m); break;
        case 326: OnWeaponSet(m); break;
        case 327:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0])) {
                if (w[1] >= ITEM_PLAYER_EQUIP_SETS)
                    Refuse(m.id, "set < ITEM_PLAYER_EQUIP_SETS");
                else
                    ItCliWeaponSetSetActive(inventory, w[1]);
            }
            break;
        case 328:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0]))
                if (ItemClient::CBag* bag = NeedBag(m, inventory, w[1]))
                    ItCliBagResize(bag, w[2]);
            break;
        case 330: OnMove(m); break;
        case 331:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0])) {
                if (w[1] == w[2])
                    break;
                // The first slot must hold a bag, while the second may be empty. The range checks
                // come before the array access.
                if (w[1] > ITEM_BAG_SLOT_BASIC_LAST || w[2] > ITEM_BAG_SLOT_BASIC_LAST || !inventory->bags[w[1]])
                    Refuse(m.id, "inventory->bags[slot1]");
                else
                    ItCliBagSwap(inventory, w[1], w[2]);
            }
            break;
        case 332:
            // An unknown item, or one in no bag, is passed over quietly and not refused.
            if (ItemClient::CItem* item = ItCliItemFind(w[1]); item && item->holdingBag)
                ItCliItemTakeAndLeaveSets(item);
            break;
        case 333:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0]))
                if (ItemClient::CBag* bag = NeedBag(m, inventory, w[1]))
                    ItCliBagRemove(bag);
            break;
        case 336:
            if (ItemClient::CInventory* inventory = NeedInventory(m, w[0])) {
                bool ok = true;
                ItemClient::CItem* held = OptionalItem(m, w[1], &ok);
                // An id of 0 reaches this point with a null item, so nothing is held; an unknown
                // id changes nothing.
                if (ok)
                    ItCliInventorySetHeld(inventory, held);
            }
            break;
        case 337: OnSwap(m); break;
        case 338: OnUnequipBag(m); break;
        case 339: Broadcast(UI_MSG_ITEM_TRIPLE_339, w[0], w[1], w[2]); break;
        case 340:
        case 341:
            if (ItemClient::CItem* item = NeedItem(m, w[0])) {
                // Message 340 sets the second price and 341 clears it. Here the full name is
                // rebuilt along with the other texts, unlike after a quantity change.
                item->secondPrice = m.id == 340 ? w[1] : 0;
                Rebuild(item, false);
                Notify(item);
            }
            break;
        case 342: ItemCliMarketAppend(w[0], w[1], w[2], w[3]); break;
        case 343:
            if (w[0] >= ITEM_MARKET_PAGES)
                Refuse(m.id, "page < ITEM_MARKET_PAGES");
            else
                ItemCliMarketClosePage(w[0], w[1]);
            break;
        case 344:
            if (ItemClient::CItem* item = NeedItem(m, w[0])) {
                ItemCliAssignEnd(item);
                item->flags &= ~ITEM_FLAG_CLEARED_BY_344;
                // Only an item with an agent has a view that can be told its new owner.
                if (item->agent && ItCliGetOps()->viewSetOwner)
                    ItCliGetOps()->viewSetOwner(item->agent, w[1]);
            }
            break;
        case 345:
            // Only stored: the interface is not notified and no text is rebuilt.
            if (ItemClient::CItem* item = NeedItem(m, w[0]))
                item->profession = static_cast<uint8_t>(w[1]);
            break;
        case 346:
            // Announced only when both words name the same nonzero id.
            if (w[0] && w[0] == w[1])
                Broadcast(UI_MSG_ITEM_MATCH_346, w[0]);
            break;
        case 347: OnSpec(m); break;
        case 348: OnReplace(m); break;
        case 349:
        case 350: OnCreate(m); break;
        case 351: OnComplete(m); break;
        case 352:
        case 353: OnCreateFull(m); break;
        case 354: BroadcastList(UI_MSG_ITEM_LIST_354, m); break;
        case 355: Broadcast(UI_MSG_ITEM_SIGNAL_355); break;
        case 356: Broadcast(UI_MSG_ITEM_SIGNAL_356); break;
        case 357: Broadcast(UI_MSG_ITEM_SIGNAL_357); break;
        case 358: Broadcast(UI_MSG_ITEM_VALUE_358, w[0]); break;
        case 359:
            if (ItCliGetOps()->agentSetTarget)
                ItCliGetOps()->agentSetTarget(w[0], w[1]);
            break;
        case 360: Broadcast(UI_MSG_ITEM_PAIR_360, w[0], w[1]); break;
        case 361: BroadcastList(UI_MSG_ITEM_LIST_361, m); break;
        case 362: Broadcast(UI_MSG_ITEM_SIGNAL_362); break;
        case 363: Broadcast(UI_MSG_ITEM_SIGNAL_363); break;
        case 364: Broadcast(UI_MSG_ITEM_VALUE_364, w[0]); break;
        // An id that has a definition but no case, such as 329 if the table lists it, is parsed
        // and then ignored.
        default: break;
    }
}

}  // namespace

// Entry point for each registered item message: looks up the definition, parses and handles the
// record before returning, so pointers into it stay valid throughout. It returns true for refused
// messages too, as they count as handled.
bool ItCliMsgDispatch(const void* record, void*) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    ItMsg m;
    m.id = Get32(bytes);
    const MsgSendDef* def = FindDef(m.id);
    // An id without a definition cannot be parsed, since its layout is unknown, so this is fatal
    // and not a refusal.
    ASSERTMSG(def, "an item message");
    Parse(*def, bytes, &m);
    Handle(m);
    return true;
}

void ItCliMsgRegister() {
    // Makes repeated calls harmless: the module registers once.
    if (GameMsgIsRegistered(GAME_MSG_ITEM))
        return;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    // The array has a fixed size, so GAME_MSG_ITEM_RECV_COUNT must be at least the table's
    // recvCount. The handlers share one function, which tells messages apart by the id in the
    // record.
    GameMsgHandler handlers[GAME_MSG_ITEM_RECV_COUNT];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], ItCliMsgDispatch};
    GameMsgRegister(GAME_MSG_ITEM, handlers, defs.recvCount);
}
