// The file layer's objects and the operations its topic files share (objects and
// completions, buffers, plain files, archive streams, text conversion, archive
// copy). Not for use outside the file layer.
#pragma once

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace IExeFile {

enum : uint32_t { OP_READY = 0, OP_READING = 1, OP_WRITING = 2 };
enum : uint32_t { KIND_PLAIN = 0, KIND_ARCHIVE = 1 };

inline constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFF;

struct ExeFileObject;

// A reference-counted block of file data; the data follows the header directly, so
// the header is found again from the pointer a borrower holds.
struct alignas(16) ExeFileBuffer {
    std::atomic<int32_t> m_refCount;
    bool m_corrupt;
    uint32_t m_crc;         // CRC the bytes being read must have; 0 = no check
    uint32_t m_extraBytes;  // trailer at the end of the data
    NtFileConn* m_conn;     // connection of the operation in flight
    uint32_t m_ioId;
    uint32_t m_lockCount;        // borrowers; together they hold one reference
    ExeFileObject* m_owner;      // kept referenced while an operation is in flight
    uint32_t m_totalBytes;
    uint32_t m_op;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(ExeFileBuffer) % 16 == 0);

// The part every file object shares. The path pointer sits in the second word, where
// the open-file table reads a string key.
struct ExeFileObject {
    uint32_t kind;
    char16_t* path;
    std::atomic<int32_t> refCount{1};
    NtFileConn* conn = nullptr;
    uint32_t openError = FILE_SUCCESS;  // why the file is read-only, else 0
    uint32_t m_ioCount = 0;             // counted operations in flight
    uint64_t time = 0;                  // last write, read at open
    HashLink node;
};
static_assert(offsetof(ExeFileObject, path) == HASH_STR_KEY_OFFSET);

// A replacement of a plain file's contents waiting its turn.
struct PlainRequest {
    ExeFileBuffer* buffer;
    TLink link;
};

}  // namespace IExeFile

struct ExeFilePlain : IExeFile::ExeFileObject {
    IExeFile::ExeFileBuffer* m_buffer = nullptr;
    uint32_t m_flushCount = 0;
    uint32_t m_writeCount = 0;
    TList<IExeFile::PlainRequest> m_queue{offsetof(IExeFile::PlainRequest, link)};
    // The replacement in flight: the temporary file and the first error it met.
    NtFileConn* m_tempConn = nullptr;
    uint32_t m_tempResult = FILE_SUCCESS;
};

namespace IExeFile {

struct ExeFileStream {
    uint32_t m_uniqueId;  // entry index of the stored stream; the table's key
    std::atomic<int32_t> m_refCount{0};
    bool m_set = false;
    ExeArchiveHandle* m_archive;
    uint32_t m_fileId;
    uint8_t m_stream;
    ExeFileBuffer* m_buffer = nullptr;
    HashLink m_node;
};

// A stream's new bytes on their way to the disk, under its entry index.
struct PendingWrite {
    uint32_t entry;
    ExeFileBuffer* buffer;
};

}  // namespace IExeFile

struct ExeArchiveHandle : IExeFile::ExeFileObject {
    ExeArchiveData* m_archiveMgr = nullptr;
    bool m_writable = false;
    bool m_changed = false;
    // A write or flush failed (disk full...): the running commit never switches the
    // header and frees nothing, so the last committed table stays whole on disk.
    bool m_writeFailed = false;
    THashTable<IExeFile::ExeFileStream> m_hashTable{offsetof(IExeFile::ExeFileStream, m_node)};
    // Transfers complete out of order, so a stream read back before its write has
    // landed takes the bytes from here.
    TArray<IExeFile::PendingWrite> m_pendingWrites{8};
};


namespace IExeFile {

struct FileState {
    OsCritSect lock;
    THashTable<ExeFileObject> openFiles{offsetof(ExeFileObject, node)};
    uint64_t bytesInFlight = 0;
    uint64_t throttle = 0;
    FileState() { OsCritSectInit(&lock); }
};

// ---- Objects, the open-file table and completions (ExeFile.cpp) -------------

// Outlives static destruction: completions may still arrive while the process ends.
FileState& State();
OsCritSect* Lock();
void ObjectAddRef(ExeFileObject* object);
void CountIo(ExeFileObject* object);
void UncountIo(ExeFileObject* object);
void ObjectRelease(ExeFileObject* object);
// Waits while an archive copy has too much in flight. Called with the lock held once.
void ExeFileThrottle();
// A path with a suffix; false when it does not fit.
bool PathWithSuffix(char16_t* dst, const char16_t* path, const char16_t* suffix);
// Renames from over to, replacing it.
bool RenameReplacing(const char16_t* from, const char16_t* to);
// The notify procedure of every connection the layer opens.
void ExeFileNotify(NtFileConn* conn, uint32_t code, const IoFileNotifyInfo* info, void** param);
// Finds or opens the file object of a path (under the lock). New objects are made by
// create and enter the open-file table; *isNew tells the caller to finish them.
ExeFileObject* ExeFileOpenConn(const char16_t* path, uint32_t flags, uint32_t kind, uint32_t* error, uint64_t* size,
                        bool* isNew);

// ---- Buffers (ExeFileBuffer.cpp) --------------------------------------------

ExeFileBuffer* ExeFileBufferCreate(uint32_t totalBytes, uint32_t extraBytes);
ExeFileBuffer* BufferFromData(const void* data);
void BufferAddRef(ExeFileBuffer* buffer);
void BufferRelease(ExeFileBuffer* buffer);
// Sets the data size, keeping the terminating zero right behind it.
void BufferSetSize(ExeFileBuffer* buffer, uint32_t totalBytes, uint32_t extraBytes);
void MarkCorrupt(ExeFileBuffer* buffer);
void BufferLock(ExeFileBuffer* buffer);
void BufferUnlock(ExeFileBuffer* buffer);
// Waits (releasing the lock) until the buffer is no longer being read. The caller
// holds a reference, so the buffer outlives the wait.
void BufferWaitRead(ExeFileBuffer* buffer);
void ExeFileBufferRead(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint64_t offset, uint32_t bytes);
// counted: the owner hears of the completion and counts it in m_ioCount.
void ExeFileBufferWrite(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint64_t offset, uint32_t bytes,
                 bool counted);
void ExeFileBufferComplete(uint32_t code, const IoFileNotifyInfo* info);

// ---- Plain files (ExeFilePlain.cpp) -----------------------------------------

void PlainIoDone(ExeFilePlain* file, uint32_t code, const IoFileNotifyInfo* info);

// ---- Archive streams (ExeFileStream.cpp) ------------------------------------

void ArchiveNoteResult(ExeArchiveHandle* archive, uint32_t result);
void ArchiveDropPendingWrite(ExeArchiveHandle* archive, ExeFileBuffer* buffer);
void ArchiveIoDone(ExeArchiveHandle* archive, uint32_t code, const IoFileNotifyInfo* info);
// The open stream of (fileId, stream), or null.
ExeFileStream* StreamFind(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream);
// Opens the stream for reading, starting the read of its stored bytes; false when absent.
bool StreamOpen(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream);
// Locks the open stream's current buffer once its read has finished.
ExeFileBuffer* StreamLockBuffer(ExeFileStream* file);
// Stores ready-made stream bytes (buffer, whose trailer is extraBytes long), opening the
// stream for this caller when *opened is clear.
void StreamStore(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, ExeFileBuffer* buffer, bool* opened);
void StreamClose(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened);

}  // namespace IExeFile
