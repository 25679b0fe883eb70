/*
 * Keeps the player's crafting materials grouped by element, so that the amount held and the stacks
 * behind it can be read without searching the inventory. One table holds everything between
 * VnElementCacheBuild() and VnElementCacheDestroy(). Each element has a running total and a chain
 * of entries ordered from the smallest stack up; the entries share one pool and are linked by
 * index. Adding, removing and updating go through Link() and Unlink(), which keep total and order
 * in step.
 */
#include "Ui/Game/Vendor/VnElementCache.h"

#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Item/Cli/ItCliItem.h"

namespace {

constexpr uint32_t POOL_RESERVE = 29, POOL_GROWTH = 21, FREE_GROWTH = 64;
constexpr uint32_t INVENTORY_ITEMS = 89;

// next is a pool index, not a pointer, because the vector may move its entries when it grows.
struct Entry {
    uint32_t item, quantity, next;
};
// total is the sum of the quantities in the chain; first is 0 for an element with no stacks.
struct Head {
    uint32_t total, first;
};

struct ElementTable {
    Head m_elementCache[ITEM_ELEMENTS] = {};
    std::vector<Entry> pool;  // entry 0 holds item 0 and ends every chain
    std::vector<uint32_t> freeList;
};

ElementTable* s_elementTable;

ElementTable& Table() {
    ASSERTMSG(s_elementTable, "s_elementTable");
    return *s_elementTable;
}

Head& HeadOf(uint32_t element) {
    ASSERTMSG(element < ITEM_ELEMENTS, "element < arrsize(m_elementCache)");
    return Table().m_elementCache[element];
}

bool IsMaterial(uint32_t item) {
    return ItemCliValidate(item) && ItemCliGetData(item).type == ITEM_TYPE_MATERIAL;
}

// After the last entry whose quantity is not above the new one.
void Link(uint32_t element, uint32_t index) {
    ElementTable& t = Table();
    Head& head = HeadOf(element);
    const uint32_t quantity = t.pool[index].quantity;
    // Points at the field holding the index, be it head.first or an entry's next, so inserting at
    // the front needs no special case. With stacks of 5, 10 and 20, a new 10 passes the 5 and the
    // old 10 and lands before the 20.
    uint32_t* link = &head.first;
    while (*link && quantity >= t.pool[*link].quantity)
        link = &t.pool[*link].next;
    t.pool[index].next = *link;
    *link = index;
    head.total += quantity;
}

// The element and the link that points at the item's entry; false when it has none.
bool Find(uint32_t item, uint32_t* element, uint32_t** link) {
    ElementTable& t = Table();
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
        for (uint32_t* l = &t.m_elementCache[e].first; *l; l = &t.pool[*l].next)
            if (t.pool[*l].item == item) {
                *element = e;
                *link = l;
                return true;
            }
    return false;
}

// Subtracts the quantity stored in the entry, so that must still be the old one. Afterwards the
// entry is in no chain and not free: the caller has to link or release it.
uint32_t Unlink(uint32_t element, uint32_t* link) {
    ElementTable& t = Table();
    const uint32_t index = *link;
    *link = t.pool[index].next;
    HeadOf(element).total -= t.pool[index].quantity;
    t.pool[index].next = 0;
    return index;
}

uint32_t TakeEntry() {
    ElementTable& t = Table();
    if (!t.freeList.empty()) {
        const uint32_t index = t.freeList.back();
        t.freeList.pop_back();
        return index;
    }
    // Growth may move the pool, so a link obtained from Find() must not be kept across this call.
    if (t.pool.size() == t.pool.capacity())
        t.pool.reserve(t.pool.capacity() + POOL_GROWTH);
    t.pool.push_back(Entry{});
    return static_cast<uint32_t>(t.pool.size() - 1);
}

// The entry must be unlinked first, since clearing next would cut off the rest of its chain.
void ReleaseEntry(uint32_t index) {
    ElementTable& t = Table();
    t.pool[index] = Entry{};
    if (t.freeList.size() == t.freeList.capacity())
        t.freeList.reserve(t.freeList.capacity() + FREE_GROWTH);
    t.freeList.push_back(index);
}

// The material's element; false (logged) when the game has no such element.
bool ElementOf(uint32_t item, uint32_t* element) {
    *element = ItemCliHasDetail(item) ? ItemCliGetElement(item) : ITEM_ELEMENTS;
    if (*element < ITEM_ELEMENTS)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "VnElementCache: material %u has no element; left out", item);
    return false;
}

}  // namespace

void VnElementCacheBuild() {
    ASSERTMSG(!s_elementTable, "!s_elementTable");
    s_elementTable = new ElementTable;
    s_elementTable->pool.reserve(POOL_RESERVE);
    // Takes index 0 before any material is added, so no real entry can get the index that means
    // end of chain.
    s_elementTable->pool.push_back(Entry{});
    uint32_t items[INVENTORY_ITEMS] = {}, count = 0;
    if (ItemCliHasPlayerInventory())
        ItemCliGetInventoryItems(ItemCliGetInventoryAgent(), INVENTORY_ITEMS, items, &count);
    for (uint32_t i = 0; i < count && i < INVENTORY_ITEMS; ++i)
        VnElementCacheAdd(items[i]);
}

void VnElementCacheDestroy() {
    ASSERTMSG(s_elementTable, "s_elementTable");
    delete s_elementTable;
    s_elementTable = nullptr;
}

bool VnElementCacheExists() {
    return s_elementTable != nullptr;
}

// The summed quantity, not the number of stacks.
uint32_t VnElementCacheCount(uint32_t element) {
    return HeadOf(element).total;
}

// Start with a cursor of 0 and stop when it turns -1. For a chain of entries 3 and 7, the first
// call returns the item of 3 and sets the cursor to 7, the second returns the item of 7 and sets
// -1. An empty element gives item 0 and -1 at once.
uint32_t VnElementCacheIterate(uint32_t element, int32_t* cursor) {
    const Head& head = HeadOf(element);
    if (*cursor < 0)
        return 0;
    const uint32_t index = *cursor == 0 ? head.first : static_cast<uint32_t>(*cursor);
    const Entry& entry = Table().pool[index < Table().pool.size() ? index : 0];
    *cursor = entry.next ? static_cast<int32_t>(entry.next) : -1;
    return entry.item;
}

bool VnElementCacheAdd(uint32_t item) {
    // Called for its assertion alone, so a missing table shows even when the item is rejected.
    Table();
    uint32_t element = 0;
    if (!IsMaterial(item) || !ElementOf(item, &element))
        return false;
    const uint32_t index = TakeEntry();
    Table().pool[index] = Entry{item, ItemCliGetQuantity(item), 0};
    Link(element, index);
    return true;
}

// Searches by id without validating the item, so an entry can be dropped after its item has gone.
bool VnElementCacheRemove(uint32_t item) {
    uint32_t element = 0, *link = nullptr;
    if (!Find(item, &element, &link))
        return false;
    ReleaseEntry(Unlink(element, link));
    return true;
}

bool VnElementCacheUpdate(uint32_t item) {
    Table();
    if (!IsMaterial(item) || ItemCliGetBagSlot(item) == ITEM_BAG_SLOTS)
        return false;
    uint32_t element = 0, *link = nullptr;
    if (!Find(item, &element, &link))
        return false;
    const uint32_t quantity = ItemCliGetQuantity(item);
    if (Table().pool[*link].quantity == quantity)
        return false;
    // Taken out and linked again, since a new quantity can change both place and total. With 5, 10
    // and 20, raising the 5 to 15 takes the total from 35 to 30 to 45 and the order becomes 10,
    // 15, 20.
    const uint32_t index = Unlink(element, link);
    Table().pool[index].quantity = quantity;
    Link(element, index);
    return true;
}
