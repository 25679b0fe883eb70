/*
 * Hands out heap blocks with a header in front and keeps byte counters that match what is live.
 * Allocation fills the header and adds to the total and to the thread's slot; free and realloc
 * step back from the user pointer to the header to subtract the same size from the same slot.
 * SlotOf, Count and Uncount expect the lock to be held, and the public functions take it. The
 * shared buffer at the end is a reference count on top of one pool block.
 */
#include "External/Src/Mixr/src/SoundMemory.h"

#include "External/Src/Mixr/src/SoundOs.h"

#include <cstdlib>
#include <cstring>

namespace {

void* HeapAlloc(uint32_t size, uint32_t) {
    return malloc(size);
}
void* HeapRealloc(void* block, uint32_t size, uint32_t) {
    return realloc(block, size);
}
void HeapFree(void* block, uint32_t) {
    free(block);
}

constexpr SoundPoolHeap C_HEAP = {HeapAlloc, HeapRealloc, HeapFree};

// The one pool. Plain static data (no constructor), so it is usable before any
// static initialiser of the engine runs.
struct SoundMemoryPool {
    SoundPoolHeap heap;
    SoundCrit* lock;
    int64_t counters[SOUND_POOL_THREAD_SLOTS + 1];  // 0 = total
    // Indexed by slot number, so entry 0 is unused; an id of 0 marks a free slot. The shared slot
    // 32 has a counter but no entry here.
    uint32_t threadIds[SOUND_POOL_THREAD_SLOTS];    // owners of slots 1..31
    int64_t peak;
};

SoundMemoryPool s_pool = {C_HEAP, nullptr, {}, {}, 0};

SoundCrit* Lock() {
    // The static record: creating it allocates nothing; the first caller, whatever its
    // thread, initialises it exactly once.
    static SoundCrit* const s_lock = [] {
        SoundCritCreate(&s_pool.lock, true);
        return s_pool.lock;
    }();
    return s_lock;
}

uint32_t CurrentThreadId() {
    uint32_t id = 0;
    SoundThreadGetCurrentId(&id);
    return id;
}

// Under the lock. A thread keeps the slot it owns even when a lower one has been
// freed since, so its counter (and any snapshot of it) never moves to another slot.
uint32_t SlotOf(uint32_t threadId) {
    uint32_t freeSlot = 0;
    for (uint32_t slot = 1; slot < SOUND_POOL_SHARED_SLOT; ++slot) {
        uint32_t owner = s_pool.threadIds[slot];
        if (owner == threadId)
            return slot;
        if (!owner && !freeSlot)
            freeSlot = slot;
    }
    // Nothing is recorded for a thread that falls back to the shared slot, so its next call scans
    // again and can claim a slot freed meanwhile.
    if (!freeSlot)
        return SOUND_POOL_SHARED_SLOT;
    s_pool.threadIds[freeSlot] = threadId;
    s_pool.counters[freeSlot] = 0;
    return freeSlot;
}

// Only the requested bytes count: a block of 100 adds 100, although the heap supplied 116.
void Count(SoundPoolHeader* header, uint32_t size) {
    header->size = size;
    header->blocks = 0;
    header->firstBlock = 0;
    header->slot = SlotOf(CurrentThreadId());
    s_pool.counters[0] += size;
    s_pool.counters[header->slot] += size;
    if (s_pool.counters[0] > s_pool.peak)
        s_pool.peak = s_pool.counters[0];
}

void Uncount(const SoundPoolHeader* header) {
    s_pool.counters[0] -= header->size;
    s_pool.counters[header->slot] -= header->size;
}

void* Allocate(uint32_t size, bool zero) {
    // Without this test the sum below would wrap: 0xFFFFFFF8 plus 16 becomes 8, and the block
    // would be far smaller than the caller believes.
    if (size > UINT32_MAX - SOUND_POOL_HEADER_BYTES)
        return nullptr;
    CSoundCritLock lock(Lock());
    auto* header = static_cast<SoundPoolHeader*>(s_pool.heap.alloc(size + SOUND_POOL_HEADER_BYTES, 0));
    if (!header)
        return nullptr;
    Count(header, size);
    void* user = header + 1;
    if (zero)
        memset(user, 0, size);
    return user;
}

}  // namespace

void* SoundPoolAlloc(uint32_t size, const char*, int, uint32_t) {
    return Allocate(size, false);
}

void* SoundPoolAllocZero(uint32_t size, const char*, int, uint32_t) {
    return Allocate(size, true);
}

void* SoundPoolRealloc(void* block, uint32_t size, const char*, int, uint32_t) {
    if (!block)
        return Allocate(size, false);
    if (size > UINT32_MAX - SOUND_POOL_HEADER_BYTES)
        return nullptr;
    CSoundCritLock lock(Lock());
    auto* old = static_cast<SoundPoolHeader*>(block) - 1;
    SoundPoolHeader saved = *old;
    // The size is subtracted before the resize because a successful realloc may free the old
    // header.
    Uncount(old);
    auto* header = static_cast<SoundPoolHeader*>(s_pool.heap.realloc(old, size + SOUND_POOL_HEADER_BYTES, 0));
    if (!header) {
        // The old block is untouched; count it again against its own slot.
        s_pool.counters[0] += saved.size;
        s_pool.counters[saved.slot] += saved.size;
        return nullptr;
    }
    // The resized block now belongs to the calling thread's slot. If slot 5 grows a block of 100
    // from slot 2 to 300, slot 2 loses 100, slot 5 gains 300 and the total rises by 200.
    Count(header, size);
    return header + 1;
}

SoundResult SoundPoolFree(void* block, const char*, int, uint32_t) {
    CSoundCritLock lock(Lock());
    auto* header = static_cast<SoundPoolHeader*>(block) - 1;
    Uncount(header);
    header->slot = 0;
    s_pool.heap.free(header, 0);
    return SOUND_OK;
}

uint32_t SoundPoolThreadSlot(uint32_t threadId) {
    if (!threadId)
        threadId = CurrentThreadId();
    CSoundCritLock lock(Lock());
    return SlotOf(threadId);
}

void SoundPoolReleaseThreadSlot(uint32_t threadId) {
    CSoundCritLock lock(Lock());
    for (uint32_t slot = 1; slot < SOUND_POOL_SHARED_SLOT; ++slot) {
        // A thread counted in the shared slot has no entry, so the loop ends without changing
        // anything.
        if (s_pool.threadIds[slot] == threadId) {
            s_pool.threadIds[slot] = 0;
            s_pool.counters[slot] = 0;
            return;
        }
    }
}

int64_t SoundMemorySnapshotTake() {
    uint32_t id = CurrentThreadId();
    CSoundCritLock lock(Lock());
    // Taking a snapshot can itself claim a slot, whose counter then starts at 0.
    return s_pool.counters[SlotOf(id)];
}

int64_t SoundMemorySnapshotDelta(int64_t snapshot) {
    // The result is negative when more of this slot's bytes were freed than allocated, whichever
    // thread freed them.
    return SoundMemorySnapshotTake() - snapshot;
}

int64_t SoundPoolGetCurrent() {
    return SoundPoolGetSlotBytes(0);
}

int64_t SoundPoolGetPeak() {
    CSoundCritLock lock(Lock());
    return s_pool.peak;
}

int64_t SoundPoolGetSlotBytes(uint32_t slot) {
    if (slot > SOUND_POOL_SHARED_SLOT)
        return 0;
    CSoundCritLock lock(Lock());
    return s_pool.counters[slot];
}

void SoundPoolSetHeap(const SoundPoolHeap* heap) {
    CSoundCritLock lock(Lock());
    // Blocks do not record which heap made them. A live block is resized or freed through the
    // callbacks set at that time, so a new heap must accept blocks from the one before.
    s_pool.heap = heap ? *heap : C_HEAP;
}

void* SoundSharedBufferAcquire(SoundSharedBuffer* shared, uint32_t size, const char* file, int line) {
    // Size matters only to the first user; later ones get the existing buffer whatever they ask
    // for, so all users must agree on a size. A failed allocation leaves the count at 0, and the
    // next call tries again.
    if (!shared->count) {
        shared->buffer = SoundPoolAlloc(size, file, line, 0);
        if (!shared->buffer)
            return nullptr;
    }
    ++shared->count;
    return shared->buffer;
}

SoundResult SoundSharedBufferRelease(SoundSharedBuffer* shared, const char* file, int line) {
    // The test for a positive count makes a release of an unused buffer do nothing, rather than
    // drive the count below 0.
    if (shared->count > 0 && --shared->count == 0) {
        void* buffer = shared->buffer;
        shared->buffer = nullptr;
        return SoundPoolFree(buffer, file, line, 0);
    }
    return SOUND_OK;
}
