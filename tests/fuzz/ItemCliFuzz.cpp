// libFuzzer target for item records, bags and inventories: arbitrary sequences of
// creations, deletions, bags, moves, swaps, weapon sets and resets, each checked the way
// the item messages check the server's values before they call the operations, and runs
// of the name builder on arbitrary base names, numbers and codes. No operation may fail
// an assertion, read a freed record or outside a table, or leave a pointer behind; the
// builder's outputs are valid coded texts.
#include <cstdlib>
#include <vector>

#include "FuzzReader.h"
#include "Base/Rtl/Prop.h"
#include "Item/Cli/ItCliItem.h"
#include "Item/Cli/ItemName.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

void Broadcast(uint32_t, void*) {}
const ItCliOps kOps = {.broadcast = Broadcast};

CInventory* Inventory(uint32_t owner) {
    return ItCliInventoryFind(owner);
}

// A bag of an inventory by its slot (21: the equipped-items bag).
CBag* BagAt(uint32_t owner, uint32_t slot) {
    CInventory* inventory = Inventory(owner);
    if (!inventory)
        return nullptr;
    return slot >= ITEM_BAG_SLOTS ? inventory->equipped : inventory->bags[slot];
}

bool Free(const CBag* bag, uint32_t slot) {
    return bag && slot < bag->items.size() && !bag->items[slot];
}

// A run of the name builder on an arbitrary base name, numbers and code.
void BuildName(FuzzReader& in) {
    std::u16string base;
    for (uint32_t n = in.Byte() % 8; n; --n)
        base.push_back(static_cast<char16_t>(in.Byte() < 128 ? 0x100 + in.Byte() : 1 + (in.Byte() << 8 | in.Byte())));
    std::vector<uint32_t> code;
    for (uint32_t n = in.Byte() % 12; n; --n) {
        const uint32_t b = in.Byte();
        code.push_back(b < 200 ? (b < 20 ? 1 + b : 513 + in.Byte() % 140) << 20 | (in.Word() & 0xFFFFF) : in.Word());
    }
    std::u16string name, fullName, description;
    ItemNameBuild(base.c_str(), in.Word(), in.Byte() % 50, in.Word(), in.Word(), in.Word(), in.Word(), in.Word(),
                  static_cast<uint32_t>(code.size()), code.data(), &name, &fullName, &description);
    // Every output is a coded text the text module takes (a base name that starts with a
    // literal run may lead the name with it).
    const bool plainBase = base.empty() || TextValidateCoded(base.c_str());
    for (const std::u16string* text : {&name, &fullName, &description}) {
        if (plainBase && !text->empty() && !TextValidateCoded(text->c_str()))
            std::abort();
    }
    TextRecycleBuffers();
}

void Step(FuzzReader& in) {
    const uint32_t op = in.Byte() % 17;
    if (op == 16) {
        BuildName(in);
        return;
    }
    const uint32_t owner = in.Byte() % 3;
    const uint32_t a = in.Byte() % 24;
    const uint32_t b = in.Byte() % 24;
    CItem* item = ItCliItemFind(1 + a);
    switch (op) {
        case 0: {
            ItCliItemParams params{1 + a, uint32_t{in.Byte()} << 24 | 5, b % ITEM_TYPES, 0, 0, 10, uint32_t{in.Byte()} << 16, b, 1};
            if (in.Byte() & 1) {
                const uint32_t words[] = {0x25800000 | b, 0x26000000 | a};
                ItCliItemCreateFull(params, 3, 1 + b, words, b % 3, u"x");
            } else {
                ItCliItemCreate(params);
            }
            break;
        }
        case 1: ItCliItemDelete(1 + a); break;
        case 2:
            if (!Inventory(owner))
                ItCliInventoryCreate(owner, owner != 0 || ItCliInventoryGetPlayer());
            break;
        case 3: ItCliInventoryDestroy(owner); break;
        case 4:
            if (CInventory* inventory = Inventory(owner)) {
                const uint32_t type = 1 + b % 5;
                CBag* same = ItCliBagFind(100 + a);
                const uint32_t slot = ItCliBagSlotOfType(type, a % 21);
                CItem* carrier = item && !item->carriedBag && !item->holdingBag ? item : nullptr;
                const bool placeFree = type == ITEM_BAG_EQUIPPED ? !inventory->equipped || inventory->equipped == same
                                                                 : slot >= ITEM_BAG_SLOTS || !inventory->bags[slot] ||
                                                                       inventory->bags[slot] == same;
                if (placeFree)
                    ItCliBagAdd(inventory, type, a % 21, 100 + a, 1 + b % 8, carrier);
            }
            break;
        case 5:
            if (item && !item->holdingBag && !item->carriedBag) {
                CBag* bag = BagAt(owner, b % 22);
                if (Free(bag, a % 8))
                    ItCliItemPut(bag, item, a % 8);
            }
            break;
        case 6:
            if (item && item->holdingBag)
                (b & 1 ? ItCliItemTakeAndLeaveSets : ItCliItemTake)(item);
            break;
        case 7:
            if (item && !item->carriedBag) {
                CBag* bag = BagAt(owner, b % 22);
                if (Free(bag, b % 8) && bag != item->carriedBag)
                    ItCliItemMove(item, bag, b % 8);
            }
            break;
        case 8: {
            CItem* other = ItCliItemFind(1 + b);
            if (item && other && item != other && item->holdingBag && other->holdingBag)
                ItCliItemSwap(item, other);
            break;
        }
        case 9:
            if (CInventory* inventory = Inventory(owner)) {
                CItem* other = ItCliItemFind(1 + b);
                ItCliWeaponSetSet(inventory, a % 4, item, other != item ? other : nullptr);
            }
            break;
        case 10:
            if (CInventory* inventory = Inventory(owner))
                ItCliWeaponSetSetActive(inventory, a % 4);
            break;
        case 11:
            if (CInventory* inventory = Inventory(owner))
                ItCliInventorySetHeld(inventory, item);
            break;
        case 12:
            if (CBag* bag = BagAt(owner, a % 22)) {
                if (b & 1)
                    ItCliBagCompact(bag);
                else
                    ItCliBagResize(bag, b % 8);
            }
            break;
        case 13:
            if (CBag* bag = BagAt(owner, a % 22))
                ItCliBagRemove(bag);
            break;
        case 14:
            if (CInventory* inventory = Inventory(owner); inventory && a % 5 != b % 5 && inventory->bags[a % 5])
                ItCliBagSwap(inventory, a % 5, b % 5);
            break;
        default:
            if (CInventory* inventory = Inventory(owner)) {
                ItCliInventoryAddGold(inventory, static_cast<int32_t>(a) - 12, b & 1);
                ItCliInventoryFindRoom(inventory);
            }
            if (a == 23)
                ItCliReset();
            break;
    }
    // Every placed item is where its bag says.
    if (item && ItCliItemFind(1 + a) == item && item->holdingBag &&
        (item->slot >= item->holdingBag->items.size() || item->holdingBag->items[item->slot] != item))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ItCliSetOps(&kOps);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_ITEM, ItCliCreate());
    FuzzReader in{data, size};
    while (in.More())
        Step(in);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
