// Compression of file streams, delta updates and payloads: an LZ77 coder whose
// literals, copy lengths and copy distances use canonical Huffman codes sent with
// every block. Method 0 copies only from the output already produced; method 1 can
// also copy from the old version of the same data, so a new version travels as a
// delta against the one the client holds. The uncompressed size is not recorded in
// the stream: callers keep it beside the compressed data. A compressed size equal to
// the uncompressed size means the data is stored as it is.
//
// Both calls are re-entrant and keep no global state. Compressed data comes from
// outside (archive, file servers), so the decoder refuses anything damaged or cut
// short with a log line and false, never reading or writing out of bounds; sizes
// and buffers passed by the caller are its own responsibility (fatal assertions).
#pragma once

#include <cstdint>

// Decodes compressedBytes at compressedData into exactly outputBytes at outputData,
// copying from oldSourceData (may be null with 0 bytes) where the stream says so;
// false on corrupt or incomplete data (the output then holds what was decoded so far).
bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                   const void* oldSourceData, uint32_t oldSourceBytes);

// Compresses sourceBytes into outputData (room for sourceBytes bytes), as a delta
// against oldSourceData when given and of comparable size; flags must be 0. Sets
// *outputBytes; when it equals sourceBytes the output is the source unchanged.
void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData, uint32_t sourceBytes,
                 const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags);

// ---- GUID text ----------------------------------------------------------------------

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case, no braces) into buffer.
void GuidToString(const Guid& guid, uint32_t chars, char16_t* buffer);
// Reads 32 hexadecimal digits (either case, an optional leading "0x", "-" skipped
// between them); anything else before the 32nd digit fails with the GUID zeroed.
// What follows the 32nd digit is ignored.
bool GuidFromString(Guid* guid, const char16_t* text);
