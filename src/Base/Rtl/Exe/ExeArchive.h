// The content archive: one file holding every stored game file, each addressed by
// a 32-bit file id and an 8-bit stream number. The module keeps one open archive
// in memory (entry table, directory with a hash of file ids, free space) and never
// touches the disk itself: every read and write goes through the operations table
// that its owner, the file layer, supplies (ArchiveOwnerOps, with the owner pointer
// handed back to each), and the owner delivers the completions that drive a commit
// (ExeArchiveWriteStep).
// Policies:
// - The file on disk is valid at every moment: table and directory are written to
//   fresh space at each commit, the header tail is switched only once they are
//   flushed, and space given up is reused only after the commit that follows.
// - The archive on disk is outside input: damage is repaired (dropping only the
//   files it touches) or refused with a log line, never trusted. An archive that
//   cannot be recovered is kept under another name before a new one replaces it.
// - No lock: the owner serialises every call on one archive, completions included.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

inline constexpr uint32_t FILE_ID_UNUSED = 0;

// Kinds of completion the owner passes to ExeArchiveWriteStep.
inline constexpr uint32_t ARCHIVE_STEP_FLUSHED = 0;   // the flush barrier completed
inline constexpr uint32_t ARCHIVE_STEP_NOTIFIED = 2;  // the notify barrier completed

struct ExeArchiveData;

// Queues a flush of every write so far, or a notification after every operation so
// far; on completion the owner calls ExeArchiveWriteStep with the matching kind.
using ArchiveBarrierProc = void (*)(void* owner);
// Starts an asynchronous read of stored bytes into the buffer ExeArchiveReadFile was given.
using ArchiveReadProc = void (*)(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
// Reads at once; false when the bytes could not all be read.
using ArchiveSyncReadProc = bool (*)(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
// Queues (or, for the synchronous form, performs) a write.
using ArchiveWriteProc = void (*)(void* owner, uint64_t offset, const void* data, uint32_t bytes);
// Keeps the current file's bytes under another name next to it and leaves an empty
// file at the archive's name; false when that could not be done.
using ArchiveMoveAsideProc = bool (*)(void* owner);
// Repair progress: numerator of denominator.
using ArchiveProgressProc = void (*)(uint32_t numerator, uint32_t denominator);

// What the archive asks of its owner, as one table (the owner pointer given to
// ArchiveCreate comes back as each operation's first argument). A read-only archive
// leaves the barriers, the writes and move-aside null; progress may be null.
struct ArchiveOwnerOps {
    ArchiveBarrierProc flushBarrier;
    ArchiveBarrierProc notifyBarrier;
    ArchiveReadProc readFile;  // a stored file's bytes, into the buffer of ExeArchiveReadFile
    ArchiveSyncReadProc syncRead;
    // A stored file's bytes, the data given to ExeArchiveWriteFile: the caller's, kept
    // unchanged until written.
    ArchiveWriteProc writeFile;
    // The archive's own bytes (header, table, directory): captured before the call returns.
    ArchiveWriteProc write;
    ArchiveWriteProc syncWrite;
    ArchiveMoveAsideProc moveAside;
    ArchiveProgressProc progress;
};

// One stored stream as ExeArchiveEnumFiles lists it.
struct ArchiveEnumRecord {
    uint64_t offset;
    uint32_t size;  // stored size plus extra bytes
    uint8_t stream;
    uint8_t zero;
    uint16_t zero2;
    uint32_t lowFileId;   // lowest id naming the stored file
    uint32_t highFileId;  // highest id naming the stored file
};
static_assert(sizeof(ArchiveEnumRecord) == 24);

// Opens the archive in a file of fileSize bytes through the owner's operations (the
// table is copied), repairing it when damaged. When nothing can be recovered, a
// writable archive's file is moved aside (moveAside; a non-empty file without it is
// never overwritten) and a new empty archive is laid out; a read-only one gives no
// object. True with *archive set.
bool ArchiveCreate(uint64_t fileSize, bool writable, const ArchiveOwnerOps* ops, void* owner,
                   ExeArchiveData** archive);
// Loads (and when needed repairs) the archive; false when it is not valid.
bool ArchiveOpen(ExeArchiveData* archive, uint64_t fileSize, bool writable);
// Frees the archive; *usedEnd receives the end of the used space (the owner may cut the file there).
void ExeArchiveDestroy(ExeArchiveData* archive, uint64_t* usedEnd);

// True with the stream's entry index; otherwise false and 0.
bool ExeArchiveFindFile(ExeArchiveData* archive, uint32_t fileId, uint8_t stream, uint32_t* entryIndex);
// As ExeArchiveFindFile, also giving the stored size and trailer bytes (all 0 when absent).
bool ExeArchiveGetFileInfo(ExeArchiveData* archive, uint32_t fileId, uint8_t stream, uint32_t* entryIndex,
                           uint32_t* size, uint32_t* extraBytes);
// Starts the read of an entry's stored bytes into buffer; *crc receives the stored CRC to check after.
void ExeArchiveReadFile(ExeArchiveData* archive, uint32_t entryIndex, void* buffer, uint32_t* crc);
// Stores one stream, replacing an earlier version; *entryIndex receives its entry.
void ExeArchiveWriteFile(ExeArchiveData* archive, uint32_t fileId, uint8_t stream, uint32_t* entryIndex,
                         const void* data, uint32_t bytes, uint16_t extraBytes);
// Removes a file id (the stored file goes with its last id); true when it existed.
bool ExeArchiveDeleteFile(ExeArchiveData* archive, uint32_t fileId);
// Makes newFileId an alias of existingFileId; false when the existing id is absent.
bool ExeArchiveLinkFile(ExeArchiveData* archive, uint32_t newFileId, uint32_t existingFileId);
// Lowest and highest id naming the same stored file; false and 0, 0 when absent.
bool ExeArchiveGetAliasRange(ExeArchiveData* archive, uint32_t fileId, uint32_t* lowFileId,
                             uint32_t* highFileId);
// Appends one record per stored stream.
void ExeArchiveEnumFiles(ExeArchiveData* archive, TArray<ArchiveEnumRecord>* records);
// Switches committing after every change; commits at once when changes wait.
void ExeArchiveSetAutoFlush(ExeArchiveData* archive, bool on);
bool ExeArchiveGetAutoFlush(const ExeArchiveData* archive);
// Asks the next open to verify every stored file (a stored file failed its CRC).
void ExeArchiveMarkCorrupt(ExeArchiveData* archive);
// The owner's completion of a flush barrier or notify barrier (ARCHIVE_STEP_*).
void ExeArchiveWriteStep(ExeArchiveData* archive, uint32_t kind);
