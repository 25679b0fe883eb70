// Headers of the tagged records most map chunks are made of. In the stripped stage a
// record is its tag byte alone; in every other stage the tag is followed by a u32 body
// length, so readers can skip records they do not handle. The codec knows nothing of
// record bodies: each chunk codec reads and writes its own. Every bound failure is a
// false result (the chunk codec fails its import); nothing reads past the chunk's end.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// Reads the next header; true when its tag is the expected one and (with lengths) the
// body lies inside [cursor, end). bytes must be null in the stripped stage.
bool MsChunkReadRecord(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                       uint32_t* bytes);
// Reads the next header whatever its tag; true when one was read and (with lengths) the
// body lies inside the chunk.
bool MsChunkReadNext(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                     uint32_t* bytes);
// Skips a whole record (stages with lengths only); true when it lay inside the chunk.
bool MsChunkSkipRecord(uint32_t stage, const uint8_t** cursor, const uint8_t* end);
// Appends a record header; with lengths, *lengthPos (when given) receives the offset of
// the length field for MsChunkEndRecord.
void MsChunkBeginRecord(uint32_t stage, uint32_t tag, uint32_t bytes, uint32_t* lengthPos,
                        TArray<uint8_t>* buffer);
// Patches the length field at lengthPos with the number of bytes written after it.
void MsChunkEndRecord(uint32_t stage, uint32_t lengthPos, TArray<uint8_t>* buffer);
