#include "Base/Rtl/SparePool.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"

#include <algorithm>
#include <cstring>

// Links are pointers, stored with memcpy because elements of sizes like 12 are
// only 4-byte aligned.
static void* LoadLink(const void* where) {
    void* link;
    std::memcpy(&link, where, sizeof(link));
    return link;
}

static void StoreLink(void* where, void* link) {
    std::memcpy(where, &link, sizeof(link));
}

// Elements smaller than a pointer still need room for the free-list link.
static uint32_t ElementStride(uint32_t size) {
    return std::max<uint32_t>(size, sizeof(void*));
}

CSparePool::~CSparePool() {
    SparePoolFreeAll(this);
}

void SparePoolInit(CSparePool* pool) {
    pool->m_free = nullptr;
    pool->m_blocks = nullptr;
    pool->m_lastCount = 0;
}

uint32_t SparePoolNextBlockCount(uint32_t size, uint32_t previousCount) {
    uint32_t least = std::max<uint32_t>(1, 256 / size);
    uint32_t most = std::max<uint32_t>(512, 32768 / size);
    return std::clamp<uint32_t>(previousCount * 2, least, most);
}

void* SparePoolAlloc(CSparePool* pool, uint32_t size, const char* tag) {
    ASSERT(size >= 4);
    if (!pool->m_free) {
        uint32_t count = SparePoolNextBlockCount(size, pool->m_lastCount);
        uint32_t stride = ElementStride(size);
        auto* block = static_cast<uint8_t*>(
            MemAlloc(size_t{stride} * count + SPARE_POOL_BLOCK_HEADER, 0, tag, 0));
        StoreLink(block, pool->m_blocks);
        pool->m_blocks = block;
        pool->m_lastCount = count;
        // Pushed first to last, so the new block is handed out from its last element.
        uint8_t* element = block + SPARE_POOL_BLOCK_HEADER;
        for (uint32_t i = 0; i < count; ++i, element += stride) {
            StoreLink(element, pool->m_free);
            pool->m_free = element;
        }
    }
    void* element = pool->m_free;
    pool->m_free = LoadLink(element);
    return element;
}

void SparePoolFree(CSparePool* pool, void* element) {
    StoreLink(element, pool->m_free);
    pool->m_free = element;
}

void SparePoolFreeAll(CSparePool* pool) {
    void* block = pool->m_blocks;
    while (block) {
        void* next = LoadLink(block);
        MEMFREE(block);
        block = next;
    }
    SparePoolInit(pool);
}
