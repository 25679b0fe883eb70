// The bytes of an archive file: the 32-byte header at offset 0, the entry table of
// 24-byte entries and the directory of 8-byte slots. All integers are little-endian;
// the structures below are that layout on a little-endian host. Every stored range
// starts on a block boundary and owns whole blocks; ranges never overlap.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "archive structures are read in place");

// The magic is this base plus the program id (1 gives "3MV\x1A").
inline constexpr uint32_t ARCHIVE_MAGIC_BASE = 0x1A564D32;
inline constexpr uint32_t ARCHIVE_HEADER_SIZE = 32;
inline constexpr uint32_t ARCHIVE_BLOCK_SIZE_NEW = 512;
inline constexpr uint32_t ARCHIVE_BLOCK_SIZE_MAX = 65536;
inline constexpr uint32_t ARCHIVE_HEADER_TAIL_OFFSET = 16;
inline constexpr uint32_t ARCHIVE_HEADER_TAIL_SIZE = 16;

// Header flags.
inline constexpr uint32_t ARCHIVE_FLAG_MODIFYING = 1;          // a change is not yet committed
inline constexpr uint32_t ARCHIVE_FLAG_REPAIR_REQUESTED = 2;   // verify every stored file at open

// Entry flags.
inline constexpr uint8_t FLAG_ENTRY_USED = 1;
inline constexpr uint8_t FLAG_FIRST_STREAM = 2;

inline constexpr uint32_t SIGNATURE = 0x1A74664D;  // "Mft\x1A", entry 0 of every table
inline constexpr uint32_t INDEX_DESCRIPTOR = 0;
inline constexpr uint32_t INDEX_HEADER = 1;
inline constexpr uint32_t INDEX_DIRECTORY = 2;
inline constexpr uint32_t INDEX_MFT = 3;
inline constexpr uint32_t INDEX_FIRST_FILE = 16;
inline constexpr uint32_t ARCHIVE_MIN_ENTRIES = 16;

struct ArchiveHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t blockSize;
    uint32_t headerCrc;  // CRC-32 of the first 12 bytes
    // The tail, rewritten in place on its own.
    uint64_t tableOffset;
    uint32_t tableSize;
    uint32_t flags;
};
static_assert(sizeof(ArchiveHeader) == 32);
static_assert(offsetof(ArchiveHeader, headerCrc) == 12);
static_assert(offsetof(ArchiveHeader, tableOffset) == ARCHIVE_HEADER_TAIL_OFFSET);
static_assert(offsetof(ArchiveHeader, flags) == 28);

#pragma pack(push, 4)
struct ArchiveAlloc {
    uint64_t offset;  // block aligned; 0 when size is 0
    uint32_t size;
    uint16_t extraBytes;  // trailer bytes at the end of the stored bytes
    uint8_t flags;
    uint8_t stream;
    uint32_t nextStream;  // next entry of the same stored file; 0 ends the chain
};
#pragma pack(pop)
static_assert(sizeof(ArchiveAlloc) == 20);

// Entry 0 seen as the table descriptor.
struct ArchiveDescriptor {
    uint32_t signature;
    uint32_t generation;
    uint32_t reserved;  // lies over an entry's size, so entry 0 never owns space
    uint32_t entryCount;
    uint32_t zero;  // with the entry's crc word, 8 zero bytes
};
static_assert(sizeof(ArchiveDescriptor) == 20);

struct ArchiveEntry {
    union {
        ArchiveAlloc alloc;
        ArchiveDescriptor descriptor;
    };
    uint32_t crc;  // of every stored byte; zero in entry 0
};
static_assert(sizeof(ArchiveEntry) == 24);
static_assert(offsetof(ArchiveEntry, alloc) + offsetof(ArchiveAlloc, extraBytes) == 12);
static_assert(offsetof(ArchiveEntry, alloc) + offsetof(ArchiveAlloc, flags) == 14);
static_assert(offsetof(ArchiveEntry, alloc) + offsetof(ArchiveAlloc, stream) == 15);
static_assert(offsetof(ArchiveEntry, alloc) + offsetof(ArchiveAlloc, nextStream) == 16);
static_assert(offsetof(ArchiveEntry, crc) == 20);

struct ArchiveSlot {
    uint32_t fileId;  // FILE_ID_UNUSED: a free slot
    uint32_t entry;   // first entry of the stored file; 0 or bit 31 set: ignored
};
static_assert(sizeof(ArchiveSlot) == 8);

// CRC of a header's first 12 bytes.
uint32_t ExeArchiveHeaderCrc(const ArchiveHeader& header);
// The header of a new archive of this program: block size 512, no table, no flags.
void ExeArchiveInitHeader(ArchiveHeader* header);
// CRC of a table: entries 0 to 2, then 4 to the last (entry 3 holds the result).
uint32_t ExeArchiveTableCrc(const ArchiveEntry* entries, uint32_t count);
