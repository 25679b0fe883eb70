// Chunk containers: the small tagged-chunk format in which maps, terrain
// textures, models, missions, sound scripts and interface textures are stored.
// A container is a 5-byte header (signature "ffvm", type 1-8) followed by
// chunks back to back, each an id, a byte count and the data, little-endian and
// unpadded; the data's own length ends the list. Readers open a block of bytes
// and look chunks up by id; writers create a container, fill chunks and
// serialise it. Type numbers and chunk ids belong to the users of the format.
//
// Policies:
// - The bytes given to RiffOpen come from outside (the archive, downloads):
//   a block that is not a container is refused with a log line and a null
//   handle, and chunk walking never reads past the block. A chunk that runs
//   past the end is dropped with everything after it; zero-byte chunks are
//   dropped with a log line; a later chunk with an id seen before replaces it.
// - Lock misuse and writes to a read-only container are programming errors
//   and fatal.
// - A container is not thread-safe; its user keeps it on one thread.
#pragma once

#include <cstdint>

struct HandleRec;
template <typename T>
class TArray;

// A chunk container; closed with HandleClose, which destroys it.
using HRiff = HandleRec*;

// The bytes "ffvm" read as a little-endian 32-bit number.
inline constexpr uint32_t RIFF_SIGNATURE = 0x6D766666;
inline constexpr uint32_t RIFF_TYPE_INVALID = 0;
inline constexpr uint32_t RIFF_TYPES = 9;
inline constexpr uint32_t RIFF_HEADER_BYTES = 5;

// RiffOpen / container flags.
inline constexpr uint32_t RIFF_OPEN_NO_COPY = 1;   // use the caller's bytes in place
inline constexpr uint32_t RIFF_CREATE_WRITE = 2;   // chunks may be written and replaced
inline constexpr uint32_t RIFF_CREATE_APPEND = 4;  // chunks may be added, not replaced

// The header in front of every chunk's data.
struct ChunkHdr {
    uint32_t id;
    uint32_t bytes;
};
static_assert(sizeof(ChunkHdr) == 8);

// The container type of a block, or RIFF_TYPE_INVALID when it is shorter than a
// header, has another signature or a type of RIFF_TYPES or more.
uint32_t RiffGetType(uint32_t dataBytes, const void* data);
// Opens a block as a container (a private copy unless RIFF_OPEN_NO_COPY, in which
// case the caller keeps the bytes unchanged and alive until the handle closes);
// null, with a log line, when the block has no valid header.
HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data);
// An empty writable container of type 1-8.
HRiff RiffCreate(uint32_t type);
// The chunk's data and size with one more read lock; null and 0 (no lock) when the
// chunk is absent or empty.
const void* RiffChunkLock(HRiff riff, uint32_t id, uint32_t* bytes);
// Releases one read lock.
void RiffChunkUnlock(HRiff riff, uint32_t id);
// The chunk's write buffer, emptied, for the caller to fill; creates the chunk when new.
TArray<uint8_t>* RiffChunkLockWrite(HRiff riff, uint32_t id);
// Commits the write buffer as the chunk's content; an empty buffer leaves the chunk out.
void RiffChunkUnlockWrite(HRiff riff, uint32_t id);
// Appends the serialised container to out.
void RiffWrite(HRiff riff, TArray<uint8_t>* out);
