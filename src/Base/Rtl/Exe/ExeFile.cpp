/*
 * Keeps one shared, reference-counted object per open path and routes the completions of its
 * asynchronous transfers. An open searches the table in the global state first and creates an
 * object only on a miss; the last release closes the connection, unlinks the object and frees it.
 * Table and counters rely on the one global lock, which the throttle gives up while it sleeps.
 */
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <cerrno>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

void ObjectUnlink(IExeFile::ExeFileObject* object) {
    IExeFile::State().openFiles.Unlink(object);
    MEMFREE(object->path);
}

// Requests still queued are discarded along with their hold on their buffers.
void PlainDestroy(ExeFilePlain* file) {
    if (file->m_buffer)
        IExeFile::BufferRelease(file->m_buffer);
    while (IExeFile::PlainRequest* request = file->m_queue.Head()) {
        file->m_queue.UnlinkNode(request);
        IExeFile::BufferRelease(request->buffer);
        delete request;
    }
    IoFileClose(file->conn, IO_FILE_DONT_TRUNCATE);
    ObjectUnlink(file);
    delete file;
}

// Streams must be closed before the last reference goes: leftovers are logged one by one, then the
// program stops.
void ArchiveDestroy(ExeArchiveHandle* archive) {
    if (archive->m_hashTable.Head()) {
        LogMsg(LOG_TYPE_ERROR, u"Open files");
        for (IExeFile::ExeFileStream* stream = archive->m_hashTable.Head(); stream; stream = archive->m_hashTable.Next(stream))
            LogMsg(LOG_TYPE_ERROR, u"File 0x%x:0x%x", stream->m_fileId, stream->m_stream);
        FATAL("!m_hashTable.Head()");
    }
    // The engine shuts down while the connection is still open and reports the used end, to which
    // a changed file is cut.
    uint64_t usedEnd = 0;
    if (archive->m_archiveMgr)
        ExeArchiveDestroy(archive->m_archiveMgr, &usedEnd);
    ASSERTMSG(archive->conn, "m_conn");
    IoFileClose(archive->conn, archive->m_changed ? usedEnd : IO_FILE_DONT_TRUNCATE);
    ObjectUnlink(archive);
    delete archive;
}

}  // namespace

namespace IExeFile {

FileState& State() {
    // Not destroyed at exit, so a late completion can still take the lock.
    static FileState* s_state = new FileState;
    return *s_state;
}

OsCritSect* Lock() {
    return &State().lock;
}

void ObjectAddRef(ExeFileObject* object) {
    object->refCount.fetch_add(1);
}

// The first transfer takes one reference for the whole group and the last gives it back: with
// three in flight m_ioCount is 3, but refCount has risen by just 1.
void CountIo(ExeFileObject* object) {
    if (!object->m_ioCount++)
        ObjectAddRef(object);
}

void UncountIo(ExeFileObject* object) {
    ASSERTMSG(object->m_ioCount, "m_ioCount");
    if (!--object->m_ioCount)
        ObjectRelease(object);
}

// The last release edits the table without locking, so the caller must hold the global lock.
void ObjectRelease(ExeFileObject* object) {
    if (object->refCount.fetch_sub(1) != 1)
        return;
    if (object->kind == KIND_PLAIN)
        PlainDestroy(static_cast<ExeFilePlain*>(object));
    else
        ArchiveDestroy(static_cast<ExeArchiveHandle*>(object));
}

// Waits while the bytes in flight are at or above the limit; a limit of 0 turns this off. The lock
// is dropped around the sleep because completions need it to lower the count, so callers must
// recheck whatever they read before the call.
void ExeFileThrottle() {
    ASSERT_CRITSECT_HELD(Lock());
    uint32_t ms = 0;
    while (State().throttle && State().bytesInFlight >= State().throttle) {
        OsCritSectLeave(Lock());
        IoSleep(ms);
        ms = 1;
        OsCritSectEnter(Lock());
    }
}

bool PathWithSuffix(char16_t* dst, const char16_t* path, const char16_t* suffix) {
    // Equality fails too, as the terminator needs room: lengths adding up to MAX_PATH - 1 still
    // fit.
    if (StrLen(path) + StrLen(suffix) >= MAX_PATH)
        return false;
    StrCopy(dst, path, MAX_PATH);
    StrAppend(dst, suffix, MAX_PATH);
    return true;
}

bool RenameReplacing(const char16_t* from, const char16_t* to) {
    if (OsMoveFileReplacing(from, to))
        return true;
    LogMsg(LOG_TYPE_ERROR, u"Rename of '%s' failed %u", from, static_cast<uint32_t>(errno));
    return false;
}

void ExeFileNotify(NtFileConn*, uint32_t code, const IoFileNotifyInfo* info, void**) {
    COsCritSectLock lock(Lock());
    // Transfers without an owner skip this and still complete their buffer below.
    if (auto* owner = static_cast<ExeFileObject*>(info->userPtr)) {
        if (owner->kind == KIND_PLAIN)
            PlainIoDone(static_cast<ExeFilePlain*>(owner), code, info);
        else
            ArchiveIoDone(static_cast<ExeArchiveHandle*>(owner), code, info);
    }
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE)
        ExeFileBufferComplete(code, info);
}

// A non-null result may still carry an error code from the open. On a shared hit size is not
// written, so use it only when isNew is true.
ExeFileObject* ExeFileOpenConn(const char16_t* path, uint32_t flags, uint32_t kind, uint32_t* error, uint64_t* size,
                        bool* isNew) {
    ASSERT_CRITSECT_HELD(Lock());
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

}  // namespace IExeFile

uint64_t ExeFileGetBytesInFlight() {
    COsCritSectLock lock(IExeFile::Lock());
    return IExeFile::State().bytesInFlight;
}

uint32_t ExeFileGetOpenCount() {
    COsCritSectLock lock(IExeFile::Lock());
    uint32_t count = 0;
    for (IExeFile::ExeFileObject* object = IExeFile::State().openFiles.Head(); object; object = IExeFile::State().openFiles.Next(object))
        ++count;
    return count;
}
