#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"

namespace {

// Name beside a plain file that its new contents are written to before they replace it.
constexpr char16_t TEMP_SUFFIX[] = u"~new";
// The temporary file is always made new: a name left behind (by a crash, or planted as
// a link to elsewhere) is removed first, never written through.
NtFileConn* OpenTempFile(const char16_t* tempPath, uint32_t* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        NtFileConn* conn = NtFileOpenEx(tempPath, IExeFile::ExeFileNotify, error, OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE,
                                        OS_FILE_CREATE_NEW, 0, 0, nullptr, nullptr, nullptr);
        if (conn || *error != FILE_ERR_ACCESS || attempt || !IoFileDelete(tempPath))
            return conn;
    }
    return nullptr;
}

// Starts the next queued replacement: the new contents go to a temporary file, which
// is flushed (and cut to size) and then renamed over the file.
void PlainIssueNext(ExeFilePlain* file) {
    while (!file->m_tempConn) {
        IExeFile::PlainRequest* request = file->m_queue.Head();
        if (!request)
            return;
        file->m_queue.UnlinkNode(request);
        IExeFile::ExeFileBuffer* buffer = request->buffer;
        delete request;

        char16_t tempPath[MAX_PATH];
        uint32_t error = FILE_ERR_PATH;
        NtFileConn* conn = nullptr;
        if (IExeFile::PathWithSuffix(tempPath, file->path, TEMP_SUFFIX))
            conn = OpenTempFile(tempPath, &error);
        if (!conn) {
            LogMsg(LOG_TYPE_ERROR, u"File '%s' could not be written (error %u)", file->path, error);
            IExeFile::BufferRelease(buffer);
            continue;
        }
        file->m_tempConn = conn;
        file->m_tempResult = FILE_SUCCESS;
        if (buffer->m_totalBytes) {
            ++file->m_writeCount;
            IExeFile::CountIo(file);
            IExeFile::ExeFileBufferWrite(buffer, file, conn, 0, buffer->m_totalBytes, true);
        }
        ++file->m_flushCount;
        IExeFile::CountIo(file);
        IoFileFlush(conn, true, buffer->m_totalBytes, file);
        IExeFile::BufferRelease(buffer);
    }
}

// The temporary file is on disk: it becomes the file, or goes when it is incomplete.
void PlainFinishReplace(ExeFilePlain* file) {
    NtFileConn* temp = file->m_tempConn;
    file->m_tempConn = nullptr;
    char16_t tempPath[MAX_PATH];
    IExeFile::PathWithSuffix(tempPath, file->path, TEMP_SUFFIX);
    if (file->m_tempResult == FILE_SUCCESS && IExeFile::RenameReplacing(tempPath, file->path)) {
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

}  // namespace

namespace IExeFile {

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

}  // namespace IExeFile

ExeFilePlain* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT(path);
    ASSERTMSG(*path, "*path");
    uint32_t localError = FILE_ERR_UNSET;
    if (!error)
        error = &localError;
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ExeFileThrottle();
    uint64_t size = 0;
    bool isNew = false;
    auto* file = static_cast<ExeFilePlain*>(IExeFile::ExeFileOpenConn(path, flags, IExeFile::KIND_PLAIN, error, &size, &isNew));
    if (!file)
        return nullptr;
    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        if (size > MAX_ALLOC - sizeof(IExeFile::ExeFileBuffer) - 2) {
            // A file this large is not content of ours; it is refused, not loaded.
            LogMsg(LOG_TYPE_ERROR, u"File '%s' is too large to load", path);
            *error = FILE_ERR_ACCESS;
            IExeFile::ObjectRelease(file);
            return nullptr;
        }
        file->m_buffer = IExeFile::ExeFileBufferCreate(static_cast<uint32_t>(size), 0);
        if (size)
            IExeFile::ExeFileBufferRead(file->m_buffer, file, file->conn, 0, static_cast<uint32_t>(size));
    }
    return file;
}

void ExeFileClose(ExeFilePlain* file) {
    ASSERT(file);
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ObjectRelease(file);
}

bool ExeFileDelete(const char16_t* path, uint32_t* error) {
    ASSERT(path);
    ASSERTMSG(*path, "*path");
    uint32_t localError = FILE_ERR_UNSET;
    if (!error)
        error = &localError;
    COsCritSectLock lock(IExeFile::Lock());
    if (IExeFile::State().openFiles.FindStrI(path)) {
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
    COsCritSectLock lock(IExeFile::Lock());
    return file->time;
}

bool ExeFileIsLoaded(ExeFilePlain* file) {
    ASSERT(file);
    COsCritSectLock lock(IExeFile::Lock());
    ASSERTMSG(file->m_buffer, "m_buffer");
    return file->m_buffer->m_op != IExeFile::OP_READING;
}

const void* ExeFileGetData(ExeFilePlain* file, uint32_t* bytes) {
    ASSERT(file);
    ASSERT(bytes);
    COsCritSectLock lock(IExeFile::Lock());
    ASSERTMSG(file->m_buffer, "m_buffer");
    for (;;) {
        IExeFile::ExeFileBuffer* buffer = file->m_buffer;
        IExeFile::BufferLock(buffer);
        IExeFile::BufferWaitRead(buffer);
        if (buffer == file->m_buffer) {
            *bytes = buffer->m_totalBytes;
            return buffer->Data();
        }
        IExeFile::BufferUnlock(buffer);
    }
}

uint32_t ExeFileWrite(ExeFilePlain* file, const void* data, uint32_t bytes, bool ordered) {
    ASSERT(file);
    ASSERTMSG(data || !bytes, "ptr || !bytes");
    // Every replacement is atomic, so ordering within one write has nothing left to protect.
    (void)ordered;
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ExeFileThrottle();
    if (file->openError != FILE_SUCCESS) {
        LogMsg(LOG_TYPE_ERROR, u"File '%s' is read-only (error %u)", file->path, file->openError);
        return file->openError;
    }
    // The connection is replaced once the write lands, so its load must be over first.
    while (file->m_buffer && file->m_buffer->m_op == IExeFile::OP_READING) {
        IExeFile::ExeFileBuffer* loading = file->m_buffer;
        IExeFile::BufferAddRef(loading);
        IExeFile::BufferWaitRead(loading);
        IExeFile::BufferRelease(loading);
    }
    IExeFile::ExeFileBuffer* buffer = IExeFile::ExeFileBufferCreate(bytes, 0);
    if (bytes)
        memcpy(buffer->Data(), data, bytes);
    if (file->m_buffer)
        IExeFile::BufferRelease(file->m_buffer);
    file->m_buffer = buffer;
    IExeFile::BufferAddRef(buffer);
    file->m_queue.LinkTail(new IExeFile::PlainRequest{buffer, {}});
    PlainIssueNext(file);
    return FILE_SUCCESS;
}
