#include "Base/Rtl/Crc.h"

#include "Support/Fatal.h"

#include <cstring>
#include <vector>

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
