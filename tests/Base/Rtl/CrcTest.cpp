#include "Base/Rtl/Crc.h"

#include "Base/Rtl/Cpu.h"

#include "Support/Fatal.h"
#include "Support/VectorState.h"

#include <cstring>
#include <vector>

namespace CrcTest_cpp {

namespace {

// Bit-at-a-time definition of the same checksum, independent of the table code.
uint32_t ReferenceCrc(const uint8_t* data, size_t bytes) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < bytes; ++i) {
        c ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    }
    return ~c;
}

std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

}  // namespace

TEST(Crc, KnownCheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrcCompute(0, c.text, std::strlen(c.text)), c.crc) << c.text;
}

TEST(Crc, EmptyInputKeepsTheRunningValue) {
    EXPECT_EQ(CrcCompute(0, nullptr, 0), 0u);
    EXPECT_EQ(CrcCompute(0xDEADBEEF, "x", 0), 0xDEADBEEFu);
}

TEST(Crc, SplitAnywhereEqualsWholeAndMatchesReference) {
    std::vector<uint8_t> data = Pattern(1000);
    uint32_t whole = CrcCompute(0, data.data(), data.size());
    EXPECT_EQ(whole, ReferenceCrc(data.data(), data.size()));
    for (size_t split : {size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{500}, size_t{999}}) {
        uint32_t first = CrcCompute(0, data.data(), split);
        EXPECT_EQ(CrcCompute(first, data.data() + split, data.size() - split), whole) << split;
    }
    // Unaligned starts and every tail length of the eight-byte loop.
    for (size_t start = 0; start < 8; ++start) {
        for (size_t len = 0; len < 40; ++len)
            EXPECT_EQ(CrcCompute(0, data.data() + start, len), ReferenceCrc(data.data() + start, len));
    }
}

TEST(Crc, NullDataWithBytesIsFatal) {
    EXPECT_FATAL(CrcCompute(0, nullptr, 1), "data || !bytes");
}

// Each path the processor may take (wide and 128-bit carry-less multiplication, the
// table method) gives the reference value on the same data, over the lengths where
// the paths hand over to each other and from unaligned starts.
TEST(Crc, EveryDispatchedPathMatchesTheReference) {
    std::vector<uint8_t> data = Pattern(5000);
    const uint32_t limits[] = {~0u, ~0u & ~CPU_CLMUL_WIDE, 0};
    const uint32_t saved = CpuLimitFeatures(~0u);
    for (uint32_t limit : limits) {
        CpuLimitFeatures(limit);
        for (size_t start : {size_t{0}, size_t{1}, size_t{7}}) {
            for (size_t len : {size_t{63}, size_t{64}, size_t{65}, size_t{79}, size_t{80}, size_t{127}, size_t{128},
                               size_t{255}, size_t{256}, size_t{257}, size_t{300}, size_t{511}, size_t{512},
                               size_t{1000}, size_t{4096}, size_t{4990}}) {
                EXPECT_EQ(CrcCompute(0, data.data() + start, len), ReferenceCrc(data.data() + start, len))
                    << "limit " << limit << " start " << start << " length " << len;
            }
        }
        // Chained calls continue across the paths' block boundaries.
        uint32_t first = CrcCompute(0, data.data(), 333);
        EXPECT_EQ(CrcCompute(first, data.data() + 333, 4000), ReferenceCrc(data.data(), 4333)) << limit;
    }
    CpuLimitFeatures(saved);
}

// The 512-bit path hands its last folds to 128-bit code: the registers' upper halves must be
// left clear, or every later SSE instruction of the thread runs several times slower.
TEST(Crc, TheWidePathLeavesTheVectorUpperHalvesClear) {
    if (!(CpuFeatures() & CPU_CLMUL_WIDE) || !VectorStateReadable())
        GTEST_SKIP() << "no 512-bit carry-less multiplication or no register state report here";
    std::vector<uint8_t> data = Pattern(1000);
    for (size_t len : {size_t{256}, size_t{300}, size_t{1000}}) {
        const uint32_t crc = CrcCompute(0, data.data(), len);
        EXPECT_FALSE(VectorUpperHalvesInUse()) << "length " << len;
        EXPECT_EQ(crc, ReferenceCrc(data.data(), len)) << "length " << len;
    }
}

}  // namespace CrcTest_cpp
