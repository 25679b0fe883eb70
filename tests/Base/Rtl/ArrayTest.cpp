/*
 * Drives the growable array, the bit array and the tiled grid through short call sequences,
 * checking count, capacity, block address and content after each step. Capacity follows one growth
 * rule, tested first on its own and then through appends. The bit array tests compare whole word
 * lists, in which writes that can clear bits must leave no zero word on top. Calls that break a
 * precondition are expected to stop the program with the text of the failed condition.
 */
#include "Base/Rtl/Array.h"

#include "Support/Fatal.h"

#include <new>
#include <vector>

namespace ArrayTest_cpp {

TEST(Array, CalcAllocFollowsTheGrowthRule) {
    struct Case {
        uint32_t requested, current, chunkAfter, result;
    };
    // A request of at least twice the current size is granted as it stands (200 from 64). Below
    // that, small requests double (63 from 40 gives 80) and larger ones add a chunk (100 from 60
    // gives 124). Where one chunk is too little, the request is rounded up to a multiple of it:
    // 300 from 200 gives 320, since 264 is short. At 1024 the chunk itself becomes 128.
    const Case cases[] = {
        {1, 0, 64, 1},       {2, 1, 64, 2},       {5, 4, 64, 8},
        {200, 64, 64, 200},  {65, 64, 64, 128},   {129, 128, 64, 192},
        {100, 60, 64, 124},  {300, 200, 64, 320}, {1025, 1024, 128, 1152},
        {63, 40, 64, 80},    {1024, 1000, 128, 1128},
    };
    for (const Case& c : cases) {
        // The call can raise the chunk through the pointer, so each row needs a fresh 64.
        uint32_t chunk = 64;
        EXPECT_EQ(ArrayCalcAlloc(c.requested, c.current, &chunk), c.result)
            << c.requested << ", " << c.current;
        EXPECT_EQ(chunk, c.chunkAfter) << c.requested << ", " << c.current;
    }
}

TEST(Array, AppendsDoubleThenGrowByChunkThenDoubleTheChunk) {
    TArray<uint32_t> a(64);
    std::vector<uint32_t> allocs;
    for (uint32_t i = 0; i < 2304; ++i) {
        EXPECT_EQ(*a.Append(i), i);
        if (allocs.empty() || allocs.back() != a.Alloc())
            allocs.push_back(a.Alloc());
    }
    // Doubling runs up to 128, steps of 64 up to 1024 and steps of 128 up to 2048; the request for
    // 2049 then takes the first step of 256.
    const std::vector<uint32_t> expected = {
        1,   2,   4,   8,   16,  32,  64,  128, 192,  256,  320,  384,  448,  512,  576,  640,
        704, 768, 832, 896, 960, 1024, 1152, 1280, 1408, 1536, 1664, 1792, 1920, 2048, 2304};
    EXPECT_EQ(allocs, expected);
    EXPECT_EQ(a.Chunk(), 256u);
    // Every element survived each move to a bigger block.
    for (uint32_t i = 0; i < a.Count(); ++i)
        ASSERT_EQ(a[i], i);
}

TEST(Array, GrowMeetsLargeRequestsAndNeverShrinks) {
    TArray<uint16_t> a(64);
    // The second argument is the capacity asked for, the third the new count. From nothing, 100 is
    // granted exactly and not rounded to a chunk.
    ArrayGrow2(&a, 100, 0);
    EXPECT_EQ(a.Alloc(), 100u);
    EXPECT_EQ(a.Count(), 0u);
    ArrayGrowBy2(&a, 150);  // 150 > 100 but below twice 100: one chunk more
    EXPECT_EQ(a.Alloc(), 164u);
    EXPECT_EQ(a.Count(), 0u);
    a.Grow(10, 5);
    EXPECT_EQ(a.Alloc(), 164u);
    EXPECT_EQ(a.Count(), 5u);
    // Count 0 keeps the block; exact allocation 0 frees it.
    a.Grow(0, 0);
    EXPECT_EQ(a.Alloc(), 164u);
    EXPECT_NE(a.Ptr(), nullptr);
    ArraySetCount2(&a, 0, 0);
    EXPECT_EQ(a.Alloc(), 0u);
    EXPECT_EQ(a.Ptr(), nullptr);
}

TEST(Array, SetCountExactlyShrinksAndKeepsTheFirstElements) {
    TArray<uint32_t> a(4);
    for (uint32_t i = 0; i < 10; ++i)
        a.Append(i * 3);
    // Here the capacity is taken literally, unlike in Grow, so the block shrinks to four and
    // elements 4 to 9 are dropped.
    ArraySetCount4(&a, 4, 4);
    EXPECT_EQ(a.Alloc(), 4u);
    EXPECT_EQ(a.Count(), 4u);
    ArraySetCountWords(&a, 8, 6);
    EXPECT_EQ(a.Alloc(), 8u);
    EXPECT_EQ(a.Count(), 6u);
    // Elements 4 and 5 are counted but were never written, so only the first four have known
    // values.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], i * 3);
    EXPECT_FATAL(a.SetCount(2, 3), "count <= alloc");
}

TEST(Array, AccessOutsideTheCountIsFatal) {
    TArray<uint32_t> a;
    EXPECT_FATAL(a.Last(), "m_count");
    EXPECT_FATAL(a[0], "index < m_count");
    a.Append(7);
    a.Grow(10, 1);  // allocated but not counted
    EXPECT_EQ(*ArrayAt4(&a, 0), 7u);
    // Index 1 has storage behind it, yet the check is against the count, not the capacity.
    EXPECT_FATAL(ArrayAt4(&a, 1), "index < m_count");
    EXPECT_EQ(a.Last(), 7u);
}

TEST(Array, AppendFormsReturnWhatTheirCallersUse) {
    TArray<uint64_t> q;
    EXPECT_EQ(ArrayAppend8(&q, uint64_t{5}), 0u);
    EXPECT_EQ(ArrayAppend8(&q, uint64_t{6}), 1u);

    TArray<char> bytes(8);
    ArrayAppendByte(&bytes, 'a');
    char* tail = ArrayAllocBytes(&bytes, 3);
    tail[0] = 'b';
    tail[1] = 'c';
    tail[2] = 'd';
    EXPECT_EQ(bytes.Count(), 4u);
    EXPECT_EQ(std::string(bytes.Ptr(), bytes.Count()), "abcd");

    TArray<char16_t> text(2);
    // The result is the index where the appended run starts: 0 here, 3 for the next.
    EXPECT_EQ(ArrayAppendWchars(&text, u"abc", 3), 0u);
    // Appending the array's own content survives the block moving.
    EXPECT_EQ(ArrayAppendWchars(&text, text.Ptr(), 3), 3u);
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), u"abcabc");
    // An element of the array itself can be appended too.
    EXPECT_EQ(*text.Append(text[1]), u'b');
    EXPECT_EQ(text.Count(), 7u);
}

TEST(Array, AssignReplacesContentAndRefusesItsOwnBlock) {
    TArray<char16_t> a(16);
    ArrayAssign2(&a, u"hello", 5);
    ArrayAssign2(&a, u"hi", 2);
    EXPECT_EQ(std::u16string(a.Ptr(), a.Count()), u"hi");
    // The shorter text reuses the block of five that the first one needed.
    EXPECT_EQ(a.Alloc(), 5u);
    ArrayAssign2(&a, u"", 0);
    EXPECT_EQ(a.Count(), 0u);
    ArrayAssign2(&a, u"abcd", 4);
    // With the source at dest + 1 and two elements, both halves fail: dest + 2 lies beyond the
    // source, and source + 2 lies beyond dest.
    EXPECT_FATAL(ArrayAssign2(&a, a.Ptr() + 1, 2),
                 "(dest + count <= source) || (source + count <= dest)");
}

TEST(Array, FindSortedGivesTheLowerBound) {
    TArray<uint32_t> a;
    uint32_t index = 99;
    EXPECT_EQ(ArrayFindSorted4(&a, 4, &index), nullptr);
    EXPECT_EQ(index, 0u);
    for (uint32_t v : {2u, 4u, 4u, 9u, 0x80000000u})
        a.Append(v);
    struct Case {
        uint32_t key, index;
        bool found;
    };
    // The index is that of the first element not below the key: 4 gives the first of the two
    // fours, 5 gives 3, and a key above everything gives the count. The values with the top bit
    // set would fail under a signed compare.
    const Case cases[] = {{4, 1, true},  {5, 3, false}, {10, 4, false},         {1, 0, false},
                          {2, 0, true},  {9, 3, true},  {0x80000000u, 4, true}, {0xFFFFFFFFu, 5, false}};
    for (const Case& c : cases) {
        uint32_t* found = ArrayFindSorted4(&a, c.key, &index);
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_EQ(found, c.found ? a.Ptr() + c.index : nullptr) << c.key;
    }
}

TEST(Array, DestroyElementsFreesEveryMemberAndKeepsChunks) {
    TArray<uint32_t> members[3] = {TArray<uint32_t>(4), TArray<uint32_t>(8), TArray<uint32_t>(16)};
    for (uint32_t i = 0; i < 3; ++i)
        members[i].Grow(i + 1, i + 1);
    ArrayDestroyElements16(members, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(members[i].Ptr(), nullptr);
        EXPECT_EQ(members[i].Count(), 0u);
        EXPECT_EQ(members[i].Alloc(), 0u);
        EXPECT_EQ(members[i].Chunk(), 4u << i);
    }

    // Arrays held in an array are placed and released by their owner.
    TArray<TArray<uint32_t>> outer(2);
    // No constructor has run in the new tail, so each element is built in place. Three elements
    // with a chunk of 2 force the outer block to move.
    for (int i = 0; i < 3; ++i)
        new (outer.AllocTail(1)) TArray<uint32_t>(32);
    outer[2].Append(1);  // the member survived the outer block moving
    EXPECT_EQ(outer[2][0], 1u);
    ArrayDestroyElements16(outer.Ptr(), outer.Count());
}

TEST(Array, MoveTransfersTheBlock) {
    TArray<uint32_t> a(8);
    a.Append(1);
    uint32_t* block = a.Ptr();
    TArray<uint32_t> b(std::move(a));
    // The same address proves that the block changed hands instead of being copied.
    EXPECT_EQ(b.Ptr(), block);
    EXPECT_EQ(a.Ptr(), nullptr);
    EXPECT_EQ(a.Count(), 0u);
    a = std::move(b);
    EXPECT_EQ(a.Ptr(), block);
    EXPECT_EQ(a.Count(), 1u);
}

// Copies the words out so that a whole bit array can be compared at once. Bit n is bit n % 32 of
// word n / 32.
static std::vector<uint32_t> Words(const CBitArray& bits) {
    return std::vector<uint32_t>(bits.begin(), bits.end());
}

TEST(BitArray, SetGrowsWithZeroWords) {
    CBitArray bits;
    // 70 = 2 * 32 + 6, so bit 6 of word 2 is set and the words below it are added as zeros.
    BitArraySet(&bits, 70);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0, 0, 1u << 6}));
    BitArraySet(&bits, 0);
    BitArraySet(&bits, 31);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0x80000001u, 0, 1u << 6}));
}

TEST(BitArray, SetBitsWritesAcrossWordsAndTrimsTheTop) {
    CBitArray bits;
    // Bits 30 to 33: two land at the top of word 0 (0xC0000000), two at the bottom of word 1 (3).
    BitArraySetBits(&bits, 30, 4, 0xF);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xC0000000u, 0x3}));
    BitArraySetBits(&bits, 30, 4, 0);
    EXPECT_EQ(bits.Count(), 0u);

    BitArraySetBits(&bits, 16, 32, 0xFFFFFFFFu);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xFFFF0000u, 0xFFFF}));
    // 0xA5 shifted by 4 is 0xA50; it replaces bits 4 to 11 and leaves the rest of the word alone.
    BitArraySetBits(&bits, 4, 8, 0xA5);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xFFFF0A50u, 0xFFFF}));
    // Clearing a lower word leaves it in place: only the top word is trimmed.
    BitArraySetBits(&bits, 0, 32, 0);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0, 0xFFFF}));
    // A zero field beyond the top adds no words.
    BitArraySetBits(&bits, 100, 5, 0);
    EXPECT_EQ(bits.Count(), 2u);

    // 0x10 needs five bits, the field has four. The first half of the condition lets a full-width
    // field through, because a shift by the whole width is undefined in C++.
    EXPECT_FATAL(BitArraySetBits(&bits, 0, 4, 0x10),
                 "(count == 8 * sizeof(value)) || !(value >> count)");
}

TEST(BitArray, SetBytesCopiesLittleEndianAndTrims) {
    CBitArray bits;
    const uint8_t five[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    BitArraySetBytes(&bits, five, 5);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0x04030201u, 0x05}));
    const uint8_t zeros[] = {0xFF, 0, 0, 0, 0};
    // Word 1 becomes zero and is then dropped, which leaves one word.
    BitArraySetBytes(&bits, zeros, 5);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xFF}));
    // Words beyond the copied bytes are kept.
    BitArraySet(&bits, 64);
    BitArraySetBytes(&bits, five, 2);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0x0201, 0, 1}));
}

TEST(BitArray, OrMergesAndTrims) {
    CBitArray a;
    CBitArray b;
    BitArraySet(&a, 3);
    BitArraySet(&b, 40);
    BitArraySet(&b, 3);
    // Bit 40 is bit 8 of word 1 (0x100), so the destination has to gain a word.
    BitArrayOr(&a, &b);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{8, 0x100}));
    CBitArray empty;
    BitArrayOr(&a, &empty);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{8, 0x100}));
}

TEST(BitArray, FindSetAndClear) {
    CBitArray bits;
    for (uint32_t w : {0u, 0x10u, 0xFFFFFFFFu})
        bits.Append(w);
    struct Case {
        bool set;
        uint32_t word, mask;
        int32_t result;
    };
    // The mask applies to the starting word only. From word 1 with the low five bits masked off,
    // the set search passes 36 and finds 64; the clear search with the low four masked off gives
    // 37, as 36 is set. A zero mask skips the first word entirely.
    const Case cases[] = {
        {true, 0, ~0u, 36},       {true, 1, ~0u << 5, 64}, {true, 3, ~0u, -1},
        {false, 0, ~0u, 0},       {false, 1, ~0u << 4, 37}, {false, 2, ~0u, -1},
        {false, 0, 0, 32},
    };
    for (const Case& c : cases) {
        int32_t found = c.set ? BitArrayFindSet(&bits, c.word, c.mask)
                              : BitArrayFindClear(&bits, c.word, c.mask);
        EXPECT_EQ(found, c.result) << c.set << " " << c.word;
    }
}

TEST(BitArray, TrimDropsZeroTopWords) {
    CBitArray bits;
    for (uint32_t w : {1u, 0u, 2u, 0u, 0u})
        bits.Append(w);
    BitArrayTrim(&bits, 5);
    EXPECT_EQ(bits.Count(), 3u);
    // The argument is the number of words to start from: word 2 goes although it is not zero, then
    // the zero word 1, and the 1 in word 0 ends it.
    BitArrayTrim(&bits, 2);
    EXPECT_EQ(bits.Count(), 1u);
    EXPECT_FATAL(BitArrayTrim(&bits, 2), "count <= this->m_count");
}

TEST(ArrayTiled, RowSeekFindsTheCellAndTheRunInItsTile) {
    ArrayTiled grid;
    ArrayTiledInit(&grid, 2, 2);  // 64 x 64 cells
    ArrayTiledCursor cursor{};
    cursor.grid = &grid;
    struct Case {
        uint32_t x, y, endColumn;
        uint32_t tile, atX, atY, run;
    };
    const Case cases[] = {
        {33, 2, 40, 1, 33, 2, 7},    // run ends at the end column
        {40, 0, 64, 1, 40, 0, 24},   // run ends at the tile edge
        {5, 35, 64, 2, 5, 35, 27},   // second row of tiles
        {63, 63, 64, 3, 63, 63, 1},  // last cell
        {5, 100, 64, 0, 0, 0, 32},   // outside the tiles: back to (0, 0)
        {64, 0, 70, 2, 64, 0, 6},    // beyond the row: index still inside the tiles
        {10, 0, 10, 0, 10, 0, 0},    // empty run
    };
    // Tiles are 32 x 32 and numbered row by row, so the tile is (y / 32) * 2 + x / 32. For (64, 0)
    // that is 2, still one of the four, while (5, 100) gives 6 and is sent back to the origin.
    for (const Case& c : cases) {
        // Has to be set before the seek, which ends the run at this column or at the tile edge,
        // whichever comes first.
        cursor.endColumn = c.endColumn;
        ArrayTiledRowSeek(&cursor, c.x, c.y);
        EXPECT_EQ(cursor.tile, grid.tiles.Ptr() + c.tile) << c.x << ", " << c.y;
        EXPECT_EQ(cursor.x, c.atX);
        EXPECT_EQ(cursor.y, c.atY);
        EXPECT_EQ(cursor.run, c.run) << c.x << ", " << c.y;
        // Cells lie row by row within a tile: (33, 2) is 2 * 32 + 1 = 65 cells into tile 1.
        uint32_t* expectCell = grid.tiles[c.tile] + (c.atY % 32) * 32 + c.atX % 32;
        EXPECT_EQ(cursor.cell, expectCell);
        // runLast is inclusive, so an empty run has no cell to name and gives null.
        EXPECT_EQ(cursor.runLast, c.run ? expectCell + c.run - 1 : nullptr);
    }
    // Cells written through a cursor are where a later seek finds them.
    cursor.endColumn = 64;
    ArrayTiledRowSeek(&cursor, 30, 40);
    // The run holds columns 30 and 31 only; column 32 is in the next tile and must still read zero
    // below.
    for (uint32_t* cell = cursor.cell; cell <= cursor.runLast; ++cell)
        *cell = 7;
    ArrayTiledRowSeek(&cursor, 31, 40);
    EXPECT_EQ(*cursor.cell, 7u);
    ArrayTiledRowSeek(&cursor, 32, 40);
    EXPECT_EQ(*cursor.cell, 0u);
    ArrayTiledDestroy(&grid);
    EXPECT_EQ(grid.tiles.Count(), 0u);
}

}  // namespace ArrayTest_cpp
