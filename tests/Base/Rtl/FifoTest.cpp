#include "Base/Rtl/Fifo.h"

#include "Support/Fatal.h"

#include <vector>

namespace FifoTest_cpp {

template <class T>
static std::vector<int> Drain(TFifo<T>& fifo) {
    std::vector<int> out;
    while (fifo.Count())
        out.push_back(fifo.Pop());
    return out;
}

TEST(Fifo, GrowthRule) {
    struct Case {
        uint32_t step, alloc, minAlloc, expected;
    };
    const Case cases[] = {
        {0, 0, 3, 3},       // first allocation is exact
        {0, 8, 5, 8},       // already large enough
        {0, 4, 5, 8},       // small: doubles
        {0, 4, 9, 9},       // far above twice: exact
        {0, 40, 70, 104},   // 64 or more without a step: step becomes 64
        {0, 100, 150, 164},
        {10, 4, 6, 14},     // with a step: allocation + step
        {10, 30, 45, 50},   // step not enough: rounded up to the step
        {100, 4, 50, 104},  // below the step: allocation + step
    };
    for (const Case& c : cases) {
        TFifo<uint32_t> fifo(c.step);
        if (c.alloc)
            fifo.SetCount(c.alloc, 0);
        ASSERT_EQ(fifo.Alloc(), c.alloc);
        fifo.SetCount(c.minAlloc, 0);
        EXPECT_EQ(fifo.Alloc(), c.expected) << c.step << " " << c.alloc << " " << c.minAlloc;
    }
}

// Fills a buffer of allocation 4 so that its content wraps round the end.
template <class T>
static void FillWrapped(TFifo<T>& fifo) {
    for (int i = 1; i <= 4; ++i)
        fifo.Push(T(i));
    ASSERT_EQ(fifo.Alloc(), 4u);
    EXPECT_EQ(fifo.Pop(), T(1));
    EXPECT_EQ(fifo.Pop(), T(2));
    fifo.Push(T(5));
    fifo.Push(T(6));  // 3 4 at the end of storage, 5 6 at its start
}

TEST(Fifo, WrappedContentKeepsItsOrderWhenGrowing) {
    // Whether the block grows in place or moves depends on the heap; byte
    // elements give the heap a chance to grow in place, words mostly move.
    TFifo<uint32_t> words;
    FillWrapped(words);
    words.Push(7);
    EXPECT_EQ(words.Alloc(), 8u);
    EXPECT_EQ(Drain(words), (std::vector<int>{3, 4, 5, 6, 7}));

    TFifo<uint8_t> bytes;
    FillWrapped(bytes);
    bytes.Push(7);
    EXPECT_EQ(bytes.Alloc(), 8u);
    bytes.Push(8);
    bytes.Push(9);
    bytes.Push(10);
    EXPECT_EQ(Drain(bytes), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));

    // Growing a full buffer that ends exactly at the end of its storage.
    TFifo<uint8_t> full;
    for (int i = 1; i <= 4; ++i)
        full.Push(uint8_t(i));
    full.Push(5);
    full.Push(6);
    EXPECT_EQ(Drain(full), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Fifo, SmallerCountDropsTheOldest) {
    TFifo<uint32_t> fifo;
    FillWrapped(fifo);
    fifo.SetCount(0, 2);  // read position wraps to the storage start
    EXPECT_EQ(fifo.Count(), 2u);
    fifo.Push(7);
    EXPECT_EQ(Drain(fifo), (std::vector<int>{5, 6, 7}));
    fifo.Push(8);
    fifo.SetCount(0, 0);
    EXPECT_EQ(fifo.Count(), 0u);
    fifo.Push(9);
    EXPECT_EQ(Drain(fifo), (std::vector<int>{9}));
}

TEST(Fifo, PopOfEmptyIsFatal) {
    TFifo<uint32_t> fifo;
    EXPECT_FATAL(fifo.Pop(), "m_count");
}

}  // namespace FifoTest_cpp
