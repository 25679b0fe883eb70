// The frame: port, workers, idle role, exit event and the ordered completion of a
// connection's operations.
#include "Base/Os/Linux/Exe/Nt/NtPriv.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeCanWait.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr uint32_t NT_MAX_WORKERS = 32;
// Socket events one worker takes from a wait: one, so that a socket's answer never waits
// behind other sockets' work on a busy worker; the rest go to the other workers.
constexpr int NT_POLL_EVENTS = 1;

struct NtPacket {
    NtConn* conn;
    NtOp* op;
    uint32_t bytes;
};

// The completion port. Packets are taken in the order they were posted. The workers wait
// on one epoll set that holds the port's wake-up (an edge-triggered eventfd: every post
// that finds a waiter wakes one) and every open socket, so a worker that wakes for a
// socket moves its data and completes the operation itself, without a second thread.
struct NtPort {
    std::mutex mutex;
    std::deque<NtPacket> packets;
    // The packets' count, read without the mutex: a worker that finds none does not take
    // the mutex every other worker takes too. A poster counts before it looks for waiters,
    // a waiter counts itself before it looks here, so one of them sees the other.
    std::atomic<uint32_t> queued{0};
    std::atomic<uint32_t> waiters{0};
    int pollFd = -1;
    int wakeFd = -1;

    NtPort() {
        pollFd = epoll_create1(EPOLL_CLOEXEC);
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (pollFd < 0 || wakeFd < 0) {
            if (IoIsResourceError(errno))
                IoExitNoResources("epoll", errno);
            IoFatalFmt("CreateIoCompletionPort %#x", static_cast<uint32_t>(errno));
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLET;
        ev.data.u64 = NT_PORT_WAKE_KEY;
        epoll_ctl(pollFd, EPOLL_CTL_ADD, wakeFd, &ev);
    }
};

NtPort& Port() {
    static NtPort* s_port = new NtPort;  // outlives every worker, even at process exit
    return *s_port;
}

void NtPortWake(NtPort& port) {
    uint64_t one = 1;
    (void)!write(port.wakeFd, &one, sizeof(one));
}

// Completions that the calling worker made while it ran an op or socket events; it runs
// them itself, next, instead of waking another thread for each. Null while the thread
// may block (outside workers, and inside idle procedures).
thread_local std::deque<NtPacket>* t_local = nullptr;

std::atomic<bool> s_initialized{false};
std::atomic<bool> s_portOpen{false};  // between initialize and destroy
std::atomic<bool> s_runWokeWorkers{false};  // run has posted its wake-ups since initialize
OsEvent s_exitEvent;
bool s_sysInfoRead;
uint32_t s_processorsForTest;
uint32_t s_workerCount;
std::atomic<int32_t> s_idleCounter{0};
uintptr_t s_pageSizeMask;
HThread s_workers[NT_MAX_WORKERS];

bool NtPortTryGet(NtPort& port, NtPacket* packet) {
    if (!port.queued.load())
        return false;
    std::lock_guard<std::mutex> lock(port.mutex);
    if (port.packets.empty())
        return false;
    *packet = port.packets.front();
    port.packets.pop_front();
    port.queued.fetch_sub(1);
    // More waiting: pass the wake-up on, so that another worker takes the next one.
    if (!port.packets.empty() && port.waiters.load())
        NtPortWake(port);
    return true;
}

// One wait on the epoll set: the socket events it brought stay in events (their count is
// returned); woke tells whether the port's own wake-up came.
int NtPortPoll(NtPort& port, int waitMs, epoll_event* events, bool* woke) {
    const int n = epoll_wait(port.pollFd, events, NT_POLL_EVENTS, waitMs);
    int kept = 0;
    *woke = false;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 != NT_PORT_WAKE_KEY)
            events[kept++] = events[i];
        else
            *woke = true;
    }
    return kept;
}

// Waits at most timeoutMs for a packet or for socket events. Socket events are handed
// back in events (their count in eventCount) for the caller to run; a packet taken at the
// same time is run after them. A zero wait looks at the sockets too: a worker that has
// just finished takes what came meanwhile itself, sooner than a sleeping one would wake.
bool NtPortGet(uint32_t timeoutMs, NtPacket* packet, epoll_event* events, int* eventCount) {
    NtPort& port = Port();
    *eventCount = 0;
    if (NtPortTryGet(port, packet))
        return true;
    bool woke;
    if (!timeoutMs) {
        *eventCount = NtPortPoll(port, 0, events, &woke);
        // A wake-up taken here was the edge of a post: its packet is this worker's to take.
        return woke && NtPortTryGet(port, packet);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool got = false;
    // Counted before the last look at the queue, so that a post after that look wakes us.
    port.waiters.fetch_add(1);
    for (;;) {
        if (NtPortTryGet(port, packet)) {
            got = true;
            break;
        }
        int wait = -1;
        if (timeoutMs != OS_WAIT_INFINITE) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            wait = static_cast<int>(left);
        }
        *eventCount = NtPortPoll(port, wait, events, &woke);
        if (*eventCount) {
            got = NtPortTryGet(port, packet);
            break;
        }
        // A wake-up whose packet another worker took, a signal or the time-out: look again.
    }
    port.waiters.fetch_sub(1);
    return got;
}

// Takes the idle role when fewer than half the workers hold it.
bool NtTryTakeIdleRole() {
    if (s_idleCounter.fetch_add(1) + 1 <= 0)
        return true;
    s_idleCounter.fetch_sub(1);
    return false;
}

// Runs what the worker took: socket events, then the completions they and the packet made.
void NtWorkerRun(std::deque<NtPacket>& local, const epoll_event* events, int eventCount) {
    // A fatal stop in a test leaves by an exception; the worker must not stay marked.
    struct Reset {
        std::deque<NtPacket>& local;
        ~Reset() {
            t_local = nullptr;
            local.clear();
        }
    } reset{local};
    t_local = &local;
    for (int i = 0; i < eventCount; ++i)
        NtSocketOnPollEvent(events[i].data.u64, events[i].events);
    while (!local.empty()) {
        const NtPacket packet = local.front();
        local.pop_front();
        NtDispatch(packet.conn, packet.op, packet.bytes);
    }
}

uint32_t NtWorkerProc(ThreadRec* rec) {
    // Workers must never block: every wait of the frame checks this flag first.
    ExeSetFailWaitCall(true);
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);
    const uint32_t worker = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec->argument)) + 1;
    bool idleRole = false;
    uint32_t timeoutMs = OS_WAIT_INFINITE;
    std::deque<NtPacket> local;
    epoll_event events[NT_POLL_EVENTS];
    while (s_initialized.load()) {
        rec->busySince = -1;
        NtPacket packet;
        int eventCount;
        bool got = NtPortGet(timeoutMs, &packet, events, &eventCount);
        rec->busySince = static_cast<int32_t>(ExeTimeGetTickMs());
        if (got && packet.op)
            local.push_back(packet);
        if (eventCount || (got && packet.op)) {
            NtWorkerRun(local, events, eventCount);
            // Poll once more before idling; an idle role held stays held.
            timeoutMs = 0;
            continue;
        }
        if (!idleRole && !NtTryTakeIdleRole()) {
            timeoutMs = OS_WAIT_INFINITE;
            continue;
        }
        idleRole = true;
        timeoutMs = ExeTimerRunIdle(ExeTimePreciseGetMs(&clock), worker);
        if (timeoutMs) {
            // The idle procedures can wait: let another worker (or this one, later) take over.
            idleRole = false;
            s_idleCounter.fetch_sub(1);
        }
    }
    if (idleRole)
        s_idleCounter.fetch_sub(1);
    return 0;
}

// Finishes an op that is first in its connection's list; returns the op that was next.
NtOp* NtFinishOp(NtConn* conn, NtOp* op) {
    NtSignal* signal = op->signalComplete;
    op->signalComplete = nullptr;
    if (op->ioId) {
        if (++conn->completedIoId == 0)
            conn->completedIoId = 1;
    }
    NtOp* next = conn->opList.Next(op);
    ASSERTMSG(!op->signalComplete, "!signalComplete");
    NtOpFree(op);
    if (signal) {
        OsEventSet(&signal->event);
        NtSignalRelease(signal);
    }
    return next;
}

}  // namespace

// ---- Port ------------------------------------------------------------------------------

void NtPortPost(NtConn* conn, NtOp* op, uint32_t bytes) {
    NtPort& port = Port();
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        port.packets.push_back({conn, op, bytes});
        port.queued.fetch_add(1);
    }
    // A worker counts itself a waiter before its last look at the queue: none counted,
    // none can miss this packet.
    if (port.waiters.load())
        NtPortWake(port);
}

void NtPortComplete(NtConn* conn, NtOp* op, uint32_t bytes) {
    if (t_local)
        t_local->push_back({conn, op, bytes});
    else
        NtPortPost(conn, op, bytes);
}

int NtPortPollFd() {
    return Port().pollFd;
}

void NtPortGetStateForTest(uint32_t* waiters, uint32_t* queued) {
    NtPort& port = Port();
    std::lock_guard<std::mutex> lock(port.mutex);
    *waiters = port.waiters.load();
    *queued = static_cast<uint32_t>(port.packets.size());
}

bool NtRunWokeWorkersForTest() {
    return s_runWokeWorkers.load();
}

// ---- Ops and connections -----------------------------------------------------------------

NtOp* NtOpAlloc(uint32_t opType) {
    NtOp* op = new NtOp();
    op->opType = opType;
    return op;
}

void NtOpFree(NtOp* op) {
    delete[] op->ownedData;
    delete op;  // the link unlinks itself
}

uint32_t NtConnNextIoId(NtConn* conn) {
    if (++conn->nextIoId == 0)
        conn->nextIoId = 1;
    return conn->nextIoId;
}

bool NtConnIsIoComplete(const NtConn* conn, uint32_t ioId) {
    return static_cast<int32_t>(conn->completedIoId - ioId) >= 0;
}

void NtSignalRelease(NtSignal* signal) {
    if (signal->refCount.fetch_sub(1) == 1) {
        OsEventDelete(&signal->event);
        delete signal;
    }
}

void NtConnRelease(NtConn* conn) {
    if (conn->refCount.fetch_sub(1) != 1)
        return;
    switch (conn->ioType) {
        case NT_FILE:
            NtFileDelete(conn);
            break;
        case NT_SOCKET:
            NtSocketRelease(conn);
            break;
        default:
            LogMsgAnsi(LOG_TYPE_ERROR, "NtConnCompleteOp %p %u", static_cast<void*>(conn),
                       static_cast<uint32_t>(conn->ioType));
            break;
    }
}

// Ops whose turn came while this thread was already running one whose turn came. Each
// finished notify or flush starts the next one, so a long run of them behind one slow
// transfer would otherwise nest a call per op on the worker's stack; the outermost call
// runs them one after the other instead, still on this thread and in the same order.
// A connection has at most one such op at a time (only its first op can be started), so
// their order across connections is free.
struct NtTurns {
    bool running = false;
    std::vector<std::pair<NtConn*, NtOp*>> waiting;
};
static thread_local NtTurns t_turns;

static void NtDispatchInTurn(NtConn* conn, NtOp* op) {
    NtTurns& turns = t_turns;
    if (turns.running) {
        turns.waiting.emplace_back(conn, op);
        return;
    }
    turns.running = true;
    // A fatal stop in a test leaves by an exception; the worker must not stay marked.
    struct Reset {
        NtTurns& turns;
        ~Reset() {
            turns.running = false;
            turns.waiting.clear();
        }
    } reset{turns};
    NtDispatch(conn, op, NT_BYTES_NONE);
    while (!turns.waiting.empty()) {
        std::pair<NtConn*, NtOp*> next = turns.waiting.back();
        turns.waiting.pop_back();
        NtDispatch(next.first, next.second, NT_BYTES_NONE);
    }
}

void NtConnCompleteOp(NtConn* conn, NtOp* op) {
    OsCritSectEnter(&conn->lock);
    if (conn->opList.Head() != op) {
        // An earlier op is still outstanding: this one finishes when its turn comes.
        op->pending = 0;
        OsCritSectLeave(&conn->lock);
        return;
    }
    NtOp* next = NtFinishOp(conn, op);
    while (next && next->pending == 0) {
        conn->refCount.fetch_sub(1);  // the op's reference; the connection's own one remains
        next = NtFinishOp(conn, next);
    }
    // A notify, flush or queued transfer that waited for its turn starts now; it holds a
    // reference of its own, so the connection outlives the release below.
    NtOp* start = nullptr;
    if (next && !next->started && next->opType >= OP_FILE_NOTIFY) {
        next->started = true;
        start = next;
    }
    OsCritSectLeave(&conn->lock);
    NtConnRelease(conn);
    if (start)
        NtDispatchInTurn(conn, start);
}

void NtDispatch(NtConn* conn, NtOp* op, uint32_t bytes) {
    switch (op->opType) {
        case OP_SOCK_CONNECT:
        case OP_SOCK_WRITE:
        case OP_SOCK_READ:
        case OP_QUEUED_SOCK_WRITE:
            NtSocketDispatch(conn, op, bytes);
            break;
        case OP_FILE_READ:
        case OP_FILE_WRITE:
            ASSERTMSG(bytes != NT_BYTES_NONE, "bytes != (dword) -1");
            NtFileDispatch(conn, op, bytes);
            break;
        case OP_WORK_ITEM:
            if (op->func)
                op->func(op->argument);
            ASSERTMSG(!op->signalComplete, "!signalComplete");
            NtOpFree(op);
            break;
        case OP_FILE_NOTIFY:
        case OP_FILE_FLUSH:
        case OP_QUEUED_FILE_WRITE:
        case OP_QUEUED_FILE_READ:
            NtFileDispatch(conn, op, bytes);
            break;
        default:
            FATAL_SWITCH(opType);
    }
}

// ---- Frame operations --------------------------------------------------------------------

void NtRequestExit() {
    if (s_portOpen)
        OsEventSet(&s_exitEvent);
}

void NtRun() {
    if (!s_portOpen)
        return;
    for (uint32_t i = 0; i < s_workerCount; ++i)
        NtPortPost(nullptr, nullptr, 0);
    s_runWokeWorkers = true;
    OsEventWait(&s_exitEvent, OS_WAIT_INFINITE);
}

void NtInitialize() {
    if (s_initialized.load())
        return;
    s_initialized = true;
    s_runWokeWorkers = false;
    OsEventInit(&s_exitEvent, true, false);
    s_portOpen = true;
    if (!s_sysInfoRead) {
        s_sysInfoRead = true;
        s_pageSizeMask = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1;
        long processors = s_processorsForTest ? s_processorsForTest : sysconf(_SC_NPROCESSORS_ONLN);
        s_workerCount = static_cast<uint32_t>(std::clamp<long>(2 * processors, 2, NT_MAX_WORKERS));
        s_idleCounter = -static_cast<int32_t>(s_workerCount / 2);
    }
    for (uint32_t i = 0; i < s_workerCount; ++i)
        s_workers[i] = ThreadCreate(NtWorkerProc, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), u"NtWorker");
    NtFileStartup();
    NtSocketInit();
}

void NtDestroy(uint32_t timeoutMs) {
    if (!s_initialized.load())
        return;
    NtFileDestroyAll(timeoutMs);
    NtSocketDestroy(timeoutMs);
    s_initialized = false;
    for (uint32_t i = 0; i < s_workerCount; ++i)
        NtPortPost(nullptr, nullptr, 0);
    for (uint32_t i = 0; i < s_workerCount; ++i) {
        ExeThreadWaitHandle(s_workers[i]);
        s_workers[i] = nullptr;
    }
    {
        NtPort& port = Port();
        std::lock_guard<std::mutex> lock(port.mutex);
        port.packets.clear();  // wake-ups nobody took
        port.queued = 0;
    }
    s_portOpen = false;
    OsEventDelete(&s_exitEvent);
    NtFileShutdown();
}

void NtSleep(uint32_t ms) {
    AssertCanWait();
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void NtQueueWork(NtWorkFunc func, void* argument) {
    NtOp* op = NtOpAlloc(OP_WORK_ITEM);
    op->func = func;
    op->argument = argument;
    NtPortPost(nullptr, op, 0);
}

// A range keeps its length in a page of its own ahead of the caller's pages, since
// releasing needs it and the caller hands back only the address.
void* NtPageAlloc(uint32_t bytes) {
    ASSERT(s_pageSizeMask);
    size_t length = ((static_cast<size_t>(bytes) + s_pageSizeMask) & ~s_pageSizeMask) + s_pageSizeMask + 1;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        MemOutOfMemory(__FILE__, __LINE__);
    *static_cast<size_t*>(base) = length;
    return static_cast<uint8_t*>(base) + s_pageSizeMask + 1;
}

void NtPageFree(void* address) {
    if (!address)
        return;
    uint8_t* base = static_cast<uint8_t*>(address) - (s_pageSizeMask + 1);
    munmap(base, *reinterpret_cast<size_t*>(base));
}

void NtApiInit(ExeApiTable* api) {
    *api = ExeApiTable{};
    api->requestExit = NtRequestExit;
    api->run = NtRun;
    api->initialize = NtInitialize;
    api->destroy = NtDestroy;
    api->sleep = NtSleep;
    api->queueWork = NtQueueWork;
    api->pageAlloc = NtPageAlloc;
    api->pageFree = NtPageFree;
    api->fileOpen = NtFileOpen;
    api->fileOpenEx = NtFileOpenEx;
    api->fileClose = NtFileClose;
    api->fileRead = NtFileRead;
    api->fileWrite = NtFileWrite;
    api->fileFlush = NtFileFlush;
    api->fileGetSectorSize = NtFileGetSectorSize;
    api->fileIsIoComplete = NtFileIsIoComplete;
    api->fileNotify = NtFileNotify;
    api->fileSetTime = NtFileSetTime;
    api->socketConnect = NtSocketConnect;
    api->socketConnectCancel = NtSocketConnectCancel;
    api->socketWrite = NtSocketWrite;
    api->socketWriteNotify = NtSocketWriteNotify;
    api->socketDisconnect = NtSocketDisconnect;
    api->socketDelete = NtSocketDelete;
    api->socketSetNotifyProc = NtSocketSetNotifyProc;
    api->socketSetWriteBufferSize = NtSocketSetWriteBufferSize;
    api->socketSetNagle = NtSocketSetNagle;
    api->socketListen = NtSocketListen;
    api->socketListenStop = NtSocketListenStop;
    api->socketListenSetBuffers = NtSocketListenSetBuffers;
}

void NtSetProcessorCountForTest(uint32_t processors) {
    ASSERT(!s_initialized.load());
    s_processorsForTest = processors;
    s_sysInfoRead = false;
}

uint32_t NtGetWorkerCount() {
    return s_workerCount;
}
