/*
 * Both directions keep a 64-bit rack with the oldest bit at bit 0. The reader ORs whole bytes in
 * above the bits it holds and shifts fields out at the bottom; the writer ORs fields in above and
 * shifts whole bytes out. Writing 5 in 3 bits and then 1 in 2 bits leaves 01101 in the rack, which
 * BitWriterFlush appends as 0x0D.
 */
#include "Base/Services/BitIo.h"

#include "Base/Os/Assert.h"

namespace {

uint64_t BitMask(uint32_t bitCount) {
    // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart.
    return bitCount >= 64 ? ~0ull : (1ull << bitCount) - 1;
}

}  // namespace

void BitReaderInit(CBitReader* reader, const void* data, uint32_t bytes) {
    *reader = CBitReader{};
    reader->m_start = static_cast<const uint8_t*>(data);
    reader->m_cursor = reader->m_start;
    reader->m_end = reader->m_start + bytes;
}

void BitReaderInitArray(CBitReader* reader, const TArray<uint8_t>& byteArray) {
    BitReaderInit(reader, byteArray.Ptr(), byteArray.Count());
}

uint32_t BitReaderRead(CBitReader* reader, uint32_t bitCount) {
    ASSERTMSG(bitCount <= 32, "bitCount <= 32");
    // Loading stops as soon as the field is covered, so the rack holds at most 31 + 8 = 39 bits.
    while (reader->m_rackBitCount < bitCount && reader->m_cursor < reader->m_end) {
        reader->m_rackData |= static_cast<uint64_t>(*reader->m_cursor++) << reader->m_rackBitCount;
        reader->m_rackBitCount += 8;
    }
    // The source ran out: the bits left become the low part of the value, and emptying the rack
    // makes later reads return 0.
    if (reader->m_rackBitCount < bitCount) {
        reader->m_error = true;
        uint32_t value = static_cast<uint32_t>(reader->m_rackData);
        reader->m_rackData = 0;
        reader->m_rackBitCount = 0;
        return value;
    }
    uint32_t value = static_cast<uint32_t>(reader->m_rackData & BitMask(bitCount));
    reader->m_rackData = bitCount == 64 ? 0 : reader->m_rackData >> bitCount;
    reader->m_rackBitCount -= bitCount;
    return value;
}

uint32_t BitReaderBytesRead(const CBitReader* reader) {
    return static_cast<uint32_t>(reader->m_cursor - reader->m_start);
}

bool BitReaderIsDone(const CBitReader* reader) {
    return !reader->m_rackBitCount && reader->m_cursor == reader->m_end;
}

void BitWriterInit(CBitWriter* writer, TArray<uint8_t>* byteArray) {
    *writer = CBitWriter{};
    writer->m_targetArray = byteArray;
}

void BitWriterClear(CBitWriter* writer) {
    *writer = CBitWriter{};
}

void BitWriterWrite(CBitWriter* writer, uint32_t bitCount, uint32_t value) {
    ASSERTMSG(bitCount <= 32, "bitCount <= 32");
    // A stray high bit would be ORed into the place of the next field.
    ASSERTMSG(!(value & ~BitMask(bitCount)), "!(value & ~MathBitMaskCreate(bitCount))");
    ASSERTMSG(writer->m_targetArray, "m_targetArray");
    writer->m_rackData |= static_cast<uint64_t>(value) << writer->m_rackBitCount;
    writer->m_rackBitCount += bitCount;
    while (writer->m_rackBitCount >= 8) {
        writer->m_targetArray->Append(static_cast<uint8_t>(writer->m_rackData));
        writer->m_rackData >>= 8;
        writer->m_rackBitCount -= 8;
    }
}

void BitWriterFlush(CBitWriter* writer) {
    // With nothing pending no byte is added, so a second flush changes nothing.
    if (!writer->m_rackBitCount)
        return;
    ASSERTMSG(writer->m_rackBitCount < 8, "m_rackBitCount < 8");
    ASSERTMSG(writer->m_targetArray, "m_targetArray");
    writer->m_targetArray->Append(static_cast<uint8_t>(writer->m_rackData));
    writer->m_rackData = 0;
    writer->m_rackBitCount = 0;
}
