/*
 * Checks the byte accounting of the memory pool: a total and a peak for the whole process, and
 * counts per thread slot. Tests note the counters first, then allocate, resize or free and compare
 * the difference, so memory already in use does not disturb them. Others replace the heap
 * functions, use up the thread slots or share one buffer between several users. Heap functions and
 * slots are global, so a test that changes them has to put them back before it ends.
 */
#include "External/Src/Mixr/src/SoundMemory.h"

#include "External/Src/Mixr/src/SoundOs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace SoundMemoryTest_cpp {

TEST(SoundMemory, ZeroBytesGiveDistinctBlocks) {
    void* a = SOUND_ALLOC(0);
    void* b = SOUND_ALLOC(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Even a block of zero bytes has to keep the 16-byte alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    SOUND_FREE(a);
    SOUND_FREE(b);
}

TEST(SoundMemory, CountsAndPeakFollowAllocations) {
    int64_t total = SoundPoolGetCurrent();
    int64_t mine = SoundMemorySnapshotTake();
    void* block = SOUND_ALLOC_ZERO(1000);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(static_cast<char*>(block)[i], 0);
    // The counter grows by exactly the bytes asked for, with no bookkeeping overhead included.
    EXPECT_EQ(SoundPoolGetCurrent(), total + 1000);
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 1000);
    // Earlier tests may have pushed the peak higher, so only a lower bound can be checked.
    EXPECT_GE(SoundPoolGetPeak(), total + 1000);

    // The new size replaces the old one in the count: 3000, not 1000 + 3000.
    block = SOUND_REALLOC(block, 3000);
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 3000);
    int64_t peak = SoundPoolGetPeak();
    EXPECT_GE(peak, total + 3000);
    SOUND_FREE(block);
    EXPECT_EQ(SoundPoolGetCurrent(), total);
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 0);
    // Freeing lowers the current total but leaves the peak where it was.
    EXPECT_EQ(SoundPoolGetPeak(), peak);
}

TEST(SoundMemory, ReallocOfNullAllocates) {
    int64_t mine = SoundMemorySnapshotTake();
    void* block = SOUND_REALLOC(nullptr, 40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 40);
    SOUND_FREE(block);
}

// Replacement heap functions: allocating and resizing fail, while freeing goes to the C heap.
static void* FailAlloc(uint32_t, uint32_t) {
    return nullptr;
}
static void* FailRealloc(void*, uint32_t, uint32_t) {
    return nullptr;
}
static void HeapFree(void* block, uint32_t) {
    free(block);
}

TEST(SoundMemory, FailedReallocKeepsTheOldBlockCounted) {
    int64_t mine = SoundMemorySnapshotTake();
    auto* block = static_cast<char*>(SOUND_ALLOC(64));
    ASSERT_NE(block, nullptr);
    memset(block, 7, 64);
    SoundPoolHeap failing = {FailAlloc, FailRealloc, HeapFree};
    SoundPoolSetHeap(&failing);
    EXPECT_EQ(SOUND_REALLOC(block, 128), nullptr);
    EXPECT_EQ(SOUND_ALLOC(8), nullptr);
    // The failing heap must be gone before the block is freed below, since the block was not
    // allocated through it.
    SoundPoolSetHeap(nullptr);
    // After a failed resize the caller still owns the old block: its 64 bytes stay counted, its
    // contents are intact and it still has to be freed.
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 64);
    EXPECT_EQ(block[63], 7);
    SOUND_FREE(block);
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 0);
}

TEST(SoundMemory, FreeOnAnotherThreadReturnsBothCounters) {
    int64_t total = SoundPoolGetCurrent();
    int64_t mine = SoundMemorySnapshotTake();
    void* block = SOUND_ALLOC(100);
    ASSERT_NE(block, nullptr);
    int64_t otherBefore = 0, otherAfter = 0;
    // The 100 bytes are counted for the thread that allocated them, so freeing them here must
    // lower that thread's count and leave this one's alone. The thread gives its slot back before
    // it ends, so that it does not stay taken. Joining at once makes the captured values readable
    // afterwards.
    std::thread([&] {
        otherBefore = SoundMemorySnapshotTake();
        SOUND_FREE(block);
        otherAfter = SoundMemorySnapshotTake();
        uint32_t id;
        SoundThreadGetCurrentId(&id);
        SoundPoolReleaseThreadSlot(id);
    }).join();
    EXPECT_EQ(otherAfter, otherBefore);
    EXPECT_EQ(SoundMemorySnapshotDelta(mine), 0);
    EXPECT_EQ(SoundPoolGetCurrent(), total);
}

TEST(SoundMemory, ThreadsBeyondTheThirtyFirstShareSlot32) {
    // Id 0 asks for the calling thread's own slot, and asking again must give the same one.
    uint32_t me = SoundPoolThreadSlot(0);
    ASSERT_LT(me, SOUND_POOL_SHARED_SLOT);
    EXPECT_EQ(SoundPoolThreadSlot(0), me);
    // Fill every free slot with made-up thread ids.
    std::vector<uint32_t> fillers;
    // Asking with an unknown id claims a free slot. The first id that lands in the shared slot
    // ends the loop and is not kept, since it owns no slot to release.
    for (uint32_t id = 0xF0000000u;; ++id) {
        uint32_t slot = SoundPoolThreadSlot(id);
        if (slot == SOUND_POOL_SHARED_SLOT)
            break;
        fillers.push_back(id);
    }
    int64_t sharedBefore = SoundPoolGetSlotBytes(SOUND_POOL_SHARED_SLOT);
    uint32_t slots[2] = {};
    void* blocks[2] = {};
    // The threads run one after the other, and neither finds a free slot, so their 10 bytes each
    // add up to 20 in the shared one.
    for (int i = 0; i < 2; ++i) {
        std::thread([&, i] {
            slots[i] = SoundPoolThreadSlot(0);
            blocks[i] = SOUND_ALLOC(10);
        }).join();
    }
    EXPECT_EQ(slots[0], SOUND_POOL_SHARED_SLOT);
    EXPECT_EQ(slots[1], SOUND_POOL_SHARED_SLOT);
    EXPECT_EQ(SoundPoolGetSlotBytes(SOUND_POOL_SHARED_SLOT), sharedBefore + 20);
    // Freed by the main thread, the bytes still go back to the shared slot where they were
    // counted.
    SOUND_FREE(blocks[0]);
    SOUND_FREE(blocks[1]);
    EXPECT_EQ(SoundPoolGetSlotBytes(SOUND_POOL_SHARED_SLOT), sharedBefore);

    // A freed lower slot does not move a thread that owns a higher one.
    uint32_t lowId = fillers.front();
    uint32_t lowSlot = SoundPoolThreadSlot(lowId);
    uint32_t highSlot = SoundPoolThreadSlot(fillers.back());
    SoundPoolReleaseThreadSlot(lowId);
    EXPECT_EQ(SoundPoolThreadSlot(fillers.back()), highSlot);
    // A new id takes the slot that was just freed.
    EXPECT_EQ(SoundPoolThreadSlot(0xEFFFFFFFu), lowSlot);
    // No real thread stands behind the made-up ids, so the test has to give their slots back for
    // later tests.
    SoundPoolReleaseThreadSlot(0xEFFFFFFFu);
    for (uint32_t id : fillers)
        SoundPoolReleaseThreadSlot(id);
}

TEST(SoundMemory, SharedBufferIsCountedAndFreedAtZero) {
    SoundSharedBuffer shared;
    int64_t total = SoundPoolGetCurrent();
    void* first = SoundSharedBufferAcquire(&shared, 16384, __FILE__, __LINE__);
    // Only the first acquire allocates; the second returns the same pointer and raises the count
    // to 2, so the total grows by 16384 once.
    void* second = SoundSharedBufferAcquire(&shared, 16384, __FILE__, __LINE__);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(shared.count, 2);
    EXPECT_EQ(SoundPoolGetCurrent(), total + 16384);
    EXPECT_EQ(SoundSharedBufferRelease(&shared, __FILE__, __LINE__), SOUND_OK);
    EXPECT_EQ(SoundPoolGetCurrent(), total + 16384);
    EXPECT_EQ(SoundSharedBufferRelease(&shared, __FILE__, __LINE__), SOUND_OK);
    EXPECT_EQ(SoundPoolGetCurrent(), total);
    EXPECT_EQ(shared.count, 0);
    // One release too many is accepted and must not push the count below zero.
    EXPECT_EQ(SoundSharedBufferRelease(&shared, __FILE__, __LINE__), SOUND_OK);
    EXPECT_EQ(shared.count, 0);
}

}  // namespace SoundMemoryTest_cpp
