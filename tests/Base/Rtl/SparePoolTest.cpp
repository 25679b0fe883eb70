/*
 * Checks a pool that hands out small fixed-size elements: how its blocks grow, the order in which
 * elements come out, and what freeing does. The tests take elements with SparePoolAlloc and then
 * read the pool's own fields, so they depend on its layout, above all on a block starting with the
 * link to the next one. A freed element returns to the free list, while SparePoolFreeAll drops the
 * blocks and restarts the growth.
 */
#include "Base/Rtl/SparePool.h"

#include "Support/Fatal.h"

#include <cstring>
#include <set>
#include <vector>

namespace SparePoolTest_cpp {

// Follows the link held in the first bytes of a block until it is null; a pool without blocks
// gives 0.
static uint32_t CountBlocks(const CSparePool& pool) {
    uint32_t blocks = 0;
    for (void* block = pool.m_blocks; block; ++blocks)
        std::memcpy(&block, block, sizeof(block));
    return blocks;
}

TEST(SparePool, BlockCountsDoubleBetweenTheLimits) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> counts;
    };
    // The figures fit a first block of 256 bytes and a limit of 32768: for size 12, 256 / 12 = 21
    // and 32768 / 12 = 2730, so 2688 is followed by 2730 and not 5376.
    const Case cases[] = {
        {12, {21, 42, 84, 168, 336, 672, 1344, 2688, 2730, 2730}},
        {4, {64, 128, 256, 512, 1024, 2048, 4096, 8192, 8192}},
        // Large records: at least one per block, at least 512 per block at the top.
        {300, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {100000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
    };
    for (const Case& c : cases) {
        uint32_t previous = 0;
        for (uint32_t expected : c.counts) {
            uint32_t count = SparePoolNextBlockCount(c.size, previous);
            EXPECT_EQ(count, expected) << "size " << c.size << " after " << previous;
            previous = count;
        }
    }
}

TEST(SparePool, GrowsABlockOnlyWhenTheFreeListIsEmpty) {
    CSparePool pool;
    EXPECT_EQ(pool.m_lastCount, 0u);
    std::set<void*> seen;
    // The first block of 12-byte elements holds 21; the 22nd takes a block of 42.
    for (int i = 0; i < 21; ++i) {
        auto* element = static_cast<uint8_t*>(SparePoolAlloc(&pool, 12, "Test12"));
        std::memset(element, 0xA5, 12);  // the whole element is usable
        // insert reports false for a repeated address, so this proves that no element is handed
        // out twice.
        EXPECT_TRUE(seen.insert(element).second);
    }
    EXPECT_EQ(pool.m_lastCount, 21u);
    EXPECT_EQ(CountBlocks(pool), 1u);
    SparePoolAlloc(&pool, 12, "Test12");
    EXPECT_EQ(pool.m_lastCount, 42u);
    EXPECT_EQ(CountBlocks(pool), 2u);

    SparePoolFreeAll(&pool);
    EXPECT_EQ(pool.m_lastCount, 0u);
    EXPECT_EQ(pool.m_blocks, nullptr);
    EXPECT_EQ(pool.m_free, nullptr);
    SparePoolAlloc(&pool, 12, "Test12");
    EXPECT_EQ(pool.m_lastCount, 21u);  // starts over
}

TEST(SparePool, NewBlockIsUsedFromItsLastElementAndFreedElementsComeBackFirst) {
    CSparePool pool;
    auto* first = static_cast<uint8_t*>(SparePoolAlloc(&pool, 16, "Test16"));
    auto* second = static_cast<uint8_t*>(SparePoolAlloc(&pool, 16, "Test16"));
    EXPECT_EQ(first - second, 16);  // walking the block backwards
    // The free list is last in, first out: second is freed last and so comes back before first.
    SparePoolFree(&pool, first);
    SparePoolFree(&pool, second);
    EXPECT_EQ(SparePoolAlloc(&pool, 16, "Test16"), second);
    EXPECT_EQ(SparePoolAlloc(&pool, 16, "Test16"), first);
    EXPECT_EQ(CountBlocks(pool), 1u);
}

TEST(SparePool, TinyElementsStillHoldTheirLinks) {
    // 4-byte elements are smaller than a free-list link: they must not overlap.
    CSparePool pool;
    std::vector<uint32_t*> elements;
    for (uint32_t i = 0; i < 150; ++i) {
        auto* element = static_cast<uint32_t*>(SparePoolAlloc(&pool, 4, "Test4"));
        *element = i;
        elements.push_back(element);
    }
    // Freeing writes links into the even elements; in slots of only 4 bytes they would spill into
    // the odd neighbours checked below.
    for (uint32_t i = 0; i < 150; i += 2)
        SparePoolFree(&pool, elements[i]);
    for (uint32_t i = 1; i < 150; i += 2)
        EXPECT_EQ(*elements[i], i);
    EXPECT_EQ(pool.m_lastCount, 128u);  // 64, then 128
    EXPECT_EQ(CountBlocks(pool), 2u);
}

TEST(SparePool, RejectsElementsBelowFourBytes) {
    CSparePool pool;
    EXPECT_FATAL(SparePoolAlloc(&pool, 3, "Test3"), "size >= 4");
}

}  // namespace SparePoolTest_cpp
