// Id cache: a set of non-zero 32-bit ids in an open-addressed table. An id's home slot is
// id & mask; collisions probe forward one slot, wrapping. The slot count is a power of two
// kept above 1.5 times the ids held, so adding never finds the table full. 0 marks an empty
// slot and cannot be stored. A cache belongs to one thread.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct CIdCache {
    uint32_t m_count = 0;     // distinct ids held
    uint32_t m_slotMask = 0;  // slot count - 1
    TArray<uint32_t> m_slots;
};

// Sizes an empty cache for n ids: the power of two at least 2n slots, all cleared.
void IdCacheInit(CIdCache* cache, uint32_t n);
// Adds n ids, growing the slots first when they would be more than two thirds full.
void IdCacheAddMany(CIdCache* cache, uint32_t n, const uint32_t* ids);
// True when added, false when already held; fatal "index != start" when the table is full.
bool IdCacheAdd(CIdCache* cache, uint32_t id);
// Whether id is held.
bool IdCacheContains(const CIdCache* cache, uint32_t id);
// Forgets every id; the slots are kept.
void IdCacheClear(CIdCache* cache);
