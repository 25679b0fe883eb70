// Spare pools: a small allocator of fixed-size elements for modules that make and
// drop many records of one type (tree record copies, layout nodes, path records).
// Elements come from blocks whose element count doubles from about 256 bytes up
// to about 32 KiB; a freed element goes on the pool's free list and is reused,
// never returned to the heap alone. Blocks are released only all together.
// The element size is not stored: every call passes it, and it must be at least
// 4 and the same on every call for one pool. A pool does not lock; its owner does.
#pragma once

#include <cstdint>

struct CSparePool {
    void* m_free = nullptr;     // free elements, linked through their first word
    void* m_blocks = nullptr;   // allocated blocks, linked through their first word
    uint32_t m_lastCount = 0;   // element count of the newest block, 0 before the first

    CSparePool() = default;
    // Releases every block, so a pool that goes out of scope leaks nothing.
    ~CSparePool();
    CSparePool(const CSparePool&) = delete;
    CSparePool& operator=(const CSparePool&) = delete;
};

// Bytes before the first element of a block: the block link, padded so that
// elements whose size is a multiple of 16 stay 16-byte aligned.
inline constexpr uint32_t SPARE_POOL_BLOCK_HEADER = 16;

// Resets a pool to empty without releasing anything (for pools in raw memory).
void SparePoolInit(CSparePool* pool);
// An uninitialised element of `size` bytes; a new block is tagged with `tag` as its source name.
void* SparePoolAlloc(CSparePool* pool, uint32_t size, const char* tag);
// Puts an element of this pool back on its free list.
void SparePoolFree(CSparePool* pool, void* element);
// Frees every block of the pool and makes it empty again.
void SparePoolFreeAll(CSparePool* pool);
// Element count of the block that follows one of `previousCount` elements (0 before the first).
uint32_t SparePoolNextBlockCount(uint32_t size, uint32_t previousCount);
