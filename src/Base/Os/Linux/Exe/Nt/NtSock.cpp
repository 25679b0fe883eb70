// Asynchronous sockets of the frame.
// Sockets are non-blocking and sit, edge-triggered and for their whole life, in the epoll
// set the port's workers wait on. The worker that wakes for a socket moves the data of
// the operation under way (a read, the write in flight, a connect) and completes it
// itself (NtPortComplete), so a message costs one wake-up and no re-arming. An edge
// leaves a mark (readReady), set without the socket's lock; only when a read is under way
// does the woken worker take the lock and read. Otherwise the socket's next read tries it
// at once on its own worker: the owner's worker, still in its notification, takes the
// next message itself instead of another worker queueing on its lock. A read takes the
// mark before it looks, so an edge after the look marks the socket again.
// A worker may still hold an event of a socket whose owner deletes it meanwhile, so
// events carry a key into a table of slots (index and generation) rather than the object:
// a worker serves an event under its slot's lock, and deletion empties the slot under
// the same lock before the object is freed.
// Lock order: module lock, then the accepted-list lock, then a slot's lock, then a
// socket's own lock.
#include "Base/Os/Linux/Exe/Nt/NtPriv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

namespace {

constexpr int32_t NT_SOCKET_DELETED = 2;
constexpr uint32_t NT_SOCK_MIN_BLOCK_BYTES = 4096;
constexpr int32_t NT_SOCK_BACKLOG_QUEUE_MS = 120000;
constexpr int32_t NT_SOCK_BACKLOG_AGE_MS = 180000;
constexpr int32_t NT_SOCK_SWEEP_AGE_MS = 10000;
constexpr int32_t NT_SOCK_SWEEP_MIN_WAIT_MS = 2000;
constexpr uint32_t NT_LISTEN_MAX_PORTS = 64;
constexpr uint32_t NT_LISTEN_IDLE_WAIT_MS = 250;
constexpr uint32_t NT_LISTEN_WAIT_MS = 1000;
constexpr int NT_LISTEN_BACKLOG = 200;
// Out of descriptors, a listener rests this long: its pending connection would make
// every wait return at once and every accept fail again.
constexpr uint32_t NT_LISTEN_PAUSE_MS = 100;
constexpr uint32_t NT_SOCK_PROTOCOL_HEADER_MIN = 11;

}  // namespace

struct NtConnectOp;

struct NtSockConn {
    NtConn conn;        // first, so a connection and its socket are the same address
    TLink acceptLink;   // in the list of accepted sockets awaiting identification
    uint32_t protocol;  // protocol byte
    IoSockNotifyProc notifyProc;
    uint32_t held;  // bytes in buffer
    NtOp opRead;
    NtSockRead read;
    uint32_t minBlockBytes;
    uint32_t createTime;
    uint64_t pollKey;  // its slot (0: none)
    // What the workers serve on an edge, under the socket's lock.
    // The read marks are atomic: a worker that wakes for the socket sets them without the
    // socket's lock and takes the lock only when a read or a write is waiting for the edge.
    std::atomic<bool> readPending;
    std::atomic<bool> readReady;   // an edge came that no read has taken yet
    std::atomic<bool> peerClosed;  // the peer's end came with an edge: no further edge will announce it
    std::atomic<bool> wantOut;     // a connect or a write waits for the socket to take data
    NtOp* writeOp;           // the write in flight
    NtConnectOp* connectOp;  // the connect under way
    uint8_t buffer[NT_SOCK_BUFFER_BYTES];
};

struct NtConnectOp {
    NtOp op;  // first: the port carries it as an op
    TLink listLink;
    uint32_t cancelId;
    NetAddress remote;
    IoSockNotifyProc notifyProc;
    void* value;
    uint32_t deadline;
    uint32_t bytesSent;
    NtSockConn* sock;
    uint8_t* data;  // connect data, sent first once the connection stands
    uint32_t dataBytes;
    bool succeeded;
};

struct NtListenPort {
    TLink link;
    int sock;
    uint32_t address;  // network order
    uint32_t port;
    IoSockNotifyProc notifyProc;
    bool closed;
    bool ready;  // readable in the last wait
    bool paused;  // out of descriptors: not waited on until pausedUntil
    uint32_t pausedUntil;
};

namespace {

struct NtSockState {
    OsCritSect lock;  // the module lock
    TList<NtConnectOp> connectList{offsetof(NtConnectOp, listLink)};
    TList<NtListenPort> listenList{offsetof(NtListenPort, link)};
    uint32_t listenChanges = 0;
    uint32_t listenChangesSeen = 0;
    std::vector<NtListenPort*> readSet;
    int listenWakeFd = -1;
    HThread listenThread = nullptr;
    std::atomic<bool> listenRunning{false};
    uint32_t nextConnectCancelId = 1;

    OsCritSect acceptLock;
    TList<NtSockConn> acceptList{offsetof(NtSockConn, acceptLink)};
    ExeTimerRec* sweepTimer = nullptr;

    NtSockState() {
        OsCritSectInit(&lock);
        OsCritSectInit(&acceptLock);
    }
};

NtSockState& State() {
    static NtSockState* s_state = new NtSockState;  // workers use it until the very end
    return *s_state;
}

// Connects held back by tests: all of them, or those to the ports listed.
std::atomic<bool> s_holdConnects{false};
std::mutex s_heldPortsMutex;
std::vector<uint16_t> s_heldPorts;  // network order
std::atomic<bool> s_anyHeldPort{false};

bool IsHeld(const NtConnectOp* connect);
std::atomic<bool> s_threadless{false};

// ---- Slots: what an epoll key stands for -----------------------------------------------

constexpr uint32_t NT_SLOT_CHUNK = 1024;
constexpr uint32_t NT_SLOT_CHUNKS = 1024;

struct NtSockSlot {
    std::mutex mutex;
    NtSockConn* sock = nullptr;
    uint32_t generation = 1;  // a key is never 0 (the port's own wake-up)
};

struct NtSockSlots {
    std::mutex mutex;  // growth and the free list
    std::atomic<NtSockSlot*> chunks[NT_SLOT_CHUNKS] = {};
    std::vector<uint32_t> freeSlots;
    uint32_t used = 0;
};

NtSockSlots& Slots() {
    static NtSockSlots* s_slots = new NtSockSlots;  // workers use it until the very end
    return *s_slots;
}

NtSockSlot& SlotAt(uint32_t index) {
    return Slots().chunks[index / NT_SLOT_CHUNK].load(std::memory_order_acquire)[index % NT_SLOT_CHUNK];
}

uint64_t SlotOpen(NtSockConn* sock) {
    NtSockSlots& slots = Slots();
    uint32_t index;
    {
        std::lock_guard<std::mutex> guard(slots.mutex);
        if (!slots.freeSlots.empty()) {
            index = slots.freeSlots.back();
            slots.freeSlots.pop_back();
        } else {
            if (slots.used == NT_SLOT_CHUNK * NT_SLOT_CHUNKS)
                IoFatalFmt("NtSockSlots %u", slots.used);
            index = slots.used++;
            if (index % NT_SLOT_CHUNK == 0)
                slots.chunks[index / NT_SLOT_CHUNK].store(new NtSockSlot[NT_SLOT_CHUNK], std::memory_order_release);
        }
    }
    NtSockSlot& slot = SlotAt(index);
    std::lock_guard<std::mutex> guard(slot.mutex);
    slot.sock = sock;
    return static_cast<uint64_t>(slot.generation) << 32 | index;
}

// Empties the slot; once this returns no worker serves the socket any more.
void SlotClose(uint64_t key) {
    const uint32_t index = static_cast<uint32_t>(key);
    {
        NtSockSlot& slot = SlotAt(index);
        std::lock_guard<std::mutex> guard(slot.mutex);
        slot.sock = nullptr;
        if (++slot.generation == 0)
            slot.generation = 1;
    }
    NtSockSlots& slots = Slots();
    std::lock_guard<std::mutex> guard(slots.mutex);
    slots.freeSlots.push_back(index);
}

NtSockConn* SockOf(NtConn* conn) {
    return reinterpret_cast<NtSockConn*>(conn);
}

void CheckSock(const NtSockConn* sock) {
    ASSERT(sock);
    ASSERTMSG(sock->conn.ioType == NT_SOCKET, "sock->ioType == NT_SOCKET");
}

void Wake(int fd) {
    uint64_t one = 1;
    if (fd >= 0)
        (void)!write(fd, &one, sizeof(one));
}

void Drain(int fd) {
    uint64_t count;
    (void)!read(fd, &count, sizeof(count));
}

// Puts the socket's handle in the workers' epoll set, for good.
void Register(NtSockConn* sock) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = sock->pollKey;
    epoll_ctl(NtPortPollFd(), EPOLL_CTL_ADD, sock->conn.fileHandle, &ev);
}

// Every close resets the connection at once.
void HardClose(int fd) {
    linger lin{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
    close(fd);
}

void SetBuffers(int fd, uint32_t sendBytes, uint32_t receiveBytes) {
    int value;
    if (sendBytes) {
        value = static_cast<int>(sendBytes);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof(value));
    }
    if (receiveBytes) {
        value = static_cast<int>(receiveBytes);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
    }
}

void ToNetAddress(const sockaddr_in& in, NetAddress* addr) {
    *addr = NetAddress{};
    addr->family = NET_ADDRESS_FAMILY_IPV4;
    addr->port = in.sin_port;
    addr->address = in.sin_addr.s_addr;
}

// A new socket object around fd (or none yet), holding one reference. A connected socket
// joins the epoll set at once; a connecting one once its connect is under way.
NtSockConn* NewSock(int fd, bool connected) {
    NtSockConn* sock = new NtSockConn();
    OsCritSectInit(&sock->conn.lock);
    sock->conn.ioType = NT_SOCKET;
    sock->conn.fileHandle = fd;
    sock->conn.refCount = 1;
    sock->opRead.opType = OP_SOCK_READ;
    sock->createTime = ExeTimeGetTickMs();
    sock->readReady = true;  // whatever came before the registration is there to read
    IoPerfCounterAdd(IOPERF_SOCKETS_ALIVE, 1);
    if (fd >= 0) {
        sock->pollKey = SlotOpen(sock);
        if (connected)
            Register(sock);
    }
    return sock;
}

// Takes and hard-closes the handle; what was under way fails through the port. Under the
// socket's lock.
void CloseLocked(NtSockConn* sock) {
    const int fd = sock->conn.fileHandle;
    if (fd < 0)
        return;
    sock->conn.fileHandle = -1;
    epoll_ctl(NtPortPollFd(), EPOLL_CTL_DEL, fd, nullptr);
    HardClose(fd);
    if (sock->readPending) {
        sock->readPending = false;
        NtPortComplete(&sock->conn, &sock->opRead, 0);
    }
    sock->wantOut = false;
    if (NtOp* op = sock->writeOp) {
        sock->writeOp = nullptr;
        NtPortComplete(&sock->conn, op, 0);
    }
    if (NtConnectOp* connect = sock->connectOp) {
        sock->connectOp = nullptr;
        NtPortComplete(&sock->conn, &connect->op, 0);
    }
}

void FreeSock(NtSockConn* sock) {
    OsCritSectDelete(&sock->conn.lock);
    delete sock;
}

// Reads into the free part of the buffer for the read under way; completes it when
// anything came (or the connection ended). Under the socket's lock.
void TryReadLocked(NtSockConn* sock) {
    const uint32_t room = NT_SOCK_BUFFER_BYTES - sock->held;
    // Taken before the look: an edge from here on marks the socket again.
    sock->readReady = false;
    for (;;) {
        ssize_t n = recv(sock->conn.fileHandle, sock->buffer + sock->held, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Less than the room: the socket is empty now, and what comes later is a new edge;
        // unless the peer's end came with the data, which no later edge will tell again.
        if (n <= 0 || static_cast<uint32_t>(n) == room || sock->peerClosed)
            sock->readReady = true;
        sock->readPending = false;
        NtPortComplete(&sock->conn, &sock->opRead, n > 0 ? static_cast<uint32_t>(n) : 0);
        return;
    }
}

// Starts a read into the free part of the buffer.
void StartRead(NtSockConn* sock) {
    COsCritSectLock lock(&sock->conn.lock);
    if (sock->conn.fileHandle < 0 || sock->readPending)
        return;
    sock->conn.refCount.fetch_add(1);
    sock->readPending = true;
    if (sock->readReady)
        TryReadLocked(sock);
}

void TryWriteLocked(NtSockConn* sock);

// Puts op in flight; under the socket's lock.
void StartWriteLocked(NtSockConn* sock, NtOp* op) {
    op->opType = OP_SOCK_WRITE;
    op->started = true;
    if (sock->conn.fileHandle < 0) {
        NtPortComplete(&sock->conn, op, 0);
        return;
    }
    ASSERTMSG(!op->signalComplete, "!op->overlapped.hEvent");
    sock->writeOp = op;
    sock->wantOut = true;
    TryWriteLocked(sock);
}

bool IsHeld(const NtConnectOp* connect) {
    if (s_holdConnects.load())
        return true;
    if (!s_anyHeldPort.load())
        return false;
    std::lock_guard<std::mutex> guard(s_heldPortsMutex);
    return std::find(s_heldPorts.begin(), s_heldPorts.end(), connect->remote.port) != s_heldPorts.end();
}

// ---- Socket events (on the workers) -------------------------------------------------------

void PollConnectLocked(NtSockConn* sock, uint32_t events) {
    NtConnectOp* connect = sock->connectOp;
    if (IsHeld(connect) || !(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
        return;
    const int fd = sock->conn.fileHandle;
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    while (!err && connect->bytesSent < connect->dataBytes) {
        ssize_t n = send(fd, connect->data + connect->bytesSent, connect->dataBytes - connect->bytesSent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            connect->bytesSent += static_cast<uint32_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // the rest goes when writable again
        else
            err = n < 0 ? errno : EPIPE;
    }
    connect->succeeded = !err;
    sock->connectOp = nullptr;
    sock->wantOut = sock->writeOp != nullptr;
    NtPortComplete(&sock->conn, &connect->op, connect->bytesSent);
}

// Sends what is left of the write in flight; completes it when all went. Under the
// socket's lock.
void TryWriteLocked(NtSockConn* sock) {
    NtOp* op = sock->writeOp;
    while (op->pieceDone < op->totalBytes) {
        ssize_t n = send(sock->conn.fileHandle, static_cast<uint8_t*>(op->buffer) + op->pieceDone,
                         op->totalBytes - op->pieceDone, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            op->pieceDone += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // the rest goes on the next writable edge
        // The write failed: the connection ends, and the write completes with nothing.
        CloseLocked(sock);
        return;
    }
    sock->writeOp = nullptr;
    sock->wantOut = sock->connectOp != nullptr;
    NtPortComplete(&sock->conn, op, op->totalBytes);
}

void OnPollEventLocked(NtSockConn* sock, uint32_t events) {
    if (sock->conn.ioType != NT_SOCKET || sock->conn.fileHandle < 0)
        return;
    // The marks were set before the lock was taken (NtSocketOnPollEvent).
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && sock->readPending)
        TryReadLocked(sock);
    if (sock->conn.fileHandle < 0 || !(events & (EPOLLOUT | EPOLLHUP | EPOLLERR)))
        return;
    if (sock->connectOp)
        PollConnectLocked(sock, events);
    else if (sock->writeOp)
        TryWriteLocked(sock);
}

}  // namespace

void NtSocketOnPollEvent(uint64_t key, uint32_t events) {
    NtSockSlot& slot = SlotAt(static_cast<uint32_t>(key));
    std::lock_guard<std::mutex> guard(slot.mutex);
    if (slot.generation != static_cast<uint32_t>(key >> 32) || !slot.sock)
        return;  // deleted since
    NtSockConn* sock = slot.sock;
    // Marks first, without the socket's lock: when no read is under way (its owner is still
    // in its notification, or sending under the lock), the owner's next read takes the data
    // on its own worker, and this worker goes back to waiting instead of queueing on the lock.
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            sock->peerClosed = true;
        sock->readReady = true;
    }
    const bool forWrite = (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) && sock->wantOut;
    if (!sock->readPending && !forWrite)
        return;
    COsCritSectLock lock(&sock->conn.lock);
    OnPollEventLocked(sock, events);
}

namespace {

// ---- Completions --------------------------------------------------------------------

void OnConnect(NtConnectOp* connect) {
    NtSockState& state = State();
    NtSockConn* sock = connect->sock;
    {
        COsCritSectLock lock(&state.lock);
        connect->listLink.Unlink();
    }
    IoPerfCounterAdd(IOPERF_SOCK_CONNECTS_PENDING, -1);
    bool ok;
    NtSockArrival arrival{};
    arrival.value = connect->value;
    arrival.remoteAddr = connect->remote;
    {
        COsCritSectLock lock(&sock->conn.lock);
        ok = connect->succeeded && sock->conn.fileHandle >= 0;
        arrival.protocol = sock->protocol;
        if (ok) {
            sockaddr_in local{};
            socklen_t len = sizeof(local);
            if (getsockname(sock->conn.fileHandle, reinterpret_cast<sockaddr*>(&local), &len) == 0)
                ToNetAddress(local, &arrival.localAddr);
        }
    }
    if (ok) {
        if (sock->notifyProc(sock, IO_SOCK_NOTIFY_CONNECTED, &arrival, &sock->conn.param))
            StartRead(sock);
    } else {
        IoSockNotifyProc proc = sock->notifyProc;
        sock->notifyProc = nullptr;
        proc(nullptr, IO_SOCK_NOTIFY_CONNECT_FAILED, &arrival, nullptr);
    }
    delete[] connect->data;
    delete connect;
    NtConnRelease(&sock->conn);
}

// The procedure's view of newly read data; false stops reading.
bool DispatchRead(NtSockConn* sock) {
    if (IoSockNotifyProc proc = sock->notifyProc)
        return proc(sock, IO_SOCK_NOTIFY_READ, &sock->read, &sock->conn.param) != 0;
    // Accepted and not yet identified: the first bytes say whose it is.
    ASSERTMSG(sock->read.buffer == sock->buffer && sock->read.bytes, "read->buffer == sock->buffer && read->bytes");
    uint32_t used;
    uint8_t protocol;
    uint32_t type;
    uint32_t value;
    IoProtocolNotifyProc match = IoSocketMatchProtocol(sock->buffer, sock->held, &used, &protocol, &type, &value);
    if (!match)
        return false;
    // A matched protocol's procedure takes the socket over.
    IoSockNotifyProc proc = match;
    NtSockState& state = State();
    sockaddr_in peer{};
    bool open;
    {
        COsCritSectLock acceptLock(&state.acceptLock);
        COsCritSectLock lock(&sock->conn.lock);
        sock->acceptLink.Unlink();
        open = sock->conn.fileHandle >= 0;
        sock->notifyProc = open ? proc : nullptr;
        socklen_t len = sizeof(peer);
        if (open)
            getpeername(sock->conn.fileHandle, reinterpret_cast<sockaddr*>(&peer), &len);
    }
    if (!open)
        return false;
    NtSockArrival arrival{};
    ToNetAddress(peer, &arrival.remoteAddr);
    arrival.protocol = protocol;
    arrival.type = type;
    arrival.headerValue = value;
    arrival.localPort = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sock->conn.param) & 0xFFFF);
    arrival.data = sock->buffer + used;
    arrival.bytes = sock->held - used;
    int result = proc(sock, IO_SOCK_NOTIFY_ACCEPTED, &arrival, &sock->conn.param);
    sock->read.consumed = used + arrival.consumed;
    if (result && sock->read.consumed < sock->held) {
        NtSockRead rest{{0, 0}, sock->buffer + sock->read.consumed, sock->held - sock->read.consumed, 0};
        result = proc(sock, IO_SOCK_NOTIFY_READ, &rest, &sock->conn.param);
        sock->read.consumed += rest.consumed;
    }
    return result != 0;
}

void OnRead(NtSockConn* sock, uint32_t bytes) {
    if (bytes) {
        sock->held += bytes;
        sock->read = NtSockRead{{0, 0}, sock->buffer, sock->held, 0};
        if (DispatchRead(sock)) {
            const uint32_t consumed = sock->read.consumed;
            if (consumed == sock->held) {
                sock->held = 0;
                StartRead(sock);
            } else {
                const uint32_t rest = sock->held - consumed;
                if (rest > NT_SOCK_BUFFER_BYTES || sock->held > NT_SOCK_BUFFER_BYTES) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "SocketDispatchRead error for %p: %d %d %d\r\n",
                               reinterpret_cast<void*>(sock->notifyProc), static_cast<int32_t>(rest),
                               static_cast<int32_t>(sock->held), static_cast<int32_t>(consumed));
                } else {
                    memmove(sock->buffer, sock->buffer + consumed, rest);
                    sock->held = rest;
                    if (sock->held < NT_SOCK_BUFFER_BYTES)
                        StartRead(sock);
                }
            }
        }
    }
    NtConnRelease(&sock->conn);
}

void OnWriteDone(NtSockConn* sock, NtOp* op) {
    if (op->notify) {
        IoSockNotifyProc proc = sock->notifyProc;
        if (proc && !proc(sock, IO_SOCK_NOTIFY_WRITTEN, op->userPtr, &sock->conn.param))
            NtSocketDisconnect(sock);
    }
    NtConnCompleteOp(&sock->conn, op);
}

// Queues bytes behind the writes under way (see NtSocketWrite); returns a new block when
// one was made. Under the socket's lock.
NtOp* QueueWriteLocked(NtSockConn* sock, const uint8_t* data, uint32_t bytes) {
    const uint32_t now = ExeTimeGetTickMs();
    if (NtOp* oldest = sock->conn.opList.Head()) {
        const int32_t queueAge = static_cast<int32_t>(now - oldest->queueTime);
        const int32_t sockAge = static_cast<int32_t>(now - sock->createTime);
        if (queueAge >= NT_SOCK_BACKLOG_QUEUE_MS && sockAge >= NT_SOCK_BACKLOG_AGE_MS) {
            // The peer has taken nothing for minutes: give the connection up.
            IoPerfCounterAdd(IOPERF_SOCK_BACKLOGS, 1);
            if (sock->protocol)
                LogMsgAnsi(LOG_TYPE_PERF, "Backlog, c:%u q:%u, i:%u", sock->protocol, static_cast<uint32_t>(queueAge),
                           static_cast<uint32_t>(sockAge));
            CloseLocked(sock);
            return nullptr;
        }
    }
    NtOp* tail = sock->conn.opList.Tail();
    if (tail && tail->opType == OP_QUEUED_SOCK_WRITE && tail->ownedData) {
        const uint32_t room = std::min(bytes, tail->capacity - tail->totalBytes);
        memcpy(tail->ownedData + tail->totalBytes, data, room);
        tail->totalBytes += room;
        data += room;
        bytes -= room;
    }
    if (!bytes)
        return nullptr;
    const uint32_t capacity = std::max({sock->minBlockBytes, bytes, NT_SOCK_MIN_BLOCK_BYTES});
    NtOp* op = NtOpAlloc(OP_QUEUED_SOCK_WRITE);
    op->ownedData = new uint8_t[capacity];
    memcpy(op->ownedData, data, bytes);
    op->buffer = op->ownedData;
    op->totalBytes = bytes;
    op->capacity = capacity;
    op->queueTime = now;
    op->pending = 1;
    sock->conn.refCount.fetch_add(1);
    sock->conn.opList.LinkTail(op);
    return op;
}

void StartListenThreadLocked(NtSockState& state);

// Accepts every connection waiting on a ready port. Under the module lock.
void AcceptReady(NtListenPort* port) {
    NtSockState& state = State();
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        int fd = accept4(port->sock, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                port->paused = true;
                port->pausedUntil = ExeTimeGetTickMs() + NT_LISTEN_PAUSE_MS;
            }
            return;
        }
        NtSockConn* sock = NewSock(fd, true);
        NtSockArrival arrival{};
        ToNetAddress(peer, &arrival.remoteAddr);
        arrival.localPort = port->port;
        arrival.data = sock->buffer;
        if (port->notifyProc) {
            // The port's owner takes the socket at once; it awaits no identification.
            sock->notifyProc = port->notifyProc;
            if (sock->notifyProc(sock, IO_SOCK_NOTIFY_ACCEPTED, &arrival, &sock->conn.param))
                StartRead(sock);
        } else {
            {
                COsCritSectLock acceptLock(&state.acceptLock);
                const bool first = !state.acceptList.Head();
                state.acceptList.LinkTail(sock);
                if (first && state.sweepTimer)
                    ExeTimerSet(state.sweepTimer, NT_SOCK_SWEEP_AGE_MS, 0);
            }
            sock->conn.param = reinterpret_cast<void*>(static_cast<uintptr_t>(port->port));
            StartRead(sock);
        }
        NtConnRelease(&sock->conn);
        IoPerfCounterAdd(IOPERF_SOCK_ACCEPTS, 1);
    }
}

// Hard-closes the socket of a pending connect, which then completes as failed. Under
// the module lock.
void FailConnectLocked(NtConnectOp* connect) {
    connect->listLink.Unlink();
    NtSockConn* sock = connect->sock;
    COsCritSectLock lock(&sock->conn.lock);
    CloseLocked(sock);
}

uint32_t ListenThreadProc(ThreadRec*) {
    NtSockState& state = State();
    while (state.listenRunning.load())
        NtListenRunPass(NT_LISTEN_WAIT_MS);
    COsCritSectLock lock(&state.lock);
    while (NtConnectOp* connect = state.connectList.Head())
        FailConnectLocked(connect);
    return 0;
}

void StartListenThreadLocked(NtSockState& state) {
    if (state.listenWakeFd < 0)
        state.listenWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.listenThread || s_threadless.load())
        return;
    state.listenRunning = true;
    state.listenThread = ThreadCreate(ListenThreadProc, nullptr, u"NtListen");
}

// Closes and frees stopped ports and collects the others' sockets. Under the module lock.
void RebuildReadSetLocked(NtSockState& state) {
    state.listenChangesSeen = state.listenChanges;
    state.readSet.clear();
    for (NtListenPort* port = state.listenList.Head(); port;) {
        NtListenPort* next = state.listenList.Next(port);
        if (port->closed) {
            HardClose(port->sock);
            delete port;
        } else if (state.readSet.size() < NT_LISTEN_MAX_PORTS &&
                   std::find_if(state.readSet.begin(), state.readSet.end(),
                                [&](NtListenPort* p) { return p->sock == port->sock; }) == state.readSet.end()) {
            ASSERTMSG(port->sock != -1, "port->sock != INVALID_SOCKET");
            state.readSet.push_back(port);
        }
        port = next;
    }
}

}  // namespace

// ---- Frame hooks ---------------------------------------------------------------------------

void NtSocketInit() {
    NtSockState& state = State();
    if (!state.sweepTimer)
        ExeTimerCreate(&state.sweepTimer, NtSocketSweepAccepted, EXE_TIMER_UNSCHEDULED, nullptr, PROP_CONTEXT_NONE);
}

void NtSocketDestroy(uint32_t timeoutMs) {
    (void)timeoutMs;  // both threads end promptly once told
    NtSockState& state = State();
    HThread listenThread;
    {
        COsCritSectLock lock(&state.lock);
        listenThread = state.listenThread;
        state.listenThread = nullptr;
        state.listenRunning = false;
        Wake(state.listenWakeFd);
    }
    if (listenThread)
        ExeThreadWaitHandle(listenThread);
    {
        COsCritSectLock lock(&state.lock);
        while (NtConnectOp* connect = state.connectList.Head())
            FailConnectLocked(connect);
        if (state.listenChanges != state.listenChangesSeen)
            RebuildReadSetLocked(state);
        ASSERTMSG(!state.connectList.Head(), "!s_connectList.Head()");
        ASSERTMSG(!state.listenList.Head(), "!s_listenList.Head()");
    }
    if (state.sweepTimer) {
        ExeTimerDelete(state.sweepTimer, EXE_TIMER_DELETE_WAIT);
        state.sweepTimer = nullptr;
    }
}

void NtSocketDispatch(NtConn* conn, NtOp* op, uint32_t bytes) {
    switch (op->opType) {
        case OP_SOCK_CONNECT:
            OnConnect(reinterpret_cast<NtConnectOp*>(op));
            break;
        case OP_SOCK_READ:
            ASSERTMSG(bytes != NT_BYTES_NONE, "bytes != (dword) -1");
            OnRead(SockOf(conn), bytes);
            break;
        case OP_SOCK_WRITE:
            ASSERTMSG(bytes != NT_BYTES_NONE, "bytes != (dword) -1");
            OnWriteDone(SockOf(conn), op);
            break;
        case OP_QUEUED_SOCK_WRITE: {
            // Its turn came: the write before it finished.
            NtSockConn* sock = SockOf(conn);
            COsCritSectLock lock(&sock->conn.lock);
            StartWriteLocked(sock, op);
            break;
        }
        default:
            FATAL_SWITCH(opType);
    }
}

void NtSocketRelease(NtConn* conn) {
    NtSockConn* sock = SockOf(conn);
    IoSockNotifyProc proc;
    {
        COsCritSectLock lock(&sock->conn.lock);
        CloseLocked(sock);
        proc = sock->notifyProc;
        sock->notifyProc = nullptr;
    }
    if (proc)
        proc(sock, IO_SOCK_NOTIFY_DISCONNECTED, nullptr, &sock->conn.param);
    else
        NtSocketDelete(sock);
}

// ---- Operations ------------------------------------------------------------------------------

void NtSocketConnect(uint32_t* cancelId, const NetAddress* remote, IoSockNotifyProc notifyProc, void* value,
                     const void* connectData, uint32_t connectBytes, uint32_t timeoutMs, uint32_t localAddress,
                     uint32_t localPort, uint32_t sendBufferBytes, uint32_t receiveBufferBytes) {
    ASSERT(remote);
    ASSERT(notifyProc);
    const uint8_t* data = static_cast<const uint8_t*>(connectData);
    uint32_t protocol = connectBytes ? data[0] : 0;
    if (!protocol && connectBytes > NT_SOCK_PROTOCOL_HEADER_MIN)
        protocol = data[1];

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        SetBuffers(fd, sendBufferBytes, receiveBufferBytes);
        if (localPort || localAddress) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(static_cast<uint16_t>(localPort));
            local.sin_addr.s_addr = localAddress;
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Connect bind(port=%u) failed (err=%u)", localPort,
                           static_cast<uint32_t>(errno));
                HardClose(fd);
                fd = -1;
            }
        }
    }
    NtSockConn* sock = NewSock(fd, false);
    sock->protocol = protocol;
    sock->notifyProc = notifyProc;
    NtConnectOp* connect = new NtConnectOp();
    connect->op.opType = OP_SOCK_CONNECT;
    connect->remote = *remote;
    connect->notifyProc = notifyProc;
    connect->value = value;
    connect->deadline = sock->createTime + (timeoutMs ? timeoutMs : NT_SOCK_CONNECT_TIMEOUT_MS);
    connect->sock = sock;
    if (connectBytes) {
        connect->data = new uint8_t[connectBytes];
        memcpy(connect->data, data, connectBytes);
        connect->dataBytes = connectBytes;
    }
    IoPerfCounterAdd(IOPERF_SOCK_CONNECTS_PENDING, 1);
    IoPerfCounterAdd(IOPERF_SOCK_CONNECTS_STARTED, 1);

    NtSockState& state = State();
    {
        COsCritSectLock lock(&state.lock);
        connect->cancelId = state.nextConnectCancelId;
        state.nextConnectCancelId += 2;
        if (cancelId)
            *cancelId = connect->cancelId;
        StartListenThreadLocked(state);
        NtConnectOp* after = state.connectList.Tail();
        while (after && static_cast<int32_t>(after->deadline - connect->deadline) > 0)
            after = state.connectList.Prev(after);
        state.connectList.LinkNode(connect, LIST_LINK_AFTER, after);  // null: at the head
    }

    COsCritSectLock lock(&sock->conn.lock);
    bool started = false;
    if (sock->conn.fileHandle >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = remote->port;
        to.sin_addr.s_addr = remote->address;
        int rc;
        do {
            rc = ::connect(sock->conn.fileHandle, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        } while (rc != 0 && errno == EINTR);
        if (rc == 0 || errno == EINPROGRESS) {
            sock->connectOp = connect;
            sock->wantOut = true;
            Register(sock);  // the edge of the connect's end comes from here on
            started = true;
        }
    }
    if (!started)
        NtPortComplete(&sock->conn, &connect->op, 0);
}

void NtSocketConnectCancel(IoSockNotifyProc notifyProc, uint32_t cancelId) {
    NtSockState& state = State();
    COsCritSectLock lock(&state.lock);
    for (NtConnectOp* connect = state.connectList.Head(); connect;) {
        NtConnectOp* next = state.connectList.Next(connect);
        if (connect->notifyProc == notifyProc && (!cancelId || connect->cancelId == cancelId))
            FailConnectLocked(connect);
        connect = next;
    }
}

bool NtSocketWrite(NtSockConn* sock, const void* data, uint32_t bytes) {
    ASSERT(sock);
    CheckSock(sock);
    ASSERT(data);
    ASSERT(bytes);
    COsCritSectLock lock(&sock->conn.lock);
    if (sock->conn.fileHandle < 0)
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    uint32_t left = bytes;
    const bool queueEmpty = !sock->conn.opList.Head();
    if (queueEmpty) {
        // Nothing queued: straight out, without a copy.
        while (left) {
            ssize_t n = send(sock->conn.fileHandle, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += n;
                left -= static_cast<uint32_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                CloseLocked(sock);
                return false;
            }
        }
        if (!left)
            return true;
    }
    NtOp* block = QueueWriteLocked(sock, at, left);
    if (queueEmpty && block)
        StartWriteLocked(sock, block);
    return true;
}

bool NtSocketWriteNotify(NtSockConn* sock, const void* buffer, uint32_t bytes, void* value) {
    CheckSock(sock);
    ASSERT(buffer);
    ASSERT(bytes);
    COsCritSectLock lock(&sock->conn.lock);
    if (sock->conn.fileHandle < 0)
        return false;
    NtOp* op = NtOpAlloc(OP_QUEUED_SOCK_WRITE);
    op->buffer = const_cast<void*>(buffer);
    op->totalBytes = bytes;
    op->notify = 1;
    op->userPtr = value;
    op->queueTime = ExeTimeGetTickMs();
    op->pending = 1;
    sock->conn.refCount.fetch_add(1);
    const bool queueEmpty = !sock->conn.opList.Head();
    sock->conn.opList.LinkTail(op);
    if (queueEmpty)
        StartWriteLocked(sock, op);
    return true;
}

void NtSocketDisconnect(NtSockConn* sock) {
    CheckSock(sock);
    COsCritSectLock lock(&sock->conn.lock);
    CloseLocked(sock);
}

void NtSocketDelete(NtSockConn* sock) {
    ASSERT(sock);
    if (sock->conn.ioType != NT_SOCKET) {
        LogMsgAnsi(LOG_TYPE_ERROR, "NtSocketDelete %u %p", static_cast<uint32_t>(sock->conn.ioType),
                   reinterpret_cast<void*>(sock->notifyProc));
        return;
    }
    NtSockState& state = State();
    {
        COsCritSectLock acceptLock(&state.acceptLock);
        COsCritSectLock lock(&sock->conn.lock);
        sock->conn.ioType = NT_SOCKET_DELETED;
        CloseLocked(sock);
        sock->acceptLink.Unlink();
    }
    IoPerfCounterAdd(IOPERF_SOCKETS_ALIVE, -1);
    if (sock->pollKey)
        SlotClose(sock->pollKey);
    FreeSock(sock);
}

void NtSocketSetNotifyProc(NtSockConn* sock, IoSockNotifyProc notifyProc) {
    CheckSock(sock);
    COsCritSectLock lock(&sock->conn.lock);
    sock->notifyProc = notifyProc;
}

void NtSocketSetWriteBufferSize(NtSockConn* sock, uint32_t bytes) {
    CheckSock(sock);
    sock->minBlockBytes = bytes;
}

void NtSocketSetNagle(NtSockConn* sock, bool on) {
    CheckSock(sock);
    COsCritSectLock lock(&sock->conn.lock);
    int noDelay = on ? 0 : 1;
    if (sock->conn.fileHandle >= 0)
        setsockopt(sock->conn.fileHandle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

NtListenPort* NtSocketListen(uint32_t port, IoSockNotifyProc notifyProc, uint32_t sendBufferBytes,
                             uint32_t receiveBufferBytes, uint32_t localAddress) {
    NtSockState& state = State();
    COsCritSectLock lock(&state.lock);
    StartListenThreadLocked(state);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    SetBuffers(fd, sendBufferBytes, receiveBufferBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = localAddress;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Listen bind(port=%u) failed (err=%u)", port, static_cast<uint32_t>(errno));
        HardClose(fd);
        return nullptr;
    }
    if (!port) {
        socklen_t len = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
            HardClose(fd);
            return nullptr;
        }
        port = ntohs(local.sin_port);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (listen(fd, NT_LISTEN_BACKLOG) != 0) {
        HardClose(fd);
        return nullptr;
    }
    NtListenPort* rec = new NtListenPort();
    rec->sock = fd;
    rec->address = localAddress;
    rec->port = port;
    rec->notifyProc = notifyProc;
    state.listenList.LinkTail(rec);
    ++state.listenChanges;
    Wake(state.listenWakeFd);
    return rec;
}

void NtSocketListenStop(NtListenPort* port) {
    ASSERT(port);
    NtSockState& state = State();
    COsCritSectLock lock(&state.lock);
    port->closed = true;
    ++state.listenChanges;
    Wake(state.listenWakeFd);
}

void NtSocketListenSetBuffers(NtListenPort* port, uint32_t sendBufferBytes, uint32_t receiveBufferBytes) {
    ASSERT(port);
    COsCritSectLock lock(&State().lock);
    SetBuffers(port->sock, sendBufferBytes, receiveBufferBytes);
}

uint32_t NtSocketListenGetPort(const NtListenPort* port) {
    return port->port;
}

void NtListenRunPass(uint32_t waitMs) {
    NtSockState& state = State();
    std::vector<pollfd> fds;
    std::vector<NtListenPort*> ports;
    {
        COsCritSectLock lock(&state.lock);
        for (NtListenPort* port : state.readSet) {
            if (port->ready && !port->closed)
                AcceptReady(port);
            port->ready = false;
        }
        const uint32_t now = ExeTimeGetTickMs();
        while (NtConnectOp* connect = state.connectList.Head()) {
            if (static_cast<int32_t>(now - connect->deadline) < 0)
                break;
            FailConnectLocked(connect);
        }
        if (state.listenChanges != state.listenChangesSeen)
            RebuildReadSetLocked(state);
        for (NtListenPort* port : state.readSet) {
            if (port->paused && static_cast<int32_t>(now - port->pausedUntil) < 0) {
                waitMs = std::min(waitMs, port->pausedUntil - now);
                continue;
            }
            port->paused = false;
            ports.push_back(port);
            fds.push_back({port->sock, POLLIN, 0});
        }
        if (state.listenWakeFd >= 0)
            fds.push_back({state.listenWakeFd, POLLIN, 0});
    }
    if (!state.listenRunning.load() && !s_threadless.load())
        return;
    const uint32_t wait = ports.empty() ? std::min(waitMs, NT_LISTEN_IDLE_WAIT_MS) : waitMs;
    if (poll(fds.data(), fds.size(), static_cast<int>(wait)) <= 0)
        return;
    COsCritSectLock lock(&state.lock);
    for (size_t i = 0; i < ports.size(); ++i) {
        if (fds[i].revents & POLLIN)
            ports[i]->ready = true;
    }
    if (state.listenWakeFd >= 0 && (fds.back().revents & POLLIN))
        Drain(state.listenWakeFd);
}

int32_t NtSocketSweepAccepted(void*) {
    NtSockState& state = State();
    COsCritSectLock acceptLock(&state.acceptLock);
    const uint32_t now = ExeTimeGetTickMs();
    while (NtSockConn* sock = state.acceptList.Head()) {
        const int32_t age = static_cast<int32_t>(now - sock->createTime);
        if (age < NT_SOCK_SWEEP_AGE_MS)
            return std::max(NT_SOCK_SWEEP_AGE_MS - age, NT_SOCK_SWEEP_MIN_WAIT_MS);
        state.acceptList.UnlinkNode(sock);
        COsCritSectLock lock(&sock->conn.lock);
        CloseLocked(sock);
    }
    return EXE_TIMER_UNSCHEDULED;
}

void NtSocketHoldConnectsForTest(bool hold) {
    s_holdConnects = hold;
}

void NtSocketHoldConnectsToPortForTest(uint32_t port, bool hold) {
    const uint16_t netPort = htons(static_cast<uint16_t>(port));
    {
        std::lock_guard<std::mutex> guard(s_heldPortsMutex);
        auto at = std::find(s_heldPorts.begin(), s_heldPorts.end(), netPort);
        if (hold && at == s_heldPorts.end())
            s_heldPorts.push_back(netPort);
        else if (!hold && at != s_heldPorts.end())
            s_heldPorts.erase(at);
        s_anyHeldPort = !s_heldPorts.empty();
    }
    if (hold)
        return;
    // Released connects are looked at again: their edge may have come while held, so those
    // already connected complete at once.
    NtSockState& state = State();
    COsCritSectLock lock(&state.lock);
    for (NtConnectOp* connect = state.connectList.Head(); connect; connect = state.connectList.Next(connect)) {
        if (connect->remote.port != netPort)
            continue;
        NtSockConn* sock = connect->sock;
        COsCritSectLock sockLock(&sock->conn.lock);
        if (sock->connectOp != connect || sock->conn.fileHandle < 0)
            continue;
        pollfd fd{sock->conn.fileHandle, POLLOUT, 0};
        if (poll(&fd, 1, 0) == 1)
            PollConnectLocked(sock, (fd.revents & POLLOUT ? uint32_t{EPOLLOUT} : 0u) |
                                        (fd.revents & POLLERR ? uint32_t{EPOLLERR} : 0u) |
                                        (fd.revents & POLLHUP ? uint32_t{EPOLLHUP} : 0u));
    }
}

void NtSocketSetThreadlessForTest(bool threadless) {
    s_threadless = threadless;
}

uint32_t NtSocketGetWriteQueueForTest(NtSockConn* sock, uint32_t* capacities, uint32_t* bytes, uint32_t max) {
    COsCritSectLock lock(&sock->conn.lock);
    uint32_t count = 0;
    for (NtOp* op = sock->conn.opList.Head(); op; op = sock->conn.opList.Next(op), ++count) {
        if (count < max) {
            capacities[count] = op->ownedData ? op->capacity : 0;
            bytes[count] = op->totalBytes;
        }
    }
    return count;
}
