// Bit streams: unsigned fields of 0 to 32 bits packed into bytes least significant bit
// first, a field straddling bytes as needed, the last byte padded with zero bits. Skill and
// equipment template codes, character records and packed preferences use this packing (not
// the compressor's, which is most significant bit first in words).
// Reading past the end never fails: missing bits read as 0 and the error flag is set, which
// callers check after a whole record. Writing must end with a flush.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct CBitReader {
    bool m_error = false;  // a read needed bits beyond the end
    uint32_t m_rackBitCount = 0;
    uint64_t m_rackData = 0;  // next bit at bit 0
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
};

struct CBitWriter {
    uint32_t m_rackBitCount = 0;  // 0-7 between calls
    uint64_t m_rackData = 0;
    TArray<uint8_t>* m_targetArray = nullptr;  // not owned
};

// Starts reading bytes bytes at data (not copied).
void BitReaderInit(CBitReader* reader, const void* data, uint32_t bytes);
// Starts reading an array's bytes.
void BitReaderInitArray(CBitReader* reader, const TArray<uint8_t>& byteArray);
// The next bitCount bits (fatal "bitCount <= 32"); missing bits read 0 and set the error flag.
uint32_t BitReaderRead(CBitReader* reader, uint32_t bitCount);
// Source bytes loaded so far (a partly consumed byte counts).
uint32_t BitReaderBytesRead(const CBitReader* reader);
// True when the rack is empty and every source byte has been loaded.
bool BitReaderIsDone(const CBitReader* reader);

// Starts writing to the end of byteArray (not owned).
void BitWriterInit(CBitWriter* writer, TArray<uint8_t>* byteArray);
// Drops pending bits and the target.
void BitWriterClear(CBitWriter* writer);
// Appends a field; value must fit bitCount bits (at most 32).
void BitWriterWrite(CBitWriter* writer, uint32_t bitCount, uint32_t value);
// Appends the pending bits as one last byte, zero above.
void BitWriterFlush(CBitWriter* writer);
