/*
 * Checks bit packing and unpacking, and the Huffman tables and decoder that work on top of the
 * reader. Bits run from the top of each byte downwards, and the streams are packed by
 * TrnWriterBits, so the reader is tested apart from CTrnBitWriter. In the decoding tests one
 * reader serves throughout: it reads a stored table, the decoder is built from that table, and the
 * same reader, aligned to the next byte, then supplies the message. Decoder and table are each
 * freed by their own call.
 */
#include "Engine/Map/Terrain/TrnBits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "MapWriter/TrnWriter.h"
#include "Support/Fatal.h"

namespace TrnBitsTest_cpp {

namespace {

TEST(TrnBits, ReaderWindowOverShortInput) {
    const uint8_t data[] = {0xAB, 0xCD, 0xEF};
    CTrnBitReader reader;
    reader.Create(data, 3);
    EXPECT_EQ(reader.Peek(32), 0xABCDEF00u);
    EXPECT_EQ(reader.BitsConsumed(), 0u);
    reader.Skip(8);
    EXPECT_EQ(reader.Peek(32), 0xCDEF0000u);
    EXPECT_EQ(reader.BitsConsumed(), 8u);
    EXPECT_EQ(reader.Read(16), 0xCDEFu);
    EXPECT_TRUE(reader.Exhausted());
    // The count of consumed bits stops at the 24 that exist, so it cannot reveal an attempt to
    // read further.
    EXPECT_EQ(reader.Read(5), 0u);  // past the end reads zeros
    EXPECT_EQ(reader.BitsConsumed(), 24u);
}

TEST(TrnBits, WriterPacksFromTheTop) {
    uint8_t out[8] = {};
    CTrnBitWriter writer;
    writer.Create(out, out + sizeof(out));
    // Three bits 101 and then 00001 make 10100001, or 0xA1, in the top byte of the buffer.
    writer.Write(3, 5);
    writer.Write(5, 1);
    EXPECT_EQ(writer.Buffer(), 0xA1000000u);
    EXPECT_EQ(writer.FreeBits(), 24u);
    // Crossing the buffer stores four bytes and keeps the rest of the value.
    writer.Write(30, 0x3FFFFFFFu);
    // Of the 30 ones, 24 fill the first word and 6 open the next, leaving 32 - 6 = 26 free. Flush
    // then stores those six as 0xFC.
    EXPECT_EQ(writer.FreeBits(), 26u);
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[3], 0xFF);
    writer.Flush();
    EXPECT_EQ(out[4], 0xFC);
    EXPECT_EQ(out[5], 0x00);
}

TEST(TrnBits, WriterDropsBytesPastItsEnd) {
    uint8_t out[3] = {0x11, 0x11, 0x11};
    CTrnBitWriter writer;
    // The writer is told of two bytes only; the third is a guard that must keep its 0x11 although
    // 124 bits are written.
    writer.Create(out, out + 2);
    for (int i = 0; i < 4; ++i)
        writer.Write(31, 0x7FFFFFFFu);
    writer.Flush();
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x11);
}

TEST(TrnBits, ReaderReadsBackWhatIsPacked) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        TrnWriterBits bits;
        std::vector<std::pair<uint32_t, uint32_t>> fields;
        uint32_t total = 0;
        for (int i = 0; i < 200; ++i) {
            // Widths run from 1 to 31, the range the reader accepts, and this also keeps the shift
            // on the next line below 32.
            uint32_t n = 1 + random() % 31;
            uint32_t v = random() & ((1u << n) - 1);
            fields.push_back({n, v});
            bits.Put(n, v);
            total += n;
        }
        CTrnBitReader reader;
        reader.Create(bits.Bytes().data(), uint32_t(bits.Bytes().size()));
        uint32_t consumed = 0;
        for (auto [n, v] : fields) {
            ASSERT_EQ(reader.Read(n), v);
            consumed += n;
            ASSERT_EQ(reader.BitsConsumed(), consumed);
        }
        EXPECT_EQ(consumed, total);
        reader.Align();
        // Align skips the padding of the last byte, so the count ends on a whole number of bytes.
        EXPECT_EQ(reader.BitsConsumed(), uint32_t(bits.Bytes().size()) * 8);
        EXPECT_TRUE(reader.Exhausted());
    }
}

TEST(TrnBits, ProgrammingErrorsAreFatal) {
    const uint8_t data[8] = {};
    CTrnBitReader reader;
    reader.Create(data, 8);
    EXPECT_FATAL(reader.Read(0), "bitCount");
    EXPECT_FATAL(reader.Skip(32), "bitCount < 8 * sizeof(dword)");
    uint8_t out[4];
    CTrnBitWriter writer;
    writer.Create(out, out + 4);
    // The value 8 needs four bits, so it does not fit in the three it is given.
    EXPECT_FATAL(writer.Write(3, 8), "!(value & ~((1 << bitCount) - 1))");
    EXPECT_FATAL(writer.Write(32, 0), "bitCount < 8 * sizeof(dword)");
}

// A stored table: count width, counts for lengths 1 .. counts.size(), then the symbols.
std::vector<uint8_t> TableStream(uint32_t width, const std::vector<uint32_t>& counts,
                                 const std::vector<uint32_t>& symbols, uint32_t symbolBits, uint32_t tail) {
    // The stored width is one less than the bits each count takes: width 1 means two bits per
    // count. Counts {1, 1, 2} with four 2-bit symbols thus take 8 + 6 + 8 = 22 bits, padded to
    // three bytes.
    TrnWriterBits bits;
    bits.Put(8, width);
    for (uint32_t c : counts)
        bits.Put(width + 1, c);
    for (uint32_t s : symbols)
        bits.Put(symbolBits, s);
    for (uint32_t i = 0; i < tail; ++i)
        bits.Put(8, 0);
    return bits.Bytes();
}

TEST(TrnBits, CanonicalCodesAndFastTable) {
    // Symbols A..D are 0..3 of a four-symbol alphabet (2 bits each).
    auto stream = TableStream(1, {1, 1, 2}, {0, 1, 2, 3}, 2, 0);
    TrnWriterBits message;
    // Writes the codes 0, 10, 110 and 111 for symbols 0 to 3; symbol 3 becomes three bits of value
    // 6 + (3 - 2) = 7.
    for (uint32_t s : {3u, 0u, 2u, 1u, 0u})
        message.Put(s == 0 ? 1 : s == 1 ? 2 : 3, s == 0 ? 0 : s == 1 ? 2 : 6 + (s - 2));
    message.Align();
    stream.insert(stream.end(), message.Bytes().begin(), message.Bytes().end());

    CTrnBitReader reader;
    reader.Create(stream.data(), uint32_t(stream.size()));
    CTrnHuffTable table;
    TrnHuffTableCreate(&table, 4, 3);
    ASSERT_TRUE(TrnHuffTableRead(&table, &reader, 8));
    EXPECT_EQ(table.total, 4u);
    CTrnHuffDecoder decoder;
    TrnHuffDecoderBuild(&decoder, &table);
    EXPECT_EQ(decoder.codes[0], 0u);
    EXPECT_EQ(decoder.codes[1], 2u);
    EXPECT_EQ(decoder.codes[2], 6u);
    EXPECT_EQ(decoder.codes[3], 7u);
    // The fast table is indexed by the next eight bits, so a code of length n fills 2^(8 - n)
    // entries: 128, 64, 32 and 32 here.
    struct Range {
        uint32_t from, to, length, symbol;
    } ranges[] = {{0x00, 0x7F, 1, 0}, {0x80, 0xBF, 2, 1}, {0xC0, 0xDF, 3, 2}, {0xE0, 0xFF, 3, 3}};
    for (const Range& r : ranges)
        for (uint32_t v = r.from; v <= r.to; ++v) {
            ASSERT_EQ(decoder.fastLength[v], r.length) << v;
            ASSERT_EQ(decoder.fastSymbol[v], r.symbol) << v;
        }
    // The message was appended on a byte boundary, so the two padding bits after the 22-bit table
    // must be skipped first.
    reader.Align();
    for (uint32_t expected : {3u, 0u, 2u, 1u, 0u})
        EXPECT_EQ(TrnHuffDecode(&decoder, &reader), expected);
    TrnHuffDecoderFree(&decoder);
    TrnHuffTableFree(&table);
}

TEST(TrnBits, LongCodeWalksBitByBit) {
    std::vector<uint32_t> counts(12, 0);
    // Index 11 stands for length 12, beyond the eight bits the fast table covers, so its lengths
    // all stay 0 and decoding takes the slow path.
    counts[11] = 1;
    auto stream = TableStream(0, counts, {5}, 10, 0);
    TrnWriterBits message;
    message.Put(12, 0);  // the lone code is twelve zeros
    message.Put(12, 0xFFF);  // and this matches nothing
    // Keeps input beyond the second code, so the count of 24 below comes from the decoder giving
    // up after twelve bits and not from the end of the data.
    message.Put(8, 0);
    message.Align();
    stream.insert(stream.end(), message.Bytes().begin(), message.Bytes().end());
    CTrnBitReader reader;
    reader.Create(stream.data(), uint32_t(stream.size()));
    CTrnHuffTable table;
    TrnHuffTableCreate(&table, 1024, 12);
    ASSERT_TRUE(TrnHuffTableRead(&table, &reader, 8));
    CTrnHuffDecoder decoder;
    TrnHuffDecoderBuild(&decoder, &table);
    for (uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(decoder.fastLength[v], 0u);
    reader.Align();
    uint32_t start = reader.BitsConsumed();
    EXPECT_EQ(TrnHuffDecode(&decoder, &reader), 5u);
    EXPECT_EQ(reader.BitsConsumed() - start, 12u);
    // A failed match returns 0, which looks like symbol 0 to a caller; here the table's only
    // symbol is 5, so the two can be told apart.
    EXPECT_EQ(TrnHuffDecode(&decoder, &reader), 0u);  // no length matches
    EXPECT_EQ(reader.BitsConsumed() - start, 24u);
    TrnHuffDecoderFree(&decoder);
    TrnHuffTableFree(&table);
}

TEST(TrnBits, StoredTablesThatAreRefused) {
    // One bit allows two codes and two bits allow four, so counts of 3 and 5 cannot be coded. The
    // last two streams fill whole bytes exactly, 32 and 16 bits, so no padding can pass for
    // symbols. As the reader gives zeros past its end, the table read has to notice the shortage
    // itself.
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        bool ok;
    } cases[] = {
        {"valid", TableStream(1, {1, 1, 2}, {0, 1, 2, 3}, 2, 1), true},
        {"three codes of one bit", TableStream(1, {3, 0, 0}, {0, 1, 2}, 2, 1), false},
        {"five codes of two bits", TableStream(2, {0, 5, 0}, {0, 1, 2, 3, 0}, 2, 1), false},
        {"count width 31", TableStream(31, {}, {}, 2, 8), false},
        {"ends after the counts", TableStream(7, {1, 1, 2}, {}, 2, 0), false},
        {"too few symbol bits", TableStream(1, {1, 1, 2}, {0}, 2, 0), false},
    };
    for (Case& c : cases) {
        CTrnBitReader reader;
        reader.Create(c.stream.data(), uint32_t(c.stream.size()));
        CTrnHuffTable table;
        TrnHuffTableCreate(&table, 4, 3);
        EXPECT_EQ(TrnHuffTableRead(&table, &reader, 8), c.ok) << c.name;
        // The table is freed after a refused read as well as after a good one.
        TrnHuffTableFree(&table);
    }
}

}  // namespace

}  // namespace TrnBitsTest_cpp
