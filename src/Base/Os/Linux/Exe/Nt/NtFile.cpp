// Asynchronous files of the frame.
// A read or write is appended to its file's op list and posted to the port; the worker
// that takes it moves the data with pread/pwrite and completes it there. A synchronous
// one is moved by its caller, whose completion packet then goes through the port like any
// other. When the system is short of resources a transfer is cut into 4 MiB pieces; a
// synchronous caller retries its pieces itself, an asynchronous piece is queued and
// started again by the retry timer or by its turn in the file's sequence.
// A file's lock and the file-list lock are never held together.
#include "Base/Os/Linux/Exe/Nt/NtPriv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeCanWait.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsFileErr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Prop.h"

struct NtFileConn {
    NtConn conn;  // first, so a connection and its file are the same address
    IoFileNotifyProc notifyProc;
    TLink openLink;  // in the list of open files
    TLink pendLink;  // in the list of files waiting for the retry timer
    int32_t queueWrites;  // flushes issued and not yet run
    uint32_t sectorSizeMask;
    // The descriptor the transfers use. Closing the file only marks conn.fileHandle
    // invalid; the descriptor itself is closed with the object, when no op can still
    // use it, so a reused descriptor number never receives another file's data.
    int osFd;
    char16_t path[MAX_PATH];
};

namespace {

constexpr uint32_t NT_FILE_SPLIT_BYTES = 0x400000;
constexpr uint32_t NT_FILE_SHORTAGE_SLEEP_MS = 10;
constexpr int32_t NT_FILE_RETRY_BUSY_MS = 10;

struct NtFileState {
    OsCritSect listLock;
    TList<NtFileConn> openFiles{offsetof(NtFileConn, openLink)};
    TList<NtFileConn> pendFiles{offsetof(NtFileConn, pendLink)};
    ExeTimerRec* retryTimer = nullptr;
    std::atomic<int32_t> barriers{0};  // notify and flush ops not yet run

    NtFileState() { OsCritSectInit(&listLock); }
};

NtFileState& State() {
    static NtFileState* s_state = new NtFileState;  // used by workers until the very end
    return *s_state;
}

std::atomic<NtFileIssueHook> s_issueHook{nullptr};
std::atomic<NtFileIoHook> s_ioHook{nullptr};

NtFileConn* FileOf(NtConn* conn) {
    return reinterpret_cast<NtFileConn*>(conn);
}

// The assertion texts name the object as callers know it, not this layout of it.
void CheckFile(const NtFileConn* file) {
    ASSERT(file);
    ASSERTMSG(file->conn.ioType == NT_FILE, "file->ioType == NT_FILE");
}

void CheckFileOpen(const NtFileConn* file) {
    CheckFile(file);
    ASSERTMSG(file->conn.fileHandle != -1, "file->fileHandle != INVALID_HANDLE_VALUE");
}

bool IsShortage(int err) {
    return err == ENOMEM || err == EAGAIN || err == ENOBUFS;
}

bool IsWrite(const NtOp* op) {
    return op->opType == OP_FILE_WRITE || op->opType == OP_QUEUED_FILE_WRITE;
}

uint32_t QueuedType(const NtOp* op) {
    return IsWrite(op) ? OP_QUEUED_FILE_WRITE : OP_QUEUED_FILE_READ;
}

// Moves the data of op's piece. Returns 0, or the errno that stopped it; a shortage
// leaves the op as it was, any other outcome marks the piece moved (and a failure
// recorded in its result and logged).
int MoveData(NtFileConn* file, NtOp* op) {
    const bool write = op->opType == OP_FILE_WRITE;
    int err = 0;
    uint32_t done = 0;
    if (NtFileIoHook hook = s_ioHook.load())
        err = hook(write, op->position, op->pieceBytes);
    while (!err && done < op->pieceBytes) {
        uint8_t* at = static_cast<uint8_t*>(op->buffer) + done;
        ssize_t n = write ? pwrite(file->osFd, at, op->pieceBytes - done, static_cast<off_t>(op->position + done))
                          : pread(file->osFd, at, op->pieceBytes - done, static_cast<off_t>(op->position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        else if (n == 0)
            break;  // end of file: a short transfer
        else
            done += static_cast<uint32_t>(n);
    }
    if (IsShortage(err))
        return err;
    op->moved = true;
    op->pieceDone = done;
    if (err) {
        op->result = OsFileErrFromErrno(err);
        LogMsgAnsi(LOG_TYPE_ERROR, "Disk %s failed %u", write ? "write" : "read", static_cast<uint32_t>(err));
    }
    return err;
}

// Links the file for the retry timer (holding a reference while it waits there) and
// makes the timer fire at once.
void PendFile(NtFileConn* file) {
    NtFileState& state = State();
    OsCritSectEnter(&state.listLock);
    if (!file->pendLink.IsLinked()) {
        file->conn.refCount.fetch_add(1);
        state.pendFiles.LinkTail(file);
    }
    OsCritSectLeave(&state.listLock);
    ExeTimerSet(state.retryTimer, 0, EXE_TIMER_SET_EARLIER);
}

// True when the file's first op is a queued transfer that nobody started.
bool HeadWaitsForRetry(const NtFileConn* file) {
    const NtOp* head = file->conn.opList.Head();
    return head && !head->started &&
           (head->opType == OP_QUEUED_FILE_READ || head->opType == OP_QUEUED_FILE_WRITE);
}

// The first time a transfer meets a shortage it becomes its own parent and, beyond
// 4 MiB, keeps the first 4 MiB as its piece while a child op takes each further 4 MiB;
// children sit just ahead of it in the op list, so the parent finishes last and reports
// once for the whole transfer. Under the file lock. Appends the children to pieces.
void SplitUnderLock(NtFileConn* file, NtOp* op, std::vector<NtOp*>* pieces) {
    ASSERT_CRITSECT_HELD(&file->conn.lock);
    if (op->parent)
        return;
    op->parent = op;
    const uint32_t total = op->pieceBytes;
    if (total <= NT_FILE_SPLIT_BYTES)
        return;
    op->pieceBytes = NT_FILE_SPLIT_BYTES;
    for (uint32_t start = NT_FILE_SPLIT_BYTES; start < total; start += NT_FILE_SPLIT_BYTES) {
        NtOp* child = NtOpAlloc(op->sync ? op->opType : QueuedType(op));
        child->position = op->position + start;
        child->buffer = static_cast<uint8_t*>(op->buffer) + start;
        child->sync = op->sync;
        child->started = op->sync;
        child->pending = 1;
        child->parent = op;
        child->pieceBytes = std::min(NT_FILE_SPLIT_BYTES, total - start);
        file->conn.refCount.fetch_add(1);
        ++op->pending;
        file->conn.opList.LinkNode(child, LIST_LINK_BEFORE, op);
        pieces->push_back(child);
    }
}

void Issue(NtFileConn* file, NtOp* op);

// A synchronous transfer: the caller moves it, retrying pieces after a shortage, and
// posts each piece's completion.
// The result of a moved piece as its caller sees it: a short transfer on a buffered
// file fails, on an unbuffered one the rest reads as zeros.
uint32_t PieceResult(const NtFileConn* file, const NtOp* piece) {
    if (piece->result)
        return piece->result;
    return piece->pieceDone < piece->pieceBytes && !file->sectorSizeMask ? FILE_ERR_PATH : FILE_SUCCESS;
}

void IssueSync(NtFileConn* file, NtOp* op) {
    // Without a notify the user pointer, when given, receives the result.
    auto* resultOut = static_cast<uint32_t*>(op->userPtr);
    uint32_t result = FILE_SUCCESS;
    if (!IsShortage(MoveData(file, op))) {
        result = PieceResult(file, op);
        NtPortPost(&file->conn, op, op->pieceDone);
        if (resultOut)
            *resultOut = result;
        return;
    }
    std::vector<NtOp*> pieces{op};
    OsCritSectEnter(&file->conn.lock);
    SplitUnderLock(file, op, &pieces);
    OsCritSectLeave(&file->conn.lock);
    for (NtOp* piece : pieces) {
        // The op's own piece has just failed; a child is tried at once.
        int err = piece == op ? ENOMEM : MoveData(file, piece);
        while (IsShortage(err)) {
            NtSleep(NT_FILE_SHORTAGE_SLEEP_MS);
            err = MoveData(file, piece);
        }
        if (result == FILE_SUCCESS)
            result = PieceResult(file, piece);
        // The piece may finish as soon as it is posted: it is not touched afterwards.
        NtPortPost(&file->conn, piece, piece->pieceDone);
    }
    if (resultOut)
        *resultOut = result;
}

// An asynchronous piece that met a shortage on a worker: it (and, the first time, the
// rest of its transfer in pieces) is queued again, to be started by the retry timer when
// it heads the file's list, else by its turn.
void Requeue(NtFileConn* file, NtOp* op) {
    std::vector<NtOp*> pieces;
    OsCritSectEnter(&file->conn.lock);
    SplitUnderLock(file, op, &pieces);
    op->opType = QueuedType(op);
    op->started = false;
    bool pend = HeadWaitsForRetry(file);
    OsCritSectLeave(&file->conn.lock);
    if (pend)
        PendFile(file);
}

void Issue(NtFileConn* file, NtOp* op) {
    switch (op->opType) {
        case OP_QUEUED_FILE_WRITE:
            op->opType = OP_FILE_WRITE;
            break;
        case OP_QUEUED_FILE_READ:
            op->opType = OP_FILE_READ;
            break;
        case OP_FILE_READ:
        case OP_FILE_WRITE:
            break;
        default:
            FATAL_SWITCH(opType);
    }
    if (op->sync) {
        IssueSync(file, op);
        return;
    }
    if (NtFileIssueHook hook = s_issueHook.load(); hook && hook(&file->conn, op))
        return;
    NtPortPost(&file->conn, op, 0);
}

// The completion of a read or write piece whose data has moved (bytes of it).
void IoDone(NtFileConn* file, NtOp* op, uint32_t bytes) {
    const bool write = op->opType == OP_FILE_WRITE;
    if (!op->result && bytes < op->pieceBytes) {
        if (!file->sectorSizeMask) {
            // The caller decides what a short transfer means; it is told, not stopped.
            op->result = FILE_ERR_PATH;
            LogMsgAnsi(LOG_TYPE_ERROR, "Disk %s failed", write ? "write" : "read");
        } else if (!write) {
            memset(static_cast<uint8_t*>(op->buffer) + bytes, 0, op->pieceBytes - bytes);
        }
    }
    if (NtOp* parent = op->parent) {
        NtOp* postParent = nullptr;
        OsCritSectEnter(&file->conn.lock);
        if (parent != op) {
            if (op->result && !parent->result)
                parent->result = op->result;
            if (--parent->pending == 1 && !parent->parent)
                postParent = parent;
        } else if (op->pending > 1) {
            // Its own piece is done; the last child to finish posts it.
            op->parent = nullptr;
            OsCritSectLeave(&file->conn.lock);
            return;
        } else {
            op->parent = nullptr;
        }
        OsCritSectLeave(&file->conn.lock);
        if (postParent)
            NtPortPost(&file->conn, postParent, postParent->pieceDone);
    }
    if (op->notify) {
        op->notify = 0;
        IoFileNotifyInfo info{op->userPtr, op->fileIoId, op->result, op->offset, op->buffer, op->totalBytes};
        file->notifyProc(file, write ? NOTIFY_FILE_WRITE : NOTIFY_FILE_READ, &info, &file->conn.param);
    }
    IoPerfCounterAdd(write ? IOPERF_FILE_WRITE_BYTES : IOPERF_FILE_READ_BYTES, -static_cast<int32_t>(op->pieceBytes));
    NtConnCompleteOp(&file->conn, op);
}

void RunFlush(NtFileConn* file, NtOp* op) {
    // The size is cut before the data goes to the disk, so the flush covers the cut too.
    uint32_t result = FILE_SUCCESS;
    if (op->truncateSize != IO_FILE_DONT_TRUNCATE && ftruncate(file->osFd, static_cast<off_t>(op->truncateSize)) != 0)
        result = OsFileErrFromErrno(errno);
    if (fsync(file->osFd) != 0 && result == FILE_SUCCESS)
        result = OsFileErrFromErrno(errno);
    op->result = result;
    // Writes held behind this flush go now, up to the next flush.
    std::vector<NtOp*> release;
    OsCritSectEnter(&file->conn.lock);
    --file->queueWrites;
    for (NtOp* next = file->conn.opList.Next(op); next && next->opType != OP_FILE_FLUSH;
         next = file->conn.opList.Next(next)) {
        if (next->opType == OP_QUEUED_FILE_WRITE && !next->started) {
            next->started = true;
            release.push_back(next);
        }
    }
    OsCritSectLeave(&file->conn.lock);
    for (NtOp* write : release)
        Issue(file, write);
    State().barriers.fetch_sub(1);
    if (op->notify) {
        op->notify = 0;
        IoFileNotifyInfo info{op->userPtr, op->fileIoId, op->result, 0, nullptr, 0};
        file->notifyProc(file, NOTIFY_FILE_FLUSH, &info, &file->conn.param);
    }
    NtConnCompleteOp(&file->conn, op);
}

void RunNotify(NtFileConn* file, NtOp* op) {
    State().barriers.fetch_sub(1);
    if (op->notify) {
        op->notify = 0;
        IoFileNotifyInfo info{op->userPtr, op->fileIoId, FILE_SUCCESS, 0, nullptr, 0};
        file->notifyProc(file, NOTIFY_FILE_NOTIFY, &info, &file->conn.param);
    }
    NtConnCompleteOp(&file->conn, op);
}

// Appends a notify or flush op; it is posted at once when nothing is ahead of it, else
// started by its turn.
uint32_t AppendBarrier(NtFileConn* file, NtOp* op) {
    file->conn.refCount.fetch_add(1);
    State().barriers.fetch_add(1);
    OsCritSectEnter(&file->conn.lock);
    if (op->opType == OP_FILE_FLUSH)
        ++file->queueWrites;
    uint32_t ioId = NtConnNextIoId(&file->conn);
    op->ioId = op->fileIoId = ioId;
    file->conn.opList.LinkTail(op);
    const bool first = file->conn.opList.Head() == op;
    op->started = first;
    OsCritSectLeave(&file->conn.lock);
    if (first)
        NtPortPost(&file->conn, op, 0);
    return ioId;
}

uint32_t StartTransfer(NtFileConn* file, uint32_t opType, uint64_t offset, void* buffer, uint32_t bytes,
                       uint32_t flags, void* userPtr) {
    CheckFileOpen(file);
    ASSERTMSG((flags & (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC)) != (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC),
              "(flags & FLAGS) != FLAGS");
    ASSERTMSG(!(offset & file->sectorSizeMask), "! (offset & file->sectorSizeMask)");
    ASSERTMSG(!(bytes & file->sectorSizeMask), "! (bytes & file->sectorSizeMask)");
    ASSERTMSG(!(reinterpret_cast<uintptr_t>(buffer) & file->sectorSizeMask),
              "! ((unsigned_ptr) buffer & file->sectorSizeMask)");
    NtOp* op = NtOpAlloc(opType);
    op->position = offset;
    op->sync = (flags & IO_FILE_RW_SYNC) != 0;
    op->notify = (flags & IO_FILE_RW_NOTIFY) ? 1 : 0;
    op->userPtr = userPtr;
    op->pending = 1;
    op->pieceBytes = op->totalBytes = bytes;
    op->offset = offset;
    op->buffer = buffer;
    file->conn.refCount.fetch_add(1);
    IoPerfCounterAdd(opType == OP_FILE_WRITE ? IOPERF_FILE_WRITE_BYTES : IOPERF_FILE_READ_BYTES,
                     static_cast<int32_t>(bytes));
    OsCritSectEnter(&file->conn.lock);
    uint32_t ioId = NtConnNextIoId(&file->conn);
    op->ioId = op->fileIoId = ioId;
    file->conn.opList.LinkTail(op);
    bool queued = opType == OP_FILE_WRITE && file->queueWrites;
    if (queued) {
        ASSERTMSG(!op->sync, "!file->queueWrites || !op->overlapped.hEvent");
        op->opType = OP_QUEUED_FILE_WRITE;
    }
    op->started = !queued;
    OsCritSectLeave(&file->conn.lock);
    if (!queued)
        Issue(file, op);
    return ioId;
}

// The common end of both opens: fd is open on fullPath.
NtFileConn* FinishOpen(int fd, const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                       bool unbuffered, void* param, uint64_t* size, uint64_t* time) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *error = OsFileErrFromErrno(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = FILE_ERR_NOT_FOUND;
        close(fd);
        return nullptr;
    }
    NtFileConn* file = new NtFileConn();
    OsCritSectInit(&file->conn.lock);
    file->conn.ioType = NT_FILE;
    file->conn.fileHandle = fd;
    file->conn.param = param;
    file->conn.refCount = 1;
    file->notifyProc = notifyProc;
    file->osFd = fd;
    StrCopy(file->path, fullPath, MAX_PATH);
    if (unbuffered) {
        struct statvfs vfs {};
        uint32_t sectorSize = fstatvfs(fd, &vfs) == 0 ? static_cast<uint32_t>(vfs.f_bsize) : 512;
        ASSERTMSG(sectorSize && !(sectorSize & (sectorSize - 1)), "MathIsPow2(sectorSize)");
        file->sectorSizeMask = sectorSize - 1;
    }
    IoPerfCounterAdd(IOPERF_FILES_ALIVE, 1);
    NtFileState& state = State();
    OsCritSectEnter(&state.listLock);
    state.openFiles.LinkTail(file);
    OsCritSectLeave(&state.listLock);
    if (size)
        *size = static_cast<uint64_t>(st.st_size);
    if (time)
        *time = ExeTimeFileTimeFromTimespec(st.st_mtim);
    return file;
}

int32_t RetryTimerProc(void*) {
    NtFileState& state = State();
    if (!OsCritSectTryEnter(&state.listLock))
        return NT_FILE_RETRY_BUSY_MS;
    NtFileConn* file = state.pendFiles.Head();
    if (!file) {
        OsCritSectLeave(&state.listLock);
        return EXE_TIMER_UNSCHEDULED;
    }
    state.pendFiles.UnlinkNode(file);
    OsCritSectLeave(&state.listLock);
    OsCritSectEnter(&file->conn.lock);
    ASSERTMSG(file->conn.opList.Head(), "file->opList.Head()");
    // Between the shortage and now its turn may have started it already.
    NtOp* head = HeadWaitsForRetry(file) ? file->conn.opList.Head() : nullptr;
    if (head)
        head->started = true;
    OsCritSectLeave(&file->conn.lock);
    if (head)
        Issue(file, head);
    NtConnRelease(&file->conn);  // the pending list's reference
    return 0;
}

}  // namespace

// ---- Frame hooks ---------------------------------------------------------------------

void NtFileStartup() {
    ExeTimerCreate(&State().retryTimer, RetryTimerProc, EXE_TIMER_UNSCHEDULED, nullptr, PROP_CONTEXT_NONE);
}

void NtFileShutdown() {
    NtFileState& state = State();
    if (state.retryTimer) {
        ExeTimerDelete(state.retryTimer, EXE_TIMER_DELETE_WAIT);
        state.retryTimer = nullptr;
    }
}

void NtFileDestroyAll(uint32_t timeoutMs) {
    NtFileState& state = State();
    for (uint32_t waited = 0;; waited += 10) {
        OsCritSectEnter(&state.listLock);
        bool drained = !state.barriers.load() && !IoGetPerfCounter(IOPERF_FILE_READ_BYTES) &&
                       !IoGetPerfCounter(IOPERF_FILE_WRITE_BYTES) && !state.pendFiles.Head();
        OsCritSectLeave(&state.listLock);
        if (drained || (timeoutMs != OS_WAIT_INFINITE && waited >= timeoutMs))
            break;
        NtSleep(10);
    }
    OsCritSectEnter(&state.listLock);
    NtFileConn* file = state.openFiles.Head();
    if (file)
        state.openFiles.UnlinkNode(file);
    OsCritSectLeave(&state.listLock);
    if (file)
        IoFatalFmt("Error: file '%S' still open", file->path);
}

void NtFileDispatch(NtConn* conn, NtOp* op, uint32_t bytes) {
    NtFileConn* file = FileOf(conn);
    switch (op->opType) {
        case OP_FILE_READ:
        case OP_FILE_WRITE:
            if (op->moved)
                IoDone(file, op, bytes);
            else if (IsShortage(MoveData(file, op)))
                Requeue(file, op);
            else
                IoDone(file, op, op->pieceDone);
            break;
        case OP_QUEUED_FILE_READ:
        case OP_QUEUED_FILE_WRITE:
            Issue(file, op);
            break;
        case OP_FILE_NOTIFY:
            RunNotify(file, op);
            break;
        case OP_FILE_FLUSH:
            RunFlush(file, op);
            break;
        default:
            FATAL_SWITCH(opType);
    }
}

void NtFileDelete(NtConn* conn) {
    NtFileConn* file = FileOf(conn);
    if (file->osFd != -1)
        close(file->osFd);
    IoPerfCounterAdd(IOPERF_FILES_ALIVE, -1);
    NtFileState& state = State();
    OsCritSectEnter(&state.listLock);
    file->openLink.Unlink();
    file->pendLink.Unlink();
    OsCritSectLeave(&state.listLock);
    file->conn.opList.UnlinkAll();
    OsCritSectDelete(&file->conn.lock);
    delete file;
}

void NtFileSetIssueHookForTest(NtFileIssueHook hook) {
    s_issueHook = hook;
}

void NtFileSetIoHookForTest(NtFileIoHook hook) {
    s_ioHook = hook;
}

// ---- Operations --------------------------------------------------------------------------

// The error of a failed open. A folder is no disk file: it gives 2, as a device does.
static uint32_t OpenError() {
    return errno == EISDIR ? FILE_ERR_NOT_FOUND : IoMapWin32Error();
}

NtFileConn* NtFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                       void* param, uint64_t* size, uint64_t* time) {
    constexpr uint32_t FLAGS = IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY;
    ASSERTMSG((flags & FLAGS) != FLAGS, "(flags & FLAGS) != FLAGS");
    const bool unbuffered = (flags & IO_FILE_OPEN_UNBUFFERED) != 0;
    const uint32_t osFlags = unbuffered ? OS_FILE_FLAG_NO_BUFFERING : 0;
    int fd = -1;
    if (flags & IO_FILE_OPEN_READ_ONLY) {
        *error = FILE_ERR_SHARING;
    } else {
        uint32_t disposition = ((flags & IO_FILE_OPEN_WRITE) && !(flags & IO_FILE_OPEN_NO_CREATE))
                                   ? OS_FILE_OPEN_ALWAYS
                                   : OS_FILE_OPEN_EXISTING;
        fd = OsCreateFile(fullPath, OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0, disposition, osFlags);
        *error = fd >= 0 ? FILE_SUCCESS : OpenError();
    }
    if (fd < 0) {
        if (flags & IO_FILE_OPEN_WRITE)
            return nullptr;
        // Reading is still possible; *error keeps why writing was not.
        fd = OsCreateFile(fullPath, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, osFlags);
        if (fd < 0) {
            *error = OpenError();
            return nullptr;
        }
    }
    uint32_t why = *error;
    NtFileConn* file = FinishOpen(fd, fullPath, notifyProc, error, unbuffered, param, size, time);
    if (file)
        *error = why;
    return file;
}

NtFileConn* NtFileOpenEx(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                         uint32_t access, uint32_t disposition, uint32_t share, uint32_t osFlags, void* param,
                         uint64_t* size, uint64_t* time) {
    int fd = OsCreateFile(fullPath, access, share, disposition, osFlags);
    *error = fd >= 0 ? FILE_SUCCESS : OpenError();
    if (fd < 0)
        return nullptr;
    return FinishOpen(fd, fullPath, notifyProc, error, (osFlags & OS_FILE_FLAG_NO_BUFFERING) != 0, param, size,
                      time);
}

void NtFileClose(NtFileConn* file, uint64_t truncateSize) {
    CheckFileOpen(file);
    OsCritSectEnter(&file->conn.lock);
    const bool waitsForRetry = file->pendLink.IsLinked();
    bool notifying = false;
    for (NtOp* op = file->conn.opList.Head(); op; op = file->conn.opList.Next(op))
        notifying = notifying || (op->pending && op->notify);
    if (waitsForRetry || notifying) {
        // Misuse; the lock is left first so that a test that survives the stop finds it free.
        OsCritSectLeave(&file->conn.lock);
        ASSERTMSG(!waitsForRetry, "!file->pendLink.IsLinked()");
        FATAL("IoFileClose");
    }
    if (truncateSize != IO_FILE_DONT_TRUNCATE && ftruncate(file->osFd, static_cast<off_t>(truncateSize)) != 0)
        LogMsgAnsi(LOG_TYPE_ERROR, "Disk %s failed %u", "truncate", static_cast<uint32_t>(errno));
    file->conn.fileHandle = -1;
    // The descriptor lives until the last op has finished (a reused descriptor number
    // would let a late op touch another file), but the file's sharing ends with the close,
    // so that it can be opened again at once.
    flock(file->osFd, LOCK_UN);
    OsCritSectLeave(&file->conn.lock);
    NtFileState& state = State();
    OsCritSectEnter(&state.listLock);
    ASSERTMSG(!file->pendLink.IsLinked(), "!file->pendLink.IsLinked()");
    file->openLink.Unlink();
    OsCritSectLeave(&state.listLock);
    NtConnRelease(&file->conn);
}

uint32_t NtFileRead(NtFileConn* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    void* userPtr) {
    return StartTransfer(file, OP_FILE_READ, offset, buffer, bytes, flags, userPtr);
}

uint32_t NtFileWrite(NtFileConn* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                     void* userPtr) {
    return StartTransfer(file, OP_FILE_WRITE, offset, const_cast<void*>(buffer), bytes, flags, userPtr);
}

uint32_t NtFileFlush(NtFileConn* file, uint64_t truncateSize, bool notify, void* userPtr) {
    CheckFileOpen(file);
    ASSERTMSG(truncateSize == IO_FILE_DONT_TRUNCATE || !(truncateSize & file->sectorSizeMask),
              "(truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask)");
    NtOp* op = NtOpAlloc(OP_FILE_FLUSH);
    op->notify = notify ? 1 : 0;
    op->pending = 1;
    op->userPtr = userPtr;
    op->truncateSize = truncateSize;
    return AppendBarrier(file, op);
}

uint32_t NtFileNotify(NtFileConn* file, bool notify, void* userPtr) {
    CheckFile(file);
    NtOp* op = NtOpAlloc(OP_FILE_NOTIFY);
    op->notify = notify ? 1 : 0;
    op->pending = 1;
    op->userPtr = userPtr;
    return AppendBarrier(file, op);
}

uint32_t NtFileGetSectorSize(NtFileConn* file) {
    CheckFile(file);
    ASSERTMSG(file->sectorSizeMask, "file->sectorSizeMask");
    return file->sectorSizeMask + 1;
}

bool NtFileIsIoComplete(NtFileConn* file, uint32_t ioId, uint32_t waitMs) {
    CheckFile(file);
    ASSERTMSG(ioId, "ioId");
    AssertCanWait();
    OsCritSectEnter(&file->conn.lock);
    if (NtConnIsIoComplete(&file->conn, ioId) || !waitMs) {
        bool complete = NtConnIsIoComplete(&file->conn, ioId);
        OsCritSectLeave(&file->conn.lock);
        return complete;
    }
    NtOp* op = file->conn.opList.Head();
    while (op && op->ioId != ioId)
        op = file->conn.opList.Next(op);
    if (!op) {
        OsCritSectLeave(&file->conn.lock);
        return true;
    }
    NtSignal* signal = op->signalComplete;
    if (!signal) {
        signal = new NtSignal;
        signal->refCount = 1;
        OsEventInit(&signal->event, true, false);
        op->signalComplete = signal;
    }
    signal->refCount.fetch_add(1);
    OsCritSectLeave(&file->conn.lock);
    bool complete = OsEventWait(&signal->event, waitMs);
    NtSignalRelease(signal);
    return complete;
}

void NtFileSetTime(NtFileConn* file, uint64_t lastWriteTime) {
    CheckFileOpen(file);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    uint64_t units = lastWriteTime > EXE_FILETIME_UNIX_EPOCH ? lastWriteTime - EXE_FILETIME_UNIX_EPOCH : 0;
    times[1].tv_sec = static_cast<time_t>(units / 10000000ull);
    times[1].tv_nsec = static_cast<long>(units % 10000000ull) * 100;
    OsCritSectEnter(&file->conn.lock);
    if (futimens(file->osFd, times) != 0)
        LogMsgAnsi(LOG_TYPE_ERROR, "Disk %s failed %u", "set time", static_cast<uint32_t>(errno));
    OsCritSectLeave(&file->conn.lock);
}
