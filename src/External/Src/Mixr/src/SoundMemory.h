// The sound engine's memory pool: every engine allocation goes through it. Each block
// carries a 16-byte header (requested size, blocks used, first block, thread slot);
// the pool counts live bytes in total, per allocating thread and at their peak, all
// under one lock that lives in static storage, so the first allocation needs none of
// its own. A block freed on another thread is subtracted from the slot that allocated
// it. Slots 1..31 belong to one thread each; every thread beyond the 31st shares slot
// 32. The backing is the C heap, reached through three callbacks.
// Every call names the caller's source file and line: use the SOUND_ macros.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>
#include <new>
#include <utility>

inline constexpr uint32_t SOUND_POOL_HEADER_BYTES = 16;
inline constexpr uint32_t SOUND_POOL_THREAD_SLOTS = 32;  // slot 32 is the shared one
inline constexpr uint32_t SOUND_POOL_SHARED_SLOT = 32;

// The heap callbacks; the type flags are always 0 here.
struct SoundPoolHeap {
    void* (*alloc)(uint32_t size, uint32_t type);
    void* (*realloc)(void* block, uint32_t size, uint32_t type);
    void (*free)(void* block, uint32_t type);
};

// Header in front of every block handed out.
struct SoundPoolHeader {
    uint32_t size;        // requested bytes
    uint32_t blocks;      // 0 with the heap backing
    uint32_t firstBlock;  // fixed-block backing only
    uint32_t slot;        // thread slot the size is counted against
};
static_assert(sizeof(SoundPoolHeader) == SOUND_POOL_HEADER_BYTES);

// Allocates size bytes (contents undefined); null on failure.
void* SoundPoolAlloc(uint32_t size, const char* file, int line, uint32_t type);
// As SoundPoolAlloc with the requested bytes zeroed.
void* SoundPoolAllocZero(uint32_t size, const char* file, int line, uint32_t type);
// Resizes; null block allocates. On failure the old block stays valid and null returns.
void* SoundPoolRealloc(void* block, uint32_t size, const char* file, int line, uint32_t type);
// Frees a non-null block; SOUND_OK.
SoundResult SoundPoolFree(void* block, const char* file, int line, uint32_t type);

// The slot (1..32) of a thread id, claiming a free one; 0 means the calling thread.
uint32_t SoundPoolThreadSlot(uint32_t threadId);
// Frees the slot the thread owns, zeroing its counter.
void SoundPoolReleaseThreadSlot(uint32_t threadId);

// The calling thread's byte counter now, and its change since a snapshot.
int64_t SoundMemorySnapshotTake();
int64_t SoundMemorySnapshotDelta(int64_t snapshot);

// Live bytes, the highest value they reached, and a slot's counter (0 = total).
int64_t SoundPoolGetCurrent();
int64_t SoundPoolGetPeak();
int64_t SoundPoolGetSlotBytes(uint32_t slot);

// Replaces the backing (tests inject failures); null restores the C heap.
void SoundPoolSetHeap(const SoundPoolHeap* heap);

// A reference-counted scratch buffer shared by several users.
struct SoundSharedBuffer {
    void* buffer = nullptr;
    int32_t count = 0;
};
// Allocates the buffer (uninitialised) when unused, counts up and returns it; null when
// the allocation fails.
void* SoundSharedBufferAcquire(SoundSharedBuffer* shared, uint32_t size, const char* file, int line);
// Counts down and frees the buffer at 0; the free's result, SOUND_OK when nothing was freed.
SoundResult SoundSharedBufferRelease(SoundSharedBuffer* shared, const char* file, int line);

#define SOUND_ALLOC(size) SoundPoolAlloc((size), __FILE__, __LINE__, 0)
#define SOUND_ALLOC_ZERO(size) SoundPoolAllocZero((size), __FILE__, __LINE__, 0)
#define SOUND_REALLOC(block, size) SoundPoolRealloc((block), (size), __FILE__, __LINE__, 0)
#define SOUND_FREE(block) SoundPoolFree((block), __FILE__, __LINE__, 0)

// Builds an engine object in pool memory; null when the pool fails.
template <class T, class... Args>
T* SoundPoolNew(const char* file, int line, Args&&... args) {
    void* block = SoundPoolAlloc(sizeof(T), file, line, 0);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
// Destroys an object built by SoundPoolNew and frees its memory.
template <class T>
void SoundPoolDelete(T* object, const char* file, int line) {
    object->~T();
    SoundPoolFree(object, file, line, 0);
}
#define SOUND_NEW(Type, ...) SoundPoolNew<Type>(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define SOUND_DELETE(object) SoundPoolDelete((object), __FILE__, __LINE__)
