#include "Base/Rtl/Exe/ExeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

enum : uint32_t { OP_READY = 0, OP_READING = 1, OP_WRITING = 2 };
enum : uint32_t { KIND_PLAIN = 0, KIND_ARCHIVE = 1 };

constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFF;
// Name beside a plain file that its new contents are written to before they replace it.
constexpr char16_t TEMP_SUFFIX[] = u"~new";
// Name beside an archive that nothing could be recovered from, kept for inspection.
constexpr char16_t DAMAGED_SUFFIX[] = u"~damaged";
constexpr uint32_t MAX_DAMAGED_COPIES = 100;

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

}  // namespace

struct ExeFilePlain : ExeFileObject {
    ExeFileBuffer* m_buffer = nullptr;
    uint32_t m_flushCount = 0;
    uint32_t m_writeCount = 0;
    TList<PlainRequest> m_queue{offsetof(PlainRequest, link)};
    // The replacement in flight: the temporary file and the first error it met.
    NtFileConn* m_tempConn = nullptr;
    uint32_t m_tempResult = FILE_SUCCESS;
};

namespace {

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

}  // namespace

// A stream's new bytes on their way to the disk, under its entry index.
struct PendingWrite {
    uint32_t entry;
    ExeFileBuffer* buffer;
};

struct ExeArchiveHandle : ExeFileObject {
    ExeArchiveData* m_archiveMgr = nullptr;
    bool m_writable = false;
    bool m_changed = false;
    // A write or flush failed (disk full...): the running commit never switches the
    // header and frees nothing, so the last committed table stays whole on disk.
    bool m_writeFailed = false;
    THashTable<ExeFileStream> m_hashTable{offsetof(ExeFileStream, m_node)};
    // Transfers complete out of order, so a stream read back before its write has
    // landed takes the bytes from here.
    TArray<PendingWrite> m_pendingWrites{8};
};

namespace {

struct FileState {
    OsCritSect lock;
    THashTable<ExeFileObject> openFiles{offsetof(ExeFileObject, node)};
    uint64_t bytesInFlight = 0;
    uint64_t throttle = 0;
    FileState() { OsCritSectInit(&lock); }
};

// Outlives static destruction: completions may still arrive while the process ends.
FileState& State() {
    static FileState* s_state = new FileState;
    return *s_state;
}

OsCritSect* Lock() {
    return &State().lock;
}

// ---- Buffers -------------------------------------------------------------------------

ExeFileBuffer* BufferCreate(uint32_t totalBytes, uint32_t extraBytes) {
    void* block = MEMALLOC(sizeof(ExeFileBuffer) + size_t{totalBytes} + 2, 0);
    auto* buffer = new (block) ExeFileBuffer{};
    buffer->m_refCount = 1;
    buffer->m_totalBytes = totalBytes;
    buffer->m_extraBytes = extraBytes;
    buffer->Data()[totalBytes] = 0;
    buffer->Data()[totalBytes + 1] = 0;
    return buffer;
}

ExeFileBuffer* BufferFromData(const void* data) {
    return reinterpret_cast<ExeFileBuffer*>(const_cast<void*>(data)) - 1;
}

void BufferAddRef(ExeFileBuffer* buffer) {
    buffer->m_refCount.fetch_add(1);
}

void BufferRelease(ExeFileBuffer* buffer) {
    if (buffer->m_refCount.fetch_sub(1) != 1)
        return;
    ASSERTMSG(!buffer->m_refCount, "!m_refCount");
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    buffer->~ExeFileBuffer();
    MEMFREE(buffer);
}

// Sets the data size, keeping the terminating zero right behind it.
void BufferSetSize(ExeFileBuffer* buffer, uint32_t totalBytes, uint32_t extraBytes) {
    buffer->m_totalBytes = totalBytes;
    buffer->m_extraBytes = extraBytes;
    buffer->Data()[totalBytes] = 0;
    buffer->Data()[totalBytes + 1] = 0;
}

void MarkCorrupt(ExeFileBuffer* buffer) {
    buffer->m_corrupt = true;
    BufferSetSize(buffer, 0, 0);
}

void BufferLock(ExeFileBuffer* buffer) {
    if (!buffer->m_lockCount++)
        BufferAddRef(buffer);
}

void BufferUnlock(ExeFileBuffer* buffer) {
    ASSERTMSG(buffer->m_lockCount, "m_lockCount");
    if (!--buffer->m_lockCount)
        BufferRelease(buffer);
}

// Waits (releasing the lock) until the buffer is no longer being read. The caller
// holds a reference, so the buffer outlives the wait.
void BufferWaitRead(ExeFileBuffer* buffer) {
    while (buffer->m_op == OP_READING) {
        uint32_t id = buffer->m_ioId;
        NtFileConn* conn = buffer->m_conn;
        ASSERTMSG(id, "id");
        OsCritSectLeave(Lock());
        IoFileIsIoComplete(conn, id, WAIT_FOREVER);
        OsCritSectEnter(Lock());
    }
}

void ObjectAddRef(ExeFileObject* object);
void ObjectRelease(ExeFileObject* object);

PendingWrite* ArchiveFindPendingWrite(ExeArchiveHandle* archive, uint32_t entry) {
    for (PendingWrite& pending : archive->m_pendingWrites)
        if (pending.entry == entry)
            return &pending;
    return nullptr;
}

void ArchiveNoteResult(ExeArchiveHandle* archive, uint32_t result) {
    if (result == FILE_SUCCESS || archive->m_writeFailed)
        return;
    archive->m_writeFailed = true;
    LogMsg(LOG_TYPE_ERROR, u"Archive '%s' could not be written (error %u); changes stay uncommitted", archive->path,
           result);
}

void ArchiveDropPendingWrite(ExeArchiveHandle* archive, ExeFileBuffer* buffer) {
    TArray<PendingWrite>& pending = archive->m_pendingWrites;
    for (uint32_t i = 0; i < pending.Count(); ++i) {
        if (pending.Ptr()[i].buffer != buffer)
            continue;
        pending.Ptr()[i] = pending.Ptr()[pending.Count() - 1];
        pending.SetCount(pending.Alloc(), pending.Count() - 1);
        return;
    }
}

void BufferStart(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint32_t bytes, uint32_t op) {
    BufferAddRef(buffer);
    ObjectAddRef(owner);
    buffer->m_owner = owner;
    buffer->m_conn = conn;
    buffer->m_op = op;
    State().bytesInFlight += bytes;
}

void BufferRead(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint64_t offset, uint32_t bytes) {
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    ASSERTMSG(buffer->m_totalBytes == bytes, "m_totalBytes == bytes");
    BufferStart(buffer, owner, conn, bytes, OP_READING);
    buffer->m_ioId = IoFileRead(conn, buffer->Data(), offset, bytes, IO_FILE_RW_NOTIFY, nullptr);
    ASSERTMSG(buffer->m_ioId, "m_ioId");
}

// counted: the owner hears of the completion and counts it in m_ioCount.
void BufferWrite(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint64_t offset, uint32_t bytes,
                 bool counted) {
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    ASSERTMSG(bytes <= buffer->m_totalBytes, "bytes <= m_totalBytes");
    ASSERTMSG(!buffer->m_crc, "!m_crc");
    BufferStart(buffer, owner, conn, bytes, OP_WRITING);
    buffer->m_ioId = IoFileWrite(conn, buffer->Data(), offset, bytes, IO_FILE_RW_NOTIFY, counted ? owner : nullptr);
    ASSERTMSG(buffer->m_ioId, "m_ioId");
}

void BufferComplete(uint32_t code, const IoFileNotifyInfo* info) {
    ExeFileBuffer* buffer = BufferFromData(info->buffer);
    if (code == NOTIFY_FILE_READ)
        ASSERTMSG(buffer->m_op == OP_READING, "NOTIFY_FILE_READ");
    else
        ASSERTMSG(buffer->m_op == OP_WRITING, "NOTIFY_FILE_WRITE");
    State().bytesInFlight -= info->bytes;
    if (code == NOTIFY_FILE_READ) {
        // Bytes that could not be read, or that are not what was stored, are not handed out.
        if (info->result != FILE_SUCCESS ||
            (buffer->m_crc && CrcCompute(0, buffer->Data(), buffer->m_totalBytes) != buffer->m_crc))
            MarkCorrupt(buffer);
    }
    buffer->m_crc = 0;
    buffer->m_ioId = 0;
    buffer->m_op = OP_READY;
    ExeFileObject* owner = buffer->m_owner;
    if (owner->kind == KIND_ARCHIVE) {
        if (code == NOTIFY_FILE_WRITE)
            ArchiveNoteResult(static_cast<ExeArchiveHandle*>(owner), info->result);
        ArchiveDropPendingWrite(static_cast<ExeArchiveHandle*>(owner), buffer);
    }
    buffer->m_owner = nullptr;
    ObjectRelease(owner);
    BufferRelease(buffer);
}

// ---- Objects -------------------------------------------------------------------------

void ObjectAddRef(ExeFileObject* object) {
    object->refCount.fetch_add(1);
}

void CountIo(ExeFileObject* object) {
    if (!object->m_ioCount++)
        ObjectAddRef(object);
}

void UncountIo(ExeFileObject* object) {
    ASSERTMSG(object->m_ioCount, "m_ioCount");
    if (!--object->m_ioCount)
        ObjectRelease(object);
}

void ObjectUnlink(ExeFileObject* object) {
    State().openFiles.Unlink(object);
    MEMFREE(object->path);
}

void PlainDestroy(ExeFilePlain* file) {
    if (file->m_buffer)
        BufferRelease(file->m_buffer);
    while (PlainRequest* request = file->m_queue.Head()) {
        file->m_queue.UnlinkNode(request);
        BufferRelease(request->buffer);
        delete request;
    }
    IoFileClose(file->conn, IO_FILE_DONT_TRUNCATE);
    ObjectUnlink(file);
    delete file;
}

void ArchiveDestroy(ExeArchiveHandle* archive) {
    if (archive->m_hashTable.Head()) {
        LogMsg(LOG_TYPE_ERROR, u"Open files");
        for (ExeFileStream* stream = archive->m_hashTable.Head(); stream; stream = archive->m_hashTable.Next(stream))
            LogMsg(LOG_TYPE_ERROR, u"File 0x%x:0x%x", stream->m_fileId, stream->m_stream);
        FATAL("!m_hashTable.Head()");
    }
    uint64_t usedEnd = 0;
    if (archive->m_archiveMgr)
        ExeArchiveDestroy(archive->m_archiveMgr, &usedEnd);
    ASSERTMSG(archive->conn, "m_conn");
    IoFileClose(archive->conn, archive->m_changed ? usedEnd : IO_FILE_DONT_TRUNCATE);
    ObjectUnlink(archive);
    delete archive;
}

void ObjectRelease(ExeFileObject* object) {
    if (object->refCount.fetch_sub(1) != 1)
        return;
    if (object->kind == KIND_PLAIN)
        PlainDestroy(static_cast<ExeFilePlain*>(object));
    else
        ArchiveDestroy(static_cast<ExeArchiveHandle*>(object));
}

// Waits while an archive copy has too much in flight. Called with the lock held once.
void Throttle() {
    uint32_t ms = 0;
    while (State().throttle && State().bytesInFlight >= State().throttle) {
        OsCritSectLeave(Lock());
        IoSleep(ms);
        ms = 1;
        OsCritSectEnter(Lock());
    }
}

// A path with a suffix; false when it does not fit.
bool PathWithSuffix(char16_t* dst, const char16_t* path, const char16_t* suffix) {
    if (StrLen(path) + StrLen(suffix) >= MAX_PATH)
        return false;
    StrCopy(dst, path, MAX_PATH);
    StrAppend(dst, suffix, MAX_PATH);
    return true;
}

// Renames from over to, replacing it.
bool RenameReplacing(const char16_t* from, const char16_t* to) {
    if (OsMoveFileReplacing(from, to))
        return true;
    LogMsg(LOG_TYPE_ERROR, u"Rename of '%s' failed %u", from, static_cast<uint32_t>(errno));
    return false;
}

// ---- Plain files ---------------------------------------------------------------------

void ExeFileNotify(NtFileConn* conn, uint32_t code, const IoFileNotifyInfo* info, void** param);

// Starts the next queued replacement: the new contents go to a temporary file, which
// is flushed (and cut to size) and then renamed over the file.
void PlainIssueNext(ExeFilePlain* file) {
    while (!file->m_tempConn) {
        PlainRequest* request = file->m_queue.Head();
        if (!request)
            return;
        file->m_queue.UnlinkNode(request);
        ExeFileBuffer* buffer = request->buffer;
        delete request;

        char16_t tempPath[MAX_PATH];
        uint32_t error = FILE_ERR_PATH;
        NtFileConn* conn = nullptr;
        if (PathWithSuffix(tempPath, file->path, TEMP_SUFFIX))
            conn = IoFileOpen(tempPath, ExeFileNotify, &error, IO_FILE_OPEN_WRITE, nullptr, nullptr, nullptr);
        if (!conn) {
            LogMsg(LOG_TYPE_ERROR, u"File '%s' could not be written (error %u)", file->path, error);
            BufferRelease(buffer);
            continue;
        }
        file->m_tempConn = conn;
        file->m_tempResult = FILE_SUCCESS;
        if (buffer->m_totalBytes) {
            ++file->m_writeCount;
            CountIo(file);
            BufferWrite(buffer, file, conn, 0, buffer->m_totalBytes, true);
        }
        ++file->m_flushCount;
        CountIo(file);
        IoFileFlush(conn, true, buffer->m_totalBytes, file);
        BufferRelease(buffer);
    }
}

// The temporary file is on disk: it becomes the file, or goes when it is incomplete.
void PlainFinishReplace(ExeFilePlain* file) {
    NtFileConn* temp = file->m_tempConn;
    file->m_tempConn = nullptr;
    char16_t tempPath[MAX_PATH];
    PathWithSuffix(tempPath, file->path, TEMP_SUFFIX);
    if (file->m_tempResult == FILE_SUCCESS && RenameReplacing(tempPath, file->path)) {
        NtFileConn* old = file->conn;
        file->conn = temp;
        IoFileClose(old, IO_FILE_DONT_TRUNCATE);
        return;
    }
    LogMsg(LOG_TYPE_ERROR, u"File '%s' could not be written (error %u)", file->path,
           file->m_tempResult == FILE_SUCCESS ? FILE_ERR_PATH : file->m_tempResult);
    IoFileClose(temp, IO_FILE_DONT_TRUNCATE);
    IoFileDelete(tempPath);
}

void PlainIoDone(ExeFilePlain* file, uint32_t code, const IoFileNotifyInfo* info) {
    if (info->result != FILE_SUCCESS && file->m_tempResult == FILE_SUCCESS)
        file->m_tempResult = info->result;
    if (code == NOTIFY_FILE_WRITE) {
        ASSERTMSG(file->m_writeCount, "m_writeCount");
        --file->m_writeCount;
    } else {
        ASSERTMSG(code == NOTIFY_FILE_FLUSH, "code == NOTIFY_FILE_FLUSH");
        ASSERTMSG(file->m_flushCount, "m_flushCount");
        --file->m_flushCount;
        // The flush runs after the write, so the replacement is complete now.
        PlainFinishReplace(file);
        PlainIssueNext(file);
    }
    UncountIo(file);
}

void ArchiveIoDone(ExeArchiveHandle* archive, uint32_t code, const IoFileNotifyInfo* info) {
    ASSERTMSG(archive->m_archiveMgr, "m_archiveMgr");
    // Every write issued before a barrier has been heard of when the barrier completes.
    ArchiveNoteResult(archive, info->result);
    if (!archive->m_writeFailed)
        ExeArchiveWriteStep(archive->m_archiveMgr, code);
    UncountIo(archive);
}

void ExeFileNotify(NtFileConn*, uint32_t code, const IoFileNotifyInfo* info, void**) {
    COsCritSectLock lock(Lock());
    if (auto* owner = static_cast<ExeFileObject*>(info->userPtr)) {
        if (owner->kind == KIND_PLAIN)
            PlainIoDone(static_cast<ExeFilePlain*>(owner), code, info);
        else
            ArchiveIoDone(static_cast<ExeArchiveHandle*>(owner), code, info);
    }
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE)
        BufferComplete(code, info);
}

// Finds or opens the file object of a path (under the lock). New objects are made by
// create and enter the open-file table; *isNew tells the caller to finish them.
ExeFileObject* OpenConn(const char16_t* path, uint32_t flags, uint32_t kind, uint32_t* error, uint64_t* size,
                        bool* isNew) {
    *isNew = false;
    if (ExeFileObject* found = State().openFiles.FindStrI(path)) {
        if (found->kind != kind) {
            *error = FILE_ERR_KIND;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && found->openError != FILE_SUCCESS) {
            *error = found->openError;
            return nullptr;
        }
        ObjectAddRef(found);
        *error = found->openError;
        return found;
    }
    uint32_t ioFlags = 0;
    if (flags & FILE_OPEN_WRITE)
        ioFlags |= IO_FILE_OPEN_WRITE;
    else if (flags & FILE_OPEN_READ_ONLY)
        ioFlags |= IO_FILE_OPEN_READ_ONLY;
    uint32_t ioError = FILE_ERR_UNSET;
    uint64_t time = 0;
    NtFileConn* conn = IoFileOpen(path, ExeFileNotify, &ioError, ioFlags, nullptr, size, &time);
    *error = ioError;
    if (!conn) {
        ASSERTMSG(ioError != FILE_SUCCESS, "info->conn || (ioError != FILE_SUCCESS)");
        return nullptr;
    }
    ExeFileObject* object = kind == KIND_PLAIN ? static_cast<ExeFileObject*>(new ExeFilePlain)
                                               : static_cast<ExeFileObject*>(new ExeArchiveHandle);
    object->kind = kind;
    object->path = StrDup(path);
    object->conn = conn;
    object->openError = ioError;
    object->time = time;
    State().openFiles.Add(object, StrHashI(path, STR_COUNT_ALL));
    *isNew = true;
    return object;
}

// ---- Archives ------------------------------------------------------------------------

ExeArchiveHandle* AsArchive(void* owner) {
    return static_cast<ExeArchiveHandle*>(owner);
}

void ArchiveFlushBarrier(void* owner) {
    ExeArchiveHandle* archive = AsArchive(owner);
    CountIo(archive);
    IoFileFlush(archive->conn, true, IO_FILE_DONT_TRUNCATE, archive);
}

void ArchiveNotifyBarrier(void* owner) {
    ExeArchiveHandle* archive = AsArchive(owner);
    CountIo(archive);
    IoFileNotify(archive->conn, true, archive);
}

// A stored file's bytes into the stream buffer ExeArchiveReadFile was given.
void ArchiveReadFile(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    ExeArchiveHandle* archive = AsArchive(owner);
    ASSERTMSG(bytes, "bytes");
    BufferRead(BufferFromData(buffer), archive, archive->conn, offset, bytes);
}

bool ArchiveSyncRead(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    ASSERTMSG(bytes, "bytes");
    // Bytes that cannot be read stay zero, and the read reports failure: a short read
    // is damage, never data.
    memset(buffer, 0, bytes);
    uint32_t result = FILE_ERR_UNSET;
    IoFileRead(AsArchive(owner)->conn, buffer, offset, bytes, IO_FILE_RW_SYNC, &result);
    return result == FILE_SUCCESS;
}

// A stored file's bytes: the stream buffer given to ExeArchiveWriteFile, written as it is.
void ArchiveWriteFile(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ExeArchiveHandle* archive = AsArchive(owner);
    ASSERTMSG(bytes, "bytes");
    BufferWrite(BufferFromData(data), archive, archive->conn, offset, bytes, false);
}

// The engine's own bytes, which it may change once this returns: a copy is written.
void ArchiveWrite(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ExeArchiveHandle* archive = AsArchive(owner);
    ASSERTMSG(bytes, "bytes");
    ExeFileBuffer* copy = BufferCreate(bytes, 0);
    memcpy(copy->Data(), data, bytes);
    BufferWrite(copy, archive, archive->conn, offset, bytes, false);
    BufferRelease(copy);
}

void ArchiveSyncWrite(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ASSERTMSG(bytes, "bytes");
    IoFileWrite(AsArchive(owner)->conn, data, offset, bytes, IO_FILE_RW_SYNC, nullptr);
}

// Keeps an unrecoverable archive beside its path and leaves an empty file in its place.
// A copy kept from an earlier failure is never replaced: the next free name is taken.
bool ArchiveMoveAside(void* owner) {
    ExeArchiveHandle* archive = AsArchive(owner);
    char16_t aside[MAX_PATH];
    bool moved = false;
    for (uint32_t n = 0; n < MAX_DAMAGED_COPIES && !moved; ++n) {
        char16_t suffix[32];
        if (n)
            StrPrintf(suffix, 32, u"%s%u", DAMAGED_SUFFIX, n);
        else
            StrCopy(suffix, DAMAGED_SUFFIX, 32);
        if (!PathWithSuffix(aside, archive->path, suffix))
            return false;
        moved = OsMoveFile(archive->path, aside);
        if (!moved && errno != EEXIST)
            break;
    }
    if (!moved) {
        LogMsg(LOG_TYPE_ERROR, u"Rename of '%s' failed %u", archive->path, static_cast<uint32_t>(errno));
        return false;
    }
    uint32_t error = FILE_ERR_UNSET;
    NtFileConn* conn = IoFileOpen(archive->path, ExeFileNotify, &error, IO_FILE_OPEN_WRITE, nullptr, nullptr, nullptr);
    if (!conn) {
        // Put the old file back rather than leave nothing at the archive's name.
        RenameReplacing(aside, archive->path);
        return false;
    }
    LogMsg(LOG_TYPE_ERROR, u"Archive '%s' was unreadable and is kept as '%s'", archive->path, aside);
    IoFileClose(archive->conn, IO_FILE_DONT_TRUNCATE);
    archive->conn = conn;
    return true;
}

const ArchiveOwnerOps kWritableOps = {ArchiveFlushBarrier, ArchiveNotifyBarrier, ArchiveReadFile, ArchiveSyncRead,
                                      ArchiveWriteFile,    ArchiveWrite,         ArchiveSyncWrite, ArchiveMoveAside,
                                      nullptr};
const ArchiveOwnerOps kReadOnlyOps = {nullptr, nullptr, ArchiveReadFile, ArchiveSyncRead, nullptr,
                                      nullptr, nullptr, nullptr,         nullptr};

// The open stream of (fileId, stream), or null.
ExeFileStream* StreamFind(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    uint32_t entry = 0;
    if (!ExeArchiveFindFile(archive->m_archiveMgr, fileId, stream, &entry))
        return nullptr;
    return archive->m_hashTable.FindDword(entry);
}

ExeFileStream* StreamCreate(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    auto* file = new ExeFileStream;
    file->m_archive = archive;
    file->m_fileId = fileId;
    file->m_stream = stream;
    ObjectAddRef(archive);
    return file;
}

void StreamSetId(ExeFileStream* file, uint32_t uniqueId) {
    file->m_uniqueId = uniqueId;
    file->m_set = true;
    file->m_archive->m_hashTable.Add(file, HashKeyDword(uniqueId));
}

// One more user of the stream, which also keeps the archive.
void StreamAddUser(ExeFileStream* file) {
    file->m_refCount.fetch_add(1);
    ObjectAddRef(file->m_archive);
}

void StreamReleaseUser(ExeFileStream* file) {
    ExeArchiveHandle* archive = file->m_archive;
    if (file->m_refCount.fetch_sub(1) == 1) {
        if (file->m_set)
            archive->m_hashTable.Unlink(file);
        if (file->m_buffer)
            BufferRelease(file->m_buffer);
        delete file;
        ObjectRelease(archive);  // the stream's own reference
    }
    ObjectRelease(archive);  // the user's
}

void StreamSetBuffer(ExeFileStream* file, ExeFileBuffer* buffer) {
    if (file->m_buffer)
        BufferRelease(file->m_buffer);
    file->m_buffer = buffer;
}

// Opens the stream for reading, starting the read of its stored bytes; false when absent.
bool StreamOpen(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    uint32_t entry = 0;
    uint32_t size = 0;
    uint32_t extra = 0;
    if (!ExeArchiveGetFileInfo(archive->m_archiveMgr, fileId, stream, &entry, &size, &extra))
        return false;
    if (ExeFileStream* open = archive->m_hashTable.FindDword(entry)) {
        StreamAddUser(open);
        return true;
    }
    ExeFileStream* file = StreamCreate(archive, fileId, stream);
    StreamAddUser(file);
    StreamSetId(file, entry);
    if (PendingWrite* pending = ArchiveFindPendingWrite(archive, entry)) {
        BufferAddRef(pending->buffer);
        StreamSetBuffer(file, pending->buffer);
        return true;
    }
    ExeFileBuffer* buffer = BufferCreate(size, extra);
    StreamSetBuffer(file, buffer);
    if (size) {
        uint32_t crc = 0;
        ExeArchiveReadFile(archive->m_archiveMgr, entry, buffer->Data(), &crc);
        // The completion cannot run before the lock is released, so the check is in place in time.
        if (buffer->m_op == OP_READING)
            buffer->m_crc = crc;
    }
    return true;
}

// Locks the open stream's current buffer once its read has finished.
ExeFileBuffer* StreamLockBuffer(ExeFileStream* file) {
    for (;;) {
        ExeFileBuffer* buffer = file->m_buffer;
        BufferLock(buffer);
        BufferWaitRead(buffer);
        // A write may have replaced the buffer while the lock was released.
        if (buffer == file->m_buffer)
            return buffer;
        BufferUnlock(buffer);
    }
}

uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Parses a stream trailer; false when it is unusable. *hasSize tells whether it gave
// the uncompressed size.
bool ParseTrailer(const uint8_t* trailer, uint32_t bytes, uint32_t* size, bool* hasSize) {
    *hasSize = false;
    uint32_t pos = 0;
    while (pos < bytes) {
        if (bytes - pos < 4)
            return false;
        uint32_t recordBytes = ReadLe16(trailer + pos);
        uint32_t type = ReadLe16(trailer + pos + 2);
        if (recordBytes < 4 || recordBytes > bytes - pos)
            return false;
        if (type == (STREAM_TRAILER_UNCOMPRESSED >> 16)) {
            if (recordBytes != 8)
                return false;
            *size = ReadLe32(trailer + pos + 4);
            *hasSize = true;
        } else if (type & 0x8000) {
            return false;
        }
        pos += recordBytes;
    }
    return true;
}

// The stream's usable contents, locked: checked, decompressed, or empty when corrupt.
const void* StreamGetData(ExeArchiveHandle* archive, ExeFileStream* file, uint32_t* bytes) {
    ExeFileBuffer* buffer = StreamLockBuffer(file);
    if (!buffer->m_corrupt) {
        uint32_t total = buffer->m_totalBytes;
        uint32_t extra = buffer->m_extraBytes;
        if (!extra) {
            *bytes = total;
            return buffer->Data();
        }
        uint32_t size = 0;
        bool hasSize = false;
        if (extra <= total && ParseTrailer(buffer->Data() + total - extra, extra, &size, &hasSize)) {
            if (!hasSize) {
                *bytes = total - extra;
                return buffer->Data();
            }
            // Both sizes come from the disk: a stream longer than what it expands to is
            // damage, not something to hand to the decoder.
            if (size <= MAX_ALLOC - sizeof(ExeFileBuffer) - 2 && total - extra <= size) {
                ExeFileBuffer* plain = BufferCreate(size, 0);
                if (CmpDecompress(plain->Data(), size, buffer->Data(), total - extra, nullptr, 0)) {
                    // Later readers get the decompressed bytes at once.
                    StreamSetBuffer(file, plain);
                    BufferLock(plain);
                    BufferUnlock(buffer);
                    *bytes = size;
                    return plain->Data();
                }
                BufferRelease(plain);
            }
        }
    }
    LogMsg(LOG_TYPE_ERROR, u"File 0x%x stream 0x%x is corrupt", file->m_fileId, file->m_stream);
    MarkCorrupt(buffer);
    *bytes = 0;
    if (archive->m_writable)
        ExeArchiveMarkCorrupt(archive->m_archiveMgr);
    return buffer->Data();
}

// Stores ready-made stream bytes (buffer, whose trailer is extraBytes long), opening the
// stream for this caller when *opened is clear.
void StreamStore(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, ExeFileBuffer* buffer, bool* opened) {
    ASSERTMSG(archive->m_writable, "m_writable");
    archive->m_changed = true;
    ExeFileStream* file = StreamFind(archive, fileId, stream);
    bool isNew = !file;
    if (isNew) {
        // A caller that holds the stream open finds it; one that does not starts it.
        ASSERTMSG(!*opened, "file");
        file = StreamCreate(archive, fileId, stream);
    }
    if (!*opened) {
        *opened = true;
        StreamAddUser(file);
    }
    StreamSetBuffer(file, buffer);
    uint32_t uniqueStreamId = 0;
    ExeArchiveWriteFile(archive->m_archiveMgr, fileId, stream, &uniqueStreamId, buffer->Data(), buffer->m_totalBytes,
                        static_cast<uint16_t>(buffer->m_extraBytes));
    if (buffer->m_op == OP_WRITING) {
        if (PendingWrite* pending = ArchiveFindPendingWrite(archive, uniqueStreamId))
            pending->buffer = buffer;
        else
            archive->m_pendingWrites.Append({uniqueStreamId, buffer});
    }
    if (isNew)
        StreamSetId(file, uniqueStreamId);
    else
        ASSERTMSG(file->m_uniqueId == uniqueStreamId, "file->GetUniqueStreamId() == uniqueStreamId");
}

void StreamClose(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened) {
    if (!*opened)
        return;
    ExeFileStream* file = StreamFind(archive, fileId, stream);
    ASSERTMSG(file, "file");
    *opened = false;
    StreamReleaseUser(file);
}

}  // namespace

// ---- Plain files ---------------------------------------------------------------------

ExeFilePlain* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT(path);
    ASSERTMSG(*path, "*path");
    uint32_t localError = FILE_ERR_UNSET;
    if (!error)
        error = &localError;
    COsCritSectLock lock(Lock());
    Throttle();
    uint64_t size = 0;
    bool isNew = false;
    auto* file = static_cast<ExeFilePlain*>(OpenConn(path, flags, KIND_PLAIN, error, &size, &isNew));
    if (!file)
        return nullptr;
    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        if (size > MAX_ALLOC - sizeof(ExeFileBuffer) - 2) {
            // A file this large is not content of ours; it is refused, not loaded.
            LogMsg(LOG_TYPE_ERROR, u"File '%s' is too large to load", path);
            *error = FILE_ERR_ACCESS;
            ObjectRelease(file);
            return nullptr;
        }
        file->m_buffer = BufferCreate(static_cast<uint32_t>(size), 0);
        if (size)
            BufferRead(file->m_buffer, file, file->conn, 0, static_cast<uint32_t>(size));
    }
    return file;
}

void ExeFileClose(ExeFilePlain* file) {
    ASSERT(file);
    COsCritSectLock lock(Lock());
    ObjectRelease(file);
}

bool ExeFileDelete(const char16_t* path, uint32_t* error) {
    ASSERT(path);
    ASSERTMSG(*path, "*path");
    uint32_t localError = FILE_ERR_UNSET;
    if (!error)
        error = &localError;
    COsCritSectLock lock(Lock());
    if (State().openFiles.FindStrI(path)) {
        *error = FILE_ERR_SHARING;
        return false;
    }
    if (!IoFileDelete(path)) {
        *error = IoMapWin32Error();
        return false;
    }
    *error = FILE_SUCCESS;
    return true;
}

uint64_t ExeFileGetTime(ExeFilePlain* file) {
    ASSERT(file);
    COsCritSectLock lock(Lock());
    return file->time;
}

bool ExeFileIsLoaded(ExeFilePlain* file) {
    ASSERT(file);
    COsCritSectLock lock(Lock());
    ASSERTMSG(file->m_buffer, "m_buffer");
    return file->m_buffer->m_op != OP_READING;
}

const void* ExeFileGetData(ExeFilePlain* file, uint32_t* bytes) {
    ASSERT(file);
    ASSERT(bytes);
    COsCritSectLock lock(Lock());
    ASSERTMSG(file->m_buffer, "m_buffer");
    for (;;) {
        ExeFileBuffer* buffer = file->m_buffer;
        BufferLock(buffer);
        BufferWaitRead(buffer);
        if (buffer == file->m_buffer) {
            *bytes = buffer->m_totalBytes;
            return buffer->Data();
        }
        BufferUnlock(buffer);
    }
}

uint32_t ExeFileWrite(ExeFilePlain* file, const void* data, uint32_t bytes, bool ordered) {
    ASSERT(file);
    ASSERTMSG(data || !bytes, "ptr || !bytes");
    // Every replacement is atomic, so ordering within one write has nothing left to protect.
    (void)ordered;
    COsCritSectLock lock(Lock());
    Throttle();
    if (file->openError != FILE_SUCCESS) {
        LogMsg(LOG_TYPE_ERROR, u"File '%s' is read-only (error %u)", file->path, file->openError);
        return file->openError;
    }
    // The connection is replaced once the write lands, so its load must be over first.
    while (file->m_buffer && file->m_buffer->m_op == OP_READING) {
        ExeFileBuffer* loading = file->m_buffer;
        BufferAddRef(loading);
        BufferWaitRead(loading);
        BufferRelease(loading);
    }
    ExeFileBuffer* buffer = BufferCreate(bytes, 0);
    if (bytes)
        memcpy(buffer->Data(), data, bytes);
    if (file->m_buffer)
        BufferRelease(file->m_buffer);
    file->m_buffer = buffer;
    BufferAddRef(buffer);
    file->m_queue.LinkTail(new PlainRequest{buffer, {}});
    PlainIssueNext(file);
    return FILE_SUCCESS;
}

const char16_t* ExeFileTextToWide(const void* data, uint32_t bytes, uint32_t* bytesOut) {
    ASSERT(data);
    ASSERT(bytesOut);
    COsCritSectLock lock(Lock());
    const auto* in = static_cast<const uint8_t*>(data);
    ExeFileBuffer* source = BufferFromData(data);
    const bool littleEndian = bytes >= 2 && in[0] == 0xFF && in[1] == 0xFE;
    const bool bigEndian = bytes >= 2 && in[0] == 0xFE && in[1] == 0xFF;
    if (littleEndian && !(bytes & 1)) {
        *bytesOut = bytes;
        return reinterpret_cast<const char16_t*>(data);
    }
    ExeFileBuffer* wide;
    if (littleEndian || bigEndian) {
        // A stray last byte is half a character: it is dropped, so that the terminator
        // behind the data falls on a character boundary. The source bytes are shared
        // with other borrowers, so the text is a copy.
        const uint32_t evenBytes = bytes & ~1u;
        wide = BufferCreate(evenBytes, 0);
        uint8_t* out = wide->Data();
        if (littleEndian) {
            memcpy(out, in, evenBytes);
        } else {
            for (uint32_t i = 0; i < evenBytes; i += 2) {
                out[i] = in[i + 1];
                out[i + 1] = in[i];
            }
        }
    } else {
        // Anything else is narrow text of the system code page (UTF-8 here).
        wide = BufferCreate(2 * bytes + 2, 0);
        auto* out = reinterpret_cast<char16_t*>(wide->Data());
        out[0] = 0xFEFF;
        uint32_t chars = bytes ? StrFromUtf8Len(out + 1, reinterpret_cast<const char*>(in), bytes + 1, bytes) : 0;
        BufferSetSize(wide, 2 + 2 * chars, 0);
    }
    BufferLock(wide);
    BufferRelease(wide);
    BufferUnlock(source);
    *bytesOut = wide->m_totalBytes;
    return reinterpret_cast<const char16_t*>(wide->Data());
}

void ExeFileArchiveUnlock(const void* data) {
    ASSERT(data);
    COsCritSectLock lock(Lock());
    BufferUnlock(BufferFromData(data));
}

// ---- Archives ------------------------------------------------------------------------

ExeArchiveHandle* ExeFileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                     ExeFileProgressProc progress) {
    ASSERT(path);
    ASSERTMSG(*path, "*path");
    uint32_t localError = FILE_ERR_UNSET;
    if (!error)
        error = &localError;
    COsCritSectLock lock(Lock());
    uint64_t size = 0;
    bool isNew = false;
    auto* archive = static_cast<ExeArchiveHandle*>(OpenConn(path, flags, KIND_ARCHIVE, error, &size, &isNew));
    if (!archive)
        return nullptr;
    if (!isNew) {
        // An archive opened read-only has no write procedures to share.
        if ((flags & FILE_OPEN_WRITE) && !archive->m_writable) {
            ObjectRelease(archive);
            *error = FILE_ERR_ACCESS;
            return nullptr;
        }
        return archive;
    }
    bool writable = (flags & FILE_OPEN_WRITE) != 0;
    archive->m_writable = writable;
    // An archive opened read-only has no write operations at all.
    ArchiveOwnerOps ops = writable ? kWritableOps : kReadOnlyOps;
    ops.progress = progress;
    if (!ArchiveCreate(size, writable, &ops, archive, &archive->m_archiveMgr)) {
        archive->m_archiveMgr = nullptr;
        ObjectRelease(archive);
        *error = FILE_ERR_ARCHIVE;
        return nullptr;
    }
    return archive;
}

void ExeFileArchiveClose(ExeArchiveHandle* archive) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(Lock());
    ObjectRelease(archive);
}

bool ExeFileArchiveHasFile(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(Lock());
    uint32_t entry = 0;
    return ExeArchiveFindFile(archive->m_archiveMgr, fileId, stream, &entry);
}

bool ExeFileArchiveLinkFile(ExeArchiveHandle* archive, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(linkFileId, "linkFileId");
    ASSERTMSG(existingFileId, "existingFileId");
    COsCritSectLock lock(Lock());
    archive->m_changed = true;
    return ExeArchiveLinkFile(archive->m_archiveMgr, linkFileId, existingFileId);
}

bool ExeFileArchiveDeleteFile(ExeArchiveHandle* archive, uint32_t fileId) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(Lock());
    archive->m_changed = true;
    return ExeArchiveDeleteFile(archive->m_archiveMgr, fileId);
}

bool ExeFileArchiveGetAliasRange(ExeArchiveHandle* archive, uint32_t fileId, uint32_t* lowest,
                                 uint32_t* highest) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(Lock());
    return ExeArchiveGetAliasRange(archive->m_archiveMgr, fileId, lowest, highest);
}

void ExeFileArchiveSetAutoFlush(ExeArchiveHandle* archive, bool on) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(Lock());
    ExeArchiveSetAutoFlush(archive->m_archiveMgr, on);
}

void ExeFileArchiveListFiles(ExeArchiveHandle* archive, TArray<ArchiveEnumRecord>* files) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(files, "files");
    COsCritSectLock lock(Lock());
    ExeArchiveEnumFiles(archive->m_archiveMgr, files);
}

uint64_t ExeFileArchiveGetTime(ExeArchiveHandle* archive) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(Lock());
    return archive->time;
}

bool ExeFileArchiveOpenStream(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, uint32_t mode,
                              bool* opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(opened, "opened");
    ASSERTMSG(!*opened, "!*opened");
    COsCritSectLock lock(Lock());
    switch (mode) {
        case STREAM_MODE_EXISTS: {
            uint32_t entry = 0;
            return ExeArchiveFindFile(archive->m_archiveMgr, fileId, stream, &entry);
        }
        case STREAM_MODE_WRITE:
            return true;
        case STREAM_MODE_READ:
        case STREAM_MODE_READ_ANY:
            Throttle();
            *opened = StreamOpen(archive, fileId, stream);
            return *opened || mode == STREAM_MODE_READ_ANY;
        default:
            FATAL_SWITCH(mode);
    }
}

bool ExeFileArchiveIsLoaded(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(Lock());
    ExeFileStream* file = StreamFind(archive, fileId, stream);
    if (!file) {
        LogMsg(LOG_TYPE_ERROR, u"File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
        FATAL("file");
    }
    return file->m_buffer->m_op != OP_READING;
}

const void* ExeFileArchiveGetStreamBytes(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream,
                                         uint32_t* bytes) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(bytes, "bytes");
    COsCritSectLock lock(Lock());
    ExeFileStream* file = StreamFind(archive, fileId, stream);
    ASSERTMSG(file, "file");
    return StreamGetData(archive, file, bytes);
}

uint32_t ExeFileArchiveWrite(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, const void* data,
                             uint32_t bytes, uint32_t flags, bool* opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(data || !bytes, "ptr || !bytes");
    ASSERTMSG(opened, "opened");
    // Compress before taking the lock: it is the slow part and touches no shared state.
    ExeFileBuffer* buffer = BufferCreate(bytes, 0);
    uint32_t stored = bytes;
    if (bytes && !(flags & STREAM_WRITE_RAW)) {
        uint32_t compressed = 0;
        CmpCompress(buffer->Data(), &compressed, data, bytes, nullptr, 0, 0);
        if (compressed + STREAM_TRAILER_BYTES <= bytes) {
            WriteLe32(buffer->Data() + compressed, STREAM_TRAILER_UNCOMPRESSED);
            WriteLe32(buffer->Data() + compressed + 4, bytes);
            uint32_t totalBytes = compressed + STREAM_TRAILER_BYTES;
            ASSERTMSG(totalBytes <= buffer->m_totalBytes, "totalBytes <= m_totalBytes");
            BufferSetSize(buffer, totalBytes, STREAM_TRAILER_BYTES);
            stored = 0;
        }
    }
    if (stored)
        memcpy(buffer->Data(), data, bytes);
    COsCritSectLock lock(Lock());
    Throttle();
    StreamStore(archive, fileId, stream, buffer, opened);
    return 0;
}

void ExeFileArchiveCloseStream(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(opened, "opened");
    COsCritSectLock lock(Lock());
    StreamClose(archive, fileId, stream, opened);
}

// ---- Archive copy --------------------------------------------------------------------

namespace {

bool LessByIdStream(const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) {
    if (a.lowFileId != b.lowFileId)
        return a.lowFileId < b.lowFileId;
    return a.stream < b.stream;
}

// Per source record: copy it, and re-link its stored file once it is written; keep
// marks a stream the destination already holds under the file's lowest id.
struct CopyMark {
    bool copy;
    bool last;
    bool keep;
};

// Copies the stored bytes of one stream into dst under another id, compressed form and
// trailer unchanged. Called with the lock held.
void CopyStored(ExeArchiveHandle* src, uint32_t srcFileId, ExeArchiveHandle* dst, uint32_t dstFileId,
                uint8_t stream) {
    if (!StreamOpen(src, srcFileId, stream))
        return;
    bool srcOpened = true;
    ExeFileStream* file = StreamFind(src, srcFileId, stream);
    ExeFileBuffer* buffer = StreamLockBuffer(file);
    if (!buffer->m_corrupt && buffer->m_totalBytes) {
        ExeFileBuffer* copy = BufferCreate(buffer->m_totalBytes, 0);
        memcpy(copy->Data(), buffer->Data(), buffer->m_totalBytes);
        BufferSetSize(copy, buffer->m_totalBytes, std::min(buffer->m_extraBytes, buffer->m_totalBytes));
        bool dstOpened = false;
        StreamStore(dst, dstFileId, stream, copy, &dstOpened);
        StreamClose(dst, dstFileId, stream, &dstOpened);
    }
    BufferUnlock(buffer);
    StreamClose(src, srcFileId, stream, &srcOpened);
}

// Copies one record's stored bytes into dst under the temporary id of its file.
void CopyRecord(ExeArchiveHandle* src, ExeArchiveHandle* dst, const ArchiveEnumRecord& record) {
    COsCritSectLock lock(Lock());
    Throttle();
    CopyStored(src, record.highFileId, dst, record.highFileId | FILE_ID_COPY_TEMP, record.stream);
}

// Gives a copied file its real ids in dst, replacing what they named before. The streams
// of the old file that were not copied (dst had them already) move over to the new one
// first: re-linking drops the old stored file with every stream it has.
void CopyRelink(ExeArchiveHandle* dst, uint32_t lowFileId, uint32_t highFileId, const uint8_t* keep,
                uint32_t keepCount) {
    ASSERTMSG(lowFileId, "fileId");
    ASSERTMSG(highFileId, "linkFileId");
    COsCritSectLock lock(Lock());
    ExeArchiveData* mgr = dst->m_archiveMgr;
    const uint32_t temp = highFileId | FILE_ID_COPY_TEMP;
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // Nothing was stored under the temporary id (the source streams were empty or
    // corrupt): the destination's file stays as it is.
    if (!ExeArchiveGetAliasRange(mgr, temp, &lowest, &highest))
        return;
    for (uint32_t i = 0; i < keepCount; ++i) {
        uint32_t entry = 0;
        if (!ExeArchiveFindFile(mgr, temp, keep[i], &entry))
            CopyStored(dst, lowFileId, dst, temp, keep[i]);
    }
    dst->m_changed = true;
    while (ExeArchiveGetAliasRange(mgr, lowFileId, &lowest, &highest)) {
        ExeArchiveDeleteFile(mgr, lowest);
        // The temporary id of this very file holds the copy (a file with one id).
        if ((lowest | FILE_ID_COPY_TEMP) != temp)
            ExeArchiveDeleteFile(mgr, lowest | FILE_ID_COPY_TEMP);
    }
    ExeArchiveLinkFile(mgr, highFileId, temp);
    ExeArchiveLinkFile(mgr, lowFileId, temp);
    ExeArchiveDeleteFile(mgr, temp);
}

}  // namespace

void ExeFileArchiveCopy(ExeArchiveHandle* src, ExeArchiveHandle* dst, TArray<ArchiveEnumRecord>* srcFiles,
                        ExeFileCopyProgressProc progress, void* param, bool* canceled) {
    ASSERTMSG(src, "src");
    ASSERTMSG(dst, "dst");
    ASSERTMSG(srcFiles, "files");
    ASSERTMSG(srcFiles->Count(), "srcFiles->Count()");
    ASSERTMSG(progress, "progress");
    ASSERTMSG(canceled, "canceled");

    TArray<ArchiveEnumRecord> dstFiles;
    ExeFileArchiveListFiles(dst, &dstFiles);
    ArchiveEnumRecord* records = srcFiles->Ptr();
    const uint32_t count = srcFiles->Count();
    std::stable_sort(records, records + count, LessByIdStream);
    std::stable_sort(dstFiles.begin(), dstFiles.end(), LessByIdStream);

    // Which records to copy, and which of each file's copied records comes last in the
    // source, so that the file is re-linked once all its streams are in.
    TArray<CopyMark> marks;
    marks.Grow(count, count);
    uint64_t total = 0;
    const ArchiveEnumRecord* d = dstFiles.begin();
    uint32_t candidate = UINT32_MAX;
    bool runDropped = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveEnumRecord& rec = records[i];
        if (i == 0 || rec.highFileId != records[i - 1].highFileId) {
            if (candidate != UINT32_MAX)
                marks.Ptr()[candidate].last = true;
            candidate = UINT32_MAX;
            runDropped = false;
        }
        while (d != dstFiles.end() && LessByIdStream(*d, rec))
            ++d;
        bool matched = d != dstFiles.end() && !LessByIdStream(rec, *d);
        marks.Ptr()[i] = {!matched, false, matched};
        if (matched) {
            // The destination holds a newer version of this file: it is not re-linked.
            if (d->highFileId > rec.highFileId) {
                candidate = UINT32_MAX;
                runDropped = true;
            }
            continue;
        }
        total += rec.size;
        if (!runDropped && (candidate == UINT32_MAX || rec.offset > records[candidate].offset))
            candidate = i;
    }
    if (candidate != UINT32_MAX)
        marks.Ptr()[candidate].last = true;

    // Read the source front to back.
    TArray<uint32_t> order;
    order.Grow(count, count);
    for (uint32_t i = 0; i < count; ++i)
        order.Ptr()[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [records](uint32_t a, uint32_t b) { return records[a].offset < records[b].offset; });

    ExeFileArchiveSetAutoFlush(dst, false);
    {
        COsCritSectLock lock(Lock());
        State().throttle = FILE_THROTTLE_COPY;
    }
    *canceled = false;
    uint64_t done = 0;
    uint64_t offset = 0;
    for (uint32_t index : order) {
        const ArchiveEnumRecord& rec = records[index];
        ASSERTMSG(offset <= rec.offset, "offset <= cur->offset");
        offset = rec.offset;
        if (!marks.Ptr()[index].copy)
            continue;
        CopyRecord(src, dst, rec);
        done += rec.size;
        if (!progress(param, done, total)) {
            *canceled = true;
            break;
        }
        if (marks.Ptr()[index].last) {
            // The run of records of this file lies together in id order.
            uint32_t first = index;
            while (first && records[first - 1].highFileId == rec.highFileId)
                --first;
            uint8_t keep[256];
            uint32_t keepCount = 0;
            for (uint32_t i = first; i < count && records[i].highFileId == rec.highFileId; ++i) {
                if (marks.Ptr()[i].keep && keepCount < 256)
                    keep[keepCount++] = records[i].stream;
            }
            CopyRelink(dst, rec.lowFileId, rec.highFileId, keep, keepCount);
        }
    }
    {
        COsCritSectLock lock(Lock());
        State().throttle = 0;
    }
    ExeFileArchiveSetAutoFlush(dst, true);
}

// ---- Diagnostics ---------------------------------------------------------------------

uint64_t ExeFileGetBytesInFlight() {
    COsCritSectLock lock(Lock());
    return State().bytesInFlight;
}

uint32_t ExeFileGetOpenCount() {
    COsCritSectLock lock(Lock());
    uint32_t count = 0;
    for (ExeFileObject* object = State().openFiles.Head(); object; object = State().openFiles.Next(object))
        ++count;
    return count;
}
