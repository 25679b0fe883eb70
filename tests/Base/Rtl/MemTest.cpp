/*
 * Checks the raw memory functions on small byte arrays, then the global new and delete. MemCmp is
 * tested first because the fill and copy test uses it to compare whole buffers, so bytes outside
 * the written range count too.
 */
#include "Base/Rtl/Mem.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Support/Fatal.h"

#include <cstdint>
#include <vector>

namespace MemTest_cpp {

TEST(Mem, CmpOrdersByTheFirstDifferingByte) {
    struct Case {
        std::vector<uint8_t> a, b;
        int result;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}, 0},
        {{1, 2, 3, 4, 5, 6, 0x80}, {1, 2, 3, 4, 5, 6, 0x7F}, 1},  // unsigned bytes
        {{1, 2, 3, 4, 5, 6, 0x7F}, {1, 2, 3, 4, 5, 6, 0x80}, -1},
        // A word compared as a number would order these the other way.
        {{1, 0xFF, 0, 0}, {2, 0, 0, 0}, -1},
        {{9, 9, 9, 9, 0, 0xFF}, {9, 9, 9, 9, 1, 0}, -1},
        {{}, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemCmp(c.a.data(), c.b.data(), c.a.size()), c.result) << c.a.size();
    // Unaligned blocks compare the same way.
    const uint8_t a[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // From a + 1 and b + 2 both blocks run 1 to 8, and the ninth pair is 9 against 10.
    const uint8_t b[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    EXPECT_EQ(MemCmp(a + 1, b + 2, 8), 0);
    EXPECT_EQ(MemCmp(a + 1, b + 2, 9), -1);
}

TEST(Mem, SetZeroAndCopyTouchOnlyTheirBytes) {
    uint8_t buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Only the low byte of the value is stored, so 0x1AB fills with 0xAB.
    MemSet(buf + 1, 0x1AB, 5);
    const uint8_t set[8] = {1, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 1, 1};
    EXPECT_EQ(MemCmp(buf, set, 8), 0);
    MemZero(buf + 2, 2);
    const uint8_t zeroed[8] = {1, 0xAB, 0, 0, 0xAB, 0xAB, 1, 1};
    EXPECT_EQ(MemCmp(buf, zeroed, 8), 0);
    // The source bytes are AB AB 01, so buf[2] becomes 1 and buf[3] keeps its zero.
    MemCopy(buf, set + 4, 3);
    const uint8_t copied[8] = {0xAB, 0xAB, 1, 0, 0xAB, 0xAB, 1, 1};
    EXPECT_EQ(MemCmp(buf, copied, 8), 0);
    // Null pointers are accepted when the count is zero.
    MemCopy(nullptr, nullptr, 0);
    MemSet(nullptr, 0, 0);
}

TEST(Mem, GlobalObjectsLiveInTheTaggedHeap) {
    // The heap's own size check proves the request went through it.
    EXPECT_FATAL(static_cast<void>(::operator new(size_t{MAX_ALLOC})), "bytes < MAX_ALLOC");
    int* object = new int(5);
    EXPECT_GE(MemSize(object), sizeof(int));
    delete object;
    int* objects = new int[0];
    EXPECT_NE(objects, nullptr);
    delete[] objects;
    delete static_cast<int*>(nullptr);
}

}  // namespace MemTest_cpp
