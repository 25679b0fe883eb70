/*
 * Keeps a set of ids by linear probing. IdCacheSetSlots sets the slots, mask and count together,
 * since probing relies on their agreement. IdCacheAdd does not grow the table, so IdCacheInit or
 * IdCacheAddMany must size it first.
 */
#include "Base/Services/IdCache.h"

#include "Base/Rtl/Mem.h"

namespace {

uint32_t IdCacheSlotsFor(uint32_t n) {
    // Five ids want 10 slots and get 16; none still get one slot, with mask 0.
    uint32_t want = n * 2;
    uint32_t slots = 1;
    while (slots < want)
        slots <<= 1;
    return slots;
}

void IdCacheSetSlots(CIdCache* cache, uint32_t slotCount) {
    cache->m_slots.SetCount(slotCount, slotCount);
    MemZero(cache->m_slots.Ptr(), slotCount * sizeof(uint32_t));
    cache->m_slotMask = slotCount - 1;
    cache->m_count = 0;
}

}  // namespace

void IdCacheInit(CIdCache* cache, uint32_t n) {
    // Resizing clears the slots, so a cache that holds ids is left as it is.
    if (cache->m_count)
        return;
    IdCacheSetSlots(cache, IdCacheSlotsFor(n));
}

void IdCacheAddMany(CIdCache* cache, uint32_t n, const uint32_t* ids) {
    uint64_t wanted = static_cast<uint64_t>(cache->m_count) + n;
    // 16 slots take up to 10 ids in place (30 < 32). Duplicates count as new here, and a table
    // without slots goes on to the rebuild.
    if (wanted * 3 < static_cast<uint64_t>(cache->m_slots.Count()) * 2) {
        for (uint32_t i = 0; i < n; ++i)
            IdCacheAdd(cache, ids[i]);
        return;
    }
    // The held ids are copied out first, because the resize clears them and the new mask changes
    // their home slots.
    TArray<uint32_t> all;
    all.Grow(cache->m_count + n, 0);
    for (uint32_t slot : cache->m_slots)
        if (slot)
            all.Append(slot);
    for (uint32_t i = 0; i < n; ++i)
        all.Append(ids[i]);
    IdCacheSetSlots(cache, IdCacheSlotsFor(cache->m_count + n));
    for (uint32_t id : all)
        IdCacheAdd(cache, id);
}

bool IdCacheAdd(CIdCache* cache, uint32_t id) {
    ASSERT(id);
    ASSERTMSG(cache->m_slots.Count(), "index != start");
    uint32_t start = id & cache->m_slotMask;
    uint32_t index = start;
    for (;;) {
        uint32_t held = cache->m_slots[index];
        if (held == id)
            return false;
        if (!held) {
            cache->m_slots[index] = id;
            ++cache->m_count;
            return true;
        }
        index = (index + 1) & cache->m_slotMask;
        ASSERTMSG(index != start, "index != start");
    }
}

bool IdCacheContains(const CIdCache* cache, uint32_t id) {
    // Id 0 would match an empty slot.
    if (!cache->m_count || !id)
        return false;
    uint32_t start = id & cache->m_slotMask;
    uint32_t index = start;
    do {
        uint32_t held = cache->m_slots[index];
        if (held == id)
            return true;
        // Ids are not removed singly, so an empty slot proves the id was not placed further on.
        if (!held)
            return false;
        index = (index + 1) & cache->m_slotMask;
    } while (index != start);
    return false;
}

void IdCacheClear(CIdCache* cache) {
    cache->m_count = 0;
    if (cache->m_slots.Count())
        MemZero(cache->m_slots.Ptr(), cache->m_slots.Count() * sizeof(uint32_t));
}
