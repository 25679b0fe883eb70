/*
 * Checks the bit readers and the Huffman code functions beneath the decompressor. Fields read from
 * known words, or by two readers side by side, must agree in value and position. For the codes,
 * lengths go in, HuffAssignCodes and HuffBuildDecoder each derive their side from them, and
 * symbols written with the codes must come back through HuffDecode. The last tests build lengths
 * from symbol counts and check their sizes, order and completeness.
 */
#include "Base/Compress/CmpHuff.h"

#include "CmpTestStream.h"
#include "Support/Fatal.h"

#include <vector>

namespace CmpHuffTest_cpp {

using namespace ICmp;

TEST(CmpBitReader, TakesWordsLittleEndianBitsMostSignificantFirst) {
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0xFF};
    CBitReader reader(bytes, sizeof bytes);  // the ninth byte is not a whole word
    EXPECT_EQ(reader.Read(4), 0x1u);
    EXPECT_EQ(reader.Read(8), 0x23u);
    EXPECT_EQ(reader.Read(0), 0u);
    // 12 bits of 0x12345678 are used, so its last 20 bits (0x45678) are joined with the top 4 bits
    // (0x9) of the next word, 0x9ABCDEF0.
    EXPECT_EQ(reader.Read(24), 0x456789u);  // across the word boundary
    EXPECT_EQ(reader.Read(28), 0xABCDEF0u);
    // Exactly 64 bits have been read. Using up the last whole word is not an overrun; asking for
    // more is.
    EXPECT_FALSE(reader.Overrun());
    EXPECT_EQ(reader.Read(31), 0u);  // past the end: zeros
    EXPECT_TRUE(reader.Overrun());
    // 31 bits is the widest field; a full 32 is a caller error and not a longer read.
    EXPECT_FATAL(reader.Read(32), "bitCount < 8 * sizeof(m_rackData0)");
}

// The register-held reader of the decoding loop reads exactly what the general one
// does, field for field and position for position, wherever it is allowed to start.
TEST(CmpBitReader, RackReaderMatchesTheGeneralReader) {
    std::vector<uint8_t> bytes(4 * 40 + 3);  // a partial word at the end
    uint32_t x = 99;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (uint32_t start : {0u, 1u, 31u, 32u, 33u, 63u, 100u, 1000u}) {
        CBitReader general(bytes.data(), static_cast<uint32_t>(bytes.size()));
        general.Consume(start);
        ASSERT_TRUE(CRackReader::CanStart(general)) << start;
        CRackReader rack(general);
        uint32_t fields = 0;
        // Room is asked once for four fields, so a true answer has to cover up to 4 * 31 = 124
        // bits.
        while (rack.Room()) {
            for (int i = 0; i < 4; ++i, ++fields) {
                // The top 5 bits of the new state give the width. x runs on from one start
                // position to the next, so each start sees other widths.
                uint32_t bitCount = (x = x * 1103515245 + 12345) >> 27;  // 0..31
                ASSERT_EQ(rack.Peek32(), general.Peek32()) << start << " " << fields;
                ASSERT_EQ(rack.Read(bitCount), general.Read(bitCount)) << start << " " << fields;
                ASSERT_EQ(rack.Pos(), general.Pos());
            }
        }
        // A reader that CanStart accepted must have room for at least one round of four fields.
        EXPECT_GE(fields, 4u);
        EXPECT_FALSE(general.Overrun());
        // Too near the end, the general reader keeps the work.
        general.SetPos(4 * 40 * 8 - 5 * 32 + 1);
        EXPECT_FALSE(CRackReader::CanStart(general));
    }
}

TEST(CmpHuff, LongCodesDecodeThroughEveryLength) {
    // Lengths 1, 2, ..., 30, 31, 31: a complete code reaching the longest length.
    std::vector<uint8_t> lengths;
    for (uint8_t len = 1; len <= MAX_CODE_BITS; ++len)
        lengths.push_back(len);
    // The second 31-bit code fills the gap left by 1/2 + 1/4 + ... + 1/2^31, which makes the code
    // complete.
    lengths.push_back(MAX_CODE_BITS);
    uint32_t n = static_cast<uint32_t>(lengths.size());
    std::vector<uint32_t> codes(n);
    ASSERT_TRUE(HuffAssignCodes(lengths.data(), n, codes.data()));
    static CHuffDecoder decoder;
    ASSERT_TRUE(HuffBuildDecoder(&decoder, lengths.data(), n));

    CmpTestStream s;
    std::vector<uint32_t> order;
    // 7 and n = 32 share no factor, so each run of 32 steps visits every symbol once, in the order
    // 0, 7, 14, 21, 28, 3, ... Short and long codes end up next to each other.
    for (uint32_t i = 0; i < 3 * n; ++i)
        order.push_back((i * 7) % n);
    // Codes are written directly with Bits, without a table in the stream, so only the code
    // assignment and the decoder are compared.
    for (uint32_t symbol : order)
        s.Bits(codes[symbol], lengths[symbol]);
    std::vector<uint8_t> bytes = s.Bytes();
    CBitReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (uint32_t symbol : order)
        ASSERT_EQ(HuffDecode(reader, decoder), symbol);
    EXPECT_FALSE(reader.Overrun());
}

TEST(CmpHuff, TablesThatDoNotFitAreRefused) {
    static CHuffDecoder decoder;
    // Three 1-bit codes would need 3/2 of the code space.
    const uint8_t overfull[] = {1, 1, 1};
    EXPECT_FALSE(HuffBuildDecoder(&decoder, overfull, 3));
    const uint8_t deepOverfull[] = {1, 2, 3, 3, 31};  // full at 3 bits, one more at 31
    EXPECT_FALSE(HuffBuildDecoder(&decoder, deepOverfull, 5));
    // 1/4 + 1/8 leaves code space unused, which is allowed; length 0 means the middle symbol has
    // no code.
    const uint8_t incomplete[] = {2, 0, 3};
    EXPECT_TRUE(HuffBuildDecoder(&decoder, incomplete, 3));
}

TEST(CmpHuff, LengthsFromCounts) {
    struct Case {
        const char* name;
        std::vector<uint32_t> freq;
        // One more than the last symbol with a nonzero count, which is the value HuffBuildLengths
        // returns. For a single symbol all lengths are 0, so only n = 3 tells that the symbol is
        // 2.
        uint32_t n;
        std::vector<uint8_t> lengths;  // expected, when given
    } cases[] = {
        {"none", {0, 0, 0}, 0, {0, 0, 0}},
        {"one symbol takes no bits", {0, 0, 9, 0}, 3, {0, 0, 0, 0}},
        {"two symbols", {5, 0, 1}, 3, {1, 0, 1}},
        {"skewed", {1, 2, 4, 8, 16}, 5, {4, 4, 3, 2, 1}},
        {"equal counts", {3, 3, 3, 3}, 4, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE so that an entry left unwritten, even one at or past n, fails the
        // comparison.
        std::vector<uint8_t> lengths(c.freq.size(), 0xEE);
        EXPECT_EQ(HuffBuildLengths(c.freq.data(), static_cast<uint32_t>(c.freq.size()), lengths.data()), c.n)
            << c.name;
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
}

TEST(CmpHuff, DeepTreesAreLimitedTo31BitsAndStayComplete) {
    // Fibonacci counts build a tree as deep as there are symbols.
    std::vector<uint32_t> freq = {1, 1};
    // The 45th count is 1134903170 and all 45 add up to 2971215072, so both still fit in 32 bits.
    while (freq.size() < 45)
        freq.push_back(freq[freq.size() - 1] + freq[freq.size() - 2]);
    std::vector<uint8_t> lengths(freq.size());
    ASSERT_EQ(HuffBuildLengths(freq.data(), static_cast<uint32_t>(freq.size()), lengths.data()), freq.size());
    uint64_t kraft = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
        ASSERT_GE(lengths[s], 1);
        ASSERT_LE(lengths[s], MAX_CODE_BITS);
        // A code of length L takes 2^(31 - L) of the 2^31 places; a sum of exactly 2^31 means none
        // is free or used twice. The sum is 64 bits wide so that too many short codes cannot wrap
        // to a matching value.
        kraft += uint64_t{1} << (MAX_CODE_BITS - lengths[s]);
        if (s) {
            EXPECT_LE(lengths[s], lengths[s - 1]) << "more frequent, not longer";
        }
    }
    EXPECT_EQ(kraft, uint64_t{1} << MAX_CODE_BITS);
    static CHuffDecoder decoder;
    EXPECT_TRUE(HuffBuildDecoder(&decoder, lengths.data(), static_cast<uint32_t>(lengths.size())));
}

}  // namespace CmpHuffTest_cpp
