/*
 * Hands out scratch buffers and takes them back, keeping the small ones for later requests. Each
 * buffer has a Space record that stays in a hash table keyed by the buffer's address; a returned
 * small buffer's record is in a free queue as well, largest first. SpaceAlloc takes the top of
 * that queue or makes a new record, and SpaceFree finds the record again from the bare pointer.
 * Queue and table are guarded by one lock, and a record must leave the table before its buffer
 * address changes or it is deleted.
 */
#include "Base/Services/Space.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"

#include <cstdint>

namespace {

struct Space {
    uint64_t m_key = 0;  // the buffer's address: a hash node's key sits at its start
    void* m_buffer = nullptr;
    size_t m_bytes = 0;
    HashLink m_hashLink;
    CPriQNode m_priority;
};

// Space holds a CPriQNode (virtual), so offsetof does not apply; the members' places are measured.
template <class M>
uint32_t SpaceOffset(M Space::*member) {
    static const Space probe;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                 reinterpret_cast<const char*>(&probe));
}

// The queue is a min-heap on signed differences: a negated size puts the largest on top.
uint32_t SpacePriority(size_t bytes) {
    // For example 4096 becomes 0xFFFFF000, which is -4096 as a signed number, and 65536 becomes
    // -65536, which is lower and so comes out first. The cast to 32 bits loses nothing for queued
    // buffers, as they hold at most SPACE_MAX_POOLED bytes.
    return 0u - static_cast<uint32_t>(bytes);
}

struct SpacePool {
    OsCritSect m_lock;
    TPriQ<Space> m_freeQueue;
    THashTable<Space> m_all;
    bool m_ready = false;

    ~SpacePool() { SpaceDestroyPool(); }
};

SpacePool s_pool;

// Built on first use (again after SpaceDestroyPool) and checked at exit.
SpacePool* Pool() {
    // The lock is initialised once per process, while the queue and table below are set up again
    // whenever SpaceDestroyPool has cleared m_ready.
    static bool once = [] {
        OsCritSectInit(&s_pool.m_lock);
        return true;
    }();
    (void)once;
    if (!s_pool.m_ready) {
        s_pool.m_freeQueue.m_priorityOffset = SpaceOffset(&Space::m_priority);
        HashTableInit(&s_pool.m_all, SpaceOffset(&Space::m_hashLink),
                      HASH_MAX_SLOTS_DEFAULT);
        s_pool.m_ready = true;
    }
    return &s_pool;
}

void SpaceHashAdd(SpacePool* pool, Space* space) {
    space->m_key = reinterpret_cast<uintptr_t>(space->m_buffer);
    pool->m_all.Add(space, HashKeyQword(space->m_key));
}

Space* SpaceNew(SpacePool* pool, size_t bytes) {
    Space* space = new Space;
    space->m_buffer = MEMALLOC(bytes, 0);
    space->m_bytes = bytes;
    space->m_priority.m_priority = SpacePriority(bytes);
    SpaceHashAdd(pool, space);
    return space;
}

}  // namespace

void* SpaceAlloc(size_t bytes, bool zero) {
    ASSERT(bytes > 0);
    SpacePool* pool = Pool();
    Space* space;
    {
        COsCritSectLock lock(&pool->m_lock);
        if (bytes <= SPACE_MAX_POOLED && pool->m_freeQueue.Count()) {
            // This is the largest free buffer, so if it is too small no other free one would fit
            // either.
            space = pool->m_freeQueue.Dequeue();
            if (space->m_bytes < bytes) {
                // The table key is the old address, so the record is unlinked first and added
                // again under the address it ends up with.
                pool->m_all.Unlink(space);
                void* grown = MEMREALLOC(space->m_buffer, bytes, MEM_FLAG_INPLACE);
                if (!grown) {
                    // The old content is not needed, so when the block cannot grow in place it is
                    // freed and replaced rather than copied.
                    MemFree(space->m_buffer);
                    grown = MEMALLOC(bytes, 0);
                }
                space->m_buffer = grown;
                space->m_bytes = bytes;
                space->m_priority.m_priority = SpacePriority(bytes);
                SpaceHashAdd(pool, space);
            }
        } else {
            space = SpaceNew(pool, bytes);
        }
    }
    // The buffer already belongs to this caller, so it is cleared outside the lock; only the
    // requested bytes are zeroed, though a reused buffer may be longer.
    if (zero)
        MemZero(space->m_buffer, bytes);
    return space->m_buffer;
}

void SpaceFree(void* buffer) {
    SpacePool* pool = Pool();
    COsCritSectLock lock(&pool->m_lock);
    Space* space = pool->m_all.FindQword(reinterpret_cast<uintptr_t>(buffer));
    ASSERTMSG(space, "space");
    if (space->m_bytes <= SPACE_MAX_POOLED) {
        // A linked node means the buffer is already in the free queue, so giving it back twice
        // stops here.
        ASSERTMSG(!space->m_priority.IsLinked(), "!priority->IsLinked()");
        pool->m_freeQueue.Add(space);
        return;
    }
    pool->m_all.Unlink(space);
    MemFree(space->m_buffer);
    delete space;
}

void SpaceDestroyPool() {
    if (!s_pool.m_ready)
        return;
    COsCritSectLock lock(&s_pool.m_lock);
    uint32_t spaceCount = 0;
    for (Space* space = s_pool.m_all.Head(); space; space = s_pool.m_all.Next(space))
        ++spaceCount;
    // Free buffers are in both the table and the queue, buffers in use only in the table, so
    // differing counts mean some are still out.
    ASSERTMSG(spaceCount == s_pool.m_freeQueue.Count(), "spaceReleased");
    s_pool.m_freeQueue.Clear();
    while (Space* space = s_pool.m_all.Head()) {
        s_pool.m_all.Unlink(space);
        MemFree(space->m_buffer);
        delete space;
    }
    HashTableDestroy(&s_pool.m_all);
    s_pool.m_ready = false;
}
