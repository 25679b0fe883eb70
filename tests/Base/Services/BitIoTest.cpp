/*
 * Checks that what a bit writer packs into a byte array a bit reader gets back, low bits first. A
 * writer is bound to its array, written to and then flushed before the bytes are looked at; the
 * reader runs over those bytes and raises m_error once more bits are asked for than remain.
 */
#include "Base/Services/BitIo.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace BitIoTest_cpp {

namespace {

TEST(BitIo, FieldsPackLeastSignificantFirst) {
    TArray<uint8_t> bytes;
    CBitWriter writer;
    BitWriterInit(&writer, &bytes);
    BitWriterWrite(&writer, 3, 5);
    BitWriterWrite(&writer, 6, 33);
    BitWriterFlush(&writer);
    // 5 | 33 << 3 is 0x10D, nine bits, so the low byte 0x0D comes first and 0x01 holds the ninth
    // bit.
    ASSERT_EQ(bytes.Count(), 2u);
    EXPECT_EQ(bytes[0], 0x0D);
    EXPECT_EQ(bytes[1], 0x01);

    CBitReader reader;
    BitReaderInitArray(&reader, bytes);
    EXPECT_EQ(BitReaderRead(&reader, 3), 5u);
    EXPECT_EQ(BitReaderRead(&reader, 6), 33u);
    EXPECT_EQ(BitReaderBytesRead(&reader), 2u);
    EXPECT_FALSE(BitReaderIsDone(&reader));  // 7 padding bits still in the rack
    EXPECT_EQ(BitReaderRead(&reader, 7), 0u);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_FALSE(reader.m_error);
    EXPECT_EQ(BitReaderRead(&reader, 0), 0u);
    EXPECT_FALSE(reader.m_error);
    EXPECT_EQ(BitReaderRead(&reader, 1), 0u);
    EXPECT_TRUE(reader.m_error);
}

TEST(BitIo, WideFieldsStraddleBytes) {
    const uint32_t values[] = {0xDEADBEEF, 0xFFFFFFFF, 0, 0x80000001};
    TArray<uint8_t> bytes;
    CBitWriter writer;
    BitWriterInit(&writer, &bytes);
    BitWriterWrite(&writer, 5, 0x15);
    for (uint32_t v : values)
        BitWriterWrite(&writer, 32, v);
    BitWriterFlush(&writer);
    EXPECT_EQ(bytes.Count(), 17u);  // 133 bits
    CBitReader reader;
    BitReaderInit(&reader, bytes.Ptr(), bytes.Count());
    EXPECT_EQ(BitReaderRead(&reader, 5), 0x15u);
    for (uint32_t v : values)
        EXPECT_EQ(BitReaderRead(&reader, 32), v);
    EXPECT_FALSE(reader.m_error);
}

TEST(BitIo, ShortSourceAndMisuse) {
    const uint8_t one = 0xA7;
    CBitReader reader;
    BitReaderInit(&reader, &one, 1);
    EXPECT_EQ(BitReaderRead(&reader, 4), 0x7u);
    // Only four bits are left, 0xA; the missing high bits read as zero and the error is set.
    EXPECT_EQ(BitReaderRead(&reader, 8), 0xAu);
    EXPECT_TRUE(reader.m_error);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_FATAL(BitReaderRead(&reader, 33), "bitCount <= 32");

    TArray<uint8_t> bytes;
    CBitWriter writer;
    BitWriterInit(&writer, &bytes);
    EXPECT_FATAL(BitWriterWrite(&writer, 3, 8), "!(value & ~MathBitMaskCreate(bitCount))");
    EXPECT_FATAL(BitWriterWrite(&writer, 33, 0), "bitCount <= 32");
    // Clearing unbinds the array, so even a valid one-bit write is fatal afterwards.
    BitWriterClear(&writer);
    EXPECT_FATAL(BitWriterWrite(&writer, 1, 1), "m_targetArray");
}

}  // namespace

}  // namespace BitIoTest_cpp
