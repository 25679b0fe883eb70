/*
 * Checks a pool of reusable buffers, a hash set of ids, and helpers that classify characters and
 * walk packed strings. The pool is shared by the whole process, so its tests empty it first and
 * last, and hand back each buffer before doing so. The other tests work on local objects and do
 * not depend on one another.
 */
#include "Base/Services/CharClass.h"
#include "Base/Services/IdCache.h"
#include "Base/Services/Space.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SpaceTest_cpp {

namespace {

TEST(Space, SmallBufferIsReusedAndGrown) {
    // Starts from an empty pool, so that a buffer left by an earlier test cannot be the one handed
    // out here.
    SpaceDestroyPool();
    void* a = SpaceAlloc(100, false);
    SpaceFree(a);
    // The request for 50 fits the freed 100, so the same address comes back. Passing true asks for
    // zeroed bytes, and that must hold for a reused buffer too.
    void* b = SpaceAlloc(50, true);
    EXPECT_EQ(b, a);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(b)[i], 0);
    SpaceFree(b);
    // Too small for 200: the same space grows, and the grown buffer is what the pool knows.
    void* c = SpaceAlloc(200, false);
    // Writes all 200 bytes, so a buffer that was not really enlarged would be overrun here.
    std::memset(c, 0xAB, 200);
    SpaceFree(c);
    // The pool has to know the buffer by its address after growing, which may differ from `a`.
    EXPECT_EQ(SpaceAlloc(150, false), c);
    SpaceFree(c);
    SpaceDestroyPool();
}

TEST(Space, LargestFreeServesAndLargeAreNotPooled) {
    SpaceDestroyPool();
    void* small = SpaceAlloc(64, false);
    void* big = SpaceAlloc(4096, false);
    SpaceFree(small);
    SpaceFree(big);
    // The small buffer was freed first and would be enough for 10 bytes, yet the larger one is
    // served. The next request then gets the small one.
    EXPECT_EQ(SpaceAlloc(10, false), big);
    EXPECT_EQ(SpaceAlloc(10, false), small);
    // Both handed out: a third request gets a new buffer.
    void* third = SpaceAlloc(10, false);
    EXPECT_NE(third, small);
    EXPECT_NE(third, big);
    // Too large for the pool, so freeing it forgets it entirely. The second free finds no record,
    // whereas a pooled buffer freed twice fails on another check, shown in MisuseIsFatal.
    void* huge = SpaceAlloc(70000, false);
    SpaceFree(huge);
    EXPECT_FATAL(SpaceFree(huge), "space");
    SpaceFree(small);
    SpaceFree(big);
    SpaceFree(third);
    SpaceDestroyPool();
}

TEST(Space, MisuseIsFatal) {
    SpaceDestroyPool();
    EXPECT_FATAL(SpaceAlloc(0, false), "bytes > 0");
    int local = 0;
    EXPECT_FATAL(SpaceFree(&local), "space");
    void* a = SpaceAlloc(8, false);
    SpaceFree(a);
    EXPECT_FATAL(SpaceFree(a), "!priority->IsLinked()");
    void* held = SpaceAlloc(8, false);
    // The pool refuses to go while a buffer is handed out. After the refusal `held` is still
    // valid, so it can be freed and the pool destroyed.
    EXPECT_FATAL(SpaceDestroyPool(), "spaceReleased");
    SpaceFree(held);
    SpaceDestroyPool();
}

TEST(IdCache, SizingAndGrowth) {
    struct Case {
        uint32_t init;
        uint32_t slots;
    };
    // The slot counts fit the smallest power of two that is at least twice the requested number: 3
    // gives 6 and then 8, 5 gives 10 and then 16, and 0 gives 1.
    for (Case c : {Case{0, 1}, Case{3, 8}, Case{4, 8}, Case{5, 16}, Case{8, 16}}) {
        CIdCache cache;
        IdCacheInit(&cache, c.init);
        EXPECT_EQ(cache.m_slots.Count(), c.slots) << c.init;
    }
    // 1, 9, 17 and 33 all leave 1 when divided by 8, and so does 25, which is looked up later
    // without having been added.
    const uint32_t ids[] = {1, 9, 17, 2, 0xFFFFFFFF, 33};
    CIdCache inPlace;
    IdCacheInit(&inPlace, 3);
    IdCacheAddMany(&inPlace, 5, ids);  // 15 < 16: added in place
    EXPECT_EQ(inPlace.m_slots.Count(), 8u);
    EXPECT_EQ(inPlace.m_count, 5u);
    CIdCache grown;
    IdCacheInit(&grown, 3);
    // One id more than above: 3 x 6 = 18 is not below 2 x 8 = 16, so the table is resized for 6
    // ids, giving 16 slots.
    IdCacheAddMany(&grown, 6, ids);
    EXPECT_EQ(grown.m_slots.Count(), 16u);
    for (uint32_t id : ids)
        EXPECT_TRUE(IdCacheContains(&grown, id)) << id;
    // 0 was never added, so an unused slot must not be taken for it.
    EXPECT_FALSE(IdCacheContains(&grown, 0));
    EXPECT_FALSE(IdCacheContains(&grown, 25));
    // Adding a held id returns false and leaves the count alone.
    EXPECT_FALSE(IdCacheAdd(&grown, 9));
    EXPECT_EQ(grown.m_count, 6u);
    // Regrowth sizes for held + n and keeps what was held, once each.
    IdCacheAddMany(&grown, 6, ids);
    EXPECT_EQ(grown.m_count, 6u);
    // Sized for 6 held + 6 offered = 12 ids, doubled to 24 and rounded up to 32, although all six
    // were repeats.
    EXPECT_EQ(grown.m_slots.Count(), 32u);
    IdCacheClear(&grown);
    EXPECT_FALSE(IdCacheContains(&grown, 9));
    EXPECT_EQ(grown.m_slots.Count(), 32u);
    CIdCache full;
    // Room for 1 id gives 2 slots. IdCacheAdd does not grow the table, so the third id searches
    // all the way round to its start and is fatal.
    IdCacheInit(&full, 1);
    IdCacheAdd(&full, 1);
    IdCacheAdd(&full, 2);
    EXPECT_FATAL(IdCacheAdd(&full, 3), "index != start");
}

// A range index of -1 means the character is in no range. Being in a range does not make it a
// letter: 0xFF21 and 0xFF3B share range 14, but only the first is one. The pairs 0xFFE6 and 0xFFE7
// test the end of a range.
TEST(CharClass, RangesLettersAndFlags) {
    struct Case {
        char16_t ch;
        int range;
        bool letter;
    };
    for (Case c : {Case{0x7F, -1, false}, Case{0x4E00, 11, true}, Case{0x00, 0, false}, Case{'0', 1, false},
                   Case{' ', 1, false}, Case{'z', 1, true}, Case{0xD7, 2, true}, Case{0xA0, -1, false},
                   Case{0xFFE6, 16, false}, Case{0xFFE7, -1, false}, Case{0xFF21, 14, true},
                   Case{0xFF3B, 14, false}, Case{0x9FA6, -1, false}}) {
        EXPECT_EQ(CharGetRangeIndex(c.ch), c.range) << int(c.ch);
        EXPECT_EQ(CharIsNameLetter(c.ch), c.letter) << int(c.ch);
    }
    // The class covers 0x4E00 to 0x9FA5 inclusive, checked on both sides of each end.
    EXPECT_EQ(CharCjkClass(0x9FA6), 0);
    EXPECT_EQ(CharCjkClass(0x4DFF), 0);
    EXPECT_NE(CharCjkClass(0x4E00), 0);
    EXPECT_NE(CharCjkClass(0x9FA5), 0);
    EXPECT_EQ(CharToLowerAscii(u'Q'), u'q');
    // Only ASCII letters change case, so the accented capital at 0xC0 stays as it is.
    EXPECT_EQ(CharToLowerAscii(0xC0), 0xC0);
    EXPECT_EQ(CharToUpperAscii(u'q'), u'Q');
    EXPECT_EQ(CharToUpperAscii(u'['), u'[');
}

TEST(CharClass, PackedStringsAndWords) {
    // The last string, "d", has no terminator before the end of the block.
    const char16_t block[] = {u'a', u'b', 0, u'c', 0, u'd'};
    const char16_t* cursor = block;
    const char16_t* end = block + 6;
    EXPECT_EQ(StrNextPacked(&cursor, end), block);
    EXPECT_EQ(StrNextPacked(&cursor, end), block + 3);
    // An unterminated rest is not returned, and the cursor stays in front of it at index 5 instead
    // of moving to the end.
    EXPECT_EQ(StrNextPacked(&cursor, end), nullptr);
    EXPECT_EQ(cursor, block + 5);
    const char narrow[] = {'x', 0, 'y'};
    const char* n = narrow;
    EXPECT_STREQ(StrNextPackedAnsi(&n, narrow + 3), "x");
    EXPECT_EQ(StrNextPackedAnsi(&n, narrow + 3), nullptr);
    uint32_t src[3] = {1, 0xFFFFFFFF, 7};
    uint32_t dst[3] = {};
    // The count is in 32-bit words. Taken as bytes, it would leave dst[1] and dst[2] at 0.
    MemCopyWords(dst, src, 3);
    EXPECT_EQ(dst[1], 0xFFFFFFFFu);
    EXPECT_EQ(dst[2], 7u);
}

}  // namespace

}  // namespace SpaceTest_cpp
