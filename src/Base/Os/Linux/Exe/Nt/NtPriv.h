// What the frame's sources share and nobody else sees: the operation record, the
// connection head that files (and later sockets) start with, the port and the ordered
// completion of a connection's operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsEvent.h"
#include "Base/Rtl/List.h"

// Operation types; the dispatch on a worker is by type.
enum : uint32_t {
    OP_SOCK_CONNECT = 0,
    OP_SOCK_WRITE = 1,
    OP_SOCK_READ = 2,
    OP_FILE_READ = 3,
    OP_FILE_WRITE = 4,
    OP_WORK_ITEM = 5,
    OP_FILE_NOTIFY = 6,
    OP_FILE_FLUSH = 7,
    OP_QUEUED_SOCK_WRITE = 8,
    OP_QUEUED_FILE_WRITE = 9,
    OP_QUEUED_FILE_READ = 10,
};

enum : int32_t {
    NT_FILE = 0,
    NT_SOCKET = 1,
};

// The byte count of a dispatch that is not a completion (an op started in its turn).
inline constexpr uint32_t NT_BYTES_NONE = 0xFFFFFFFF;

// What a waiter for an op waits on. The op holds one reference, each waiter one more;
// the last release frees it.
struct NtSignal {
    std::atomic<int32_t> refCount;
    OsEvent event;
};

struct NtOp {
    uint64_t position;  // file position of this op's piece
    bool sync;          // the issuer moves the data itself and returns when it has
    bool moved;         // the data of this piece has moved; a dispatch only completes it
    // Claimed by whoever starts it (issue, its turn, a flush, the retry timer), under the
    // connection lock, so that an op waiting for its turn is started exactly once.
    bool started;
    uint32_t opType;
    uint32_t ioId;
    uint32_t notify;
    int32_t pending;  // 1 while the op's own I/O is outstanding (plus pieces for a split op)
    NtSignal* signalComplete;
    TLink link;
    // Work item.
    NtWorkFunc func;
    void* argument;
    // File read and write; notify and flush use userPtr, the id copy, result and size.
    NtOp* parent;  // the op this piece belongs to, or null
    uint32_t pieceBytes;
    uint32_t pieceDone;  // bytes of the piece that moved
    void* userPtr;
    uint32_t fileIoId;
    uint64_t offset;
    void* buffer;
    uint32_t totalBytes;
    uint32_t result;
    uint64_t truncateSize;
    // Socket write: queue time (tick ms), block capacity and the copy this op owns (null
    // for a write of the caller's own buffer). buffer, totalBytes and pieceDone are the
    // data, its bytes and the bytes sent; userPtr the caller's value.
    uint32_t queueTime;
    uint32_t capacity;
    uint8_t* ownedData;
};

// The head of every file and socket object.
struct NtConn {
    OsCritSect lock;
    int32_t ioType;
    int fileHandle;  // descriptor; -1 once closed
    void* param;
    TList<NtOp> opList;  // outstanding ops in issue order
    uint32_t completedIoId;
    uint32_t nextIoId;
    std::atomic<int32_t> refCount;  // 1 while open, plus 1 per op not finished

    NtConn() : opList(offsetof(NtOp, link)) {}
};


// ---- Port ------------------------------------------------------------------------------

// Queues a packet; op null is an empty packet (a wake-up).
void NtPortPost(NtConn* conn, NtOp* op, uint32_t bytes);
// Queues a completion: on a worker running ops or socket events, for that worker to run
// next; elsewhere on the port.
void NtPortComplete(NtConn* conn, NtOp* op, uint32_t bytes);
// The epoll set the workers wait on. Sockets join it edge-triggered with their key
// (never NT_PORT_WAKE_KEY); a worker hands each event to NtSocketOnPollEvent.
int NtPortPollFd();
inline constexpr uint64_t NT_PORT_WAKE_KEY = 0;
// Test hook: threads waiting on the port and packets queued, for deterministic checks.
void NtPortGetStateForTest(uint32_t* waiters, uint32_t* queued);
// Test hook: run has posted every worker's first wake-up, so a quiet port stays quiet.
bool NtRunWokeWorkersForTest();

// ---- Connections and ops ---------------------------------------------------------------

// A zero-filled op of the given type with an unlinked link.
NtOp* NtOpAlloc(uint32_t opType);
void NtOpFree(NtOp* op);
// The next I/O id of the connection (skipping 0); under its lock.
uint32_t NtConnNextIoId(NtConn* conn);
// True when ioId and everything before it has finished.
bool NtConnIsIoComplete(const NtConn* conn, uint32_t ioId);
// Finishes op in issue order (see Nt.cpp); may start the op that waited behind it.
void NtConnCompleteOp(NtConn* conn, NtOp* op);
// Drops one reference; the last deletes the object by its type.
void NtConnRelease(NtConn* conn);
// Releases one reference to a wait record.
void NtSignalRelease(NtSignal* signal);
// Runs op on the calling worker: a completion, or an op whose turn came (NT_BYTES_NONE).
void NtDispatch(NtConn* conn, NtOp* op, uint32_t bytes);

// ---- File layer (NtFile.cpp) ---------------------------------------------------------

void NtFileStartup();
void NtFileDestroyAll(uint32_t timeoutMs);
void NtFileShutdown();
void NtFileDispatch(NtConn* conn, NtOp* op, uint32_t bytes);
void NtFileDelete(NtConn* conn);

// ---- Socket layer (NtSock.cpp) -------------------------------------------------------

void NtSocketInit();
void NtSocketDestroy(uint32_t timeoutMs);
void NtSocketDispatch(NtConn* conn, NtOp* op, uint32_t bytes);
// The last reference of a socket went (see NtSock.cpp).
void NtSocketRelease(NtConn* conn);
// Serves an event of the port's epoll set on a socket (on a worker).
void NtSocketOnPollEvent(uint64_t key, uint32_t events);

// Test hooks of the file layer. An issue hook sees every read or write as it is handed
// to the port; returning true keeps it back (the test posts it later with
// NtPortPost(conn, op, 0), in whatever order it likes). An I/O hook is asked before
// every pread/pwrite; a non-zero errno makes that call fail with it.
using NtFileIssueHook = bool (*)(NtConn* conn, NtOp* op);
using NtFileIoHook = int (*)(bool write, uint64_t offset, uint32_t bytes);
void NtFileSetIssueHookForTest(NtFileIssueHook hook);
void NtFileSetIoHookForTest(NtFileIoHook hook);
