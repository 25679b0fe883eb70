// The frame's implementations behind ExeIo: the completion port (our own queue of
// completion packets under a mutex and a condition variable), the NtWorker threads that
// take packets from it, the idle role, the exit event and the file operations.
//
// A file transfer is posted to the port and moved with pread/pwrite by the worker that
// takes it (a synchronous one is moved by its caller); its completion is then handled on
// a worker exactly as a completion packet would be, so ordering per file, pending counts,
// split transfers and flush barriers do not depend on how the data moved.
//
// Sockets (NtSock) are non-blocking and watched by one epoll thread that moves the data
// and posts each completion to the same port, so the workers run every notify procedure.
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeIo.h"

using NtWorkFunc = void (*)(void* argument);

// The frame operations, in slot order.
struct ExeApiTable {
    void (*requestExit)();                                                    // 0
    void (*run)();                                                            // 1
    void (*initialize)();                                                     // 2
    void (*destroy)(uint32_t timeoutMs);                                      // 3
    void (*sleep)(uint32_t ms);                                               // 4
    void (*queueWork)(NtWorkFunc func, void* argument);                       // 5
    void* (*pageAlloc)(uint32_t bytes);                                       // 6
    void (*pageFree)(void* address);                                          // 7
    NtFileConn* (*fileOpen)(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                            uint32_t flags, void* param, uint64_t* size, uint64_t* time);  // 8
    NtFileConn* (*fileOpenEx)(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                              uint32_t access, uint32_t disposition, uint32_t share, uint32_t osFlags,
                              void* param, uint64_t* size, uint64_t* time);  // 9
    void (*fileClose)(NtFileConn* file, uint64_t truncateSize);                // 10
    uint32_t (*fileRead)(NtFileConn* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                         void* userPtr);  // 11
    uint32_t (*fileWrite)(NtFileConn* file, uint64_t offset, const void* buffer, uint32_t bytes,
                          uint32_t flags, void* userPtr);                       // 12
    uint32_t (*fileFlush)(NtFileConn* file, uint64_t truncateSize, bool notify, void* userPtr);  // 13
    uint32_t (*fileGetSectorSize)(NtFileConn* file);                          // 14
    bool (*fileIsIoComplete)(NtFileConn* file, uint32_t ioId, uint32_t waitMs);  // 15
    uint32_t (*fileNotify)(NtFileConn* file, bool notify, void* userPtr);     // 16
    void (*fileSetTime)(NtFileConn* file, uint64_t lastWriteTime);            // 17
    void (*socketConnect)(uint32_t* cancelId, const NetAddress* remote, IoSockNotifyProc notifyProc, void* value,
                          const void* connectData, uint32_t connectBytes, uint32_t timeoutMs, uint32_t localAddress,
                          uint32_t localPort, uint32_t sendBufferBytes, uint32_t receiveBufferBytes);  // 18
    void (*socketConnectCancel)(IoSockNotifyProc notifyProc, uint32_t cancelId);                      // 19
    bool (*socketWrite)(NtSockConn* sock, const void* data, uint32_t bytes);                           // 20
    bool (*socketWriteNotify)(NtSockConn* sock, const void* data, uint32_t bytes, void* value);        // 21
    void (*socketDisconnect)(NtSockConn* sock);                                                        // 22
    void (*socketDelete)(NtSockConn* sock);                                                            // 23
    void (*socketSetNotifyProc)(NtSockConn* sock, IoSockNotifyProc notifyProc);                        // 24
    void (*socketSetWriteBufferSize)(NtSockConn* sock, uint32_t bytes);                                // 25
    void (*socketSetNagle)(NtSockConn* sock, bool on);                                                 // 26
    NtListenPort* (*socketListen)(uint32_t port, IoSockNotifyProc notifyProc, uint32_t sendBufferBytes,
                                  uint32_t receiveBufferBytes, uint32_t localAddress);  // 27
    void (*socketListenStop)(NtListenPort* port);                                      // 28
    void (*socketListenSetBuffers)(NtListenPort* port, uint32_t sendBufferBytes, uint32_t receiveBufferBytes);  // 29
};
static_assert(sizeof(ExeApiTable) == 30 * sizeof(void*));

// Fills the table with the Nt operations.
void NtApiInit(ExeApiTable* api);

// ---- The frame (slots 0 to 7) ---------------------------------------------------------

void NtRequestExit();
void NtRun();
void NtInitialize();
void NtDestroy(uint32_t timeoutMs);
void NtSleep(uint32_t ms);
// Posts func(argument) to the port; a worker runs it.
void NtQueueWork(NtWorkFunc func, void* argument);
// Read-write pages for bytes rounded up to whole pages; running out is fatal.
void* NtPageAlloc(uint32_t bytes);
void NtPageFree(void* address);

// ---- Files (slots 8 to 17) -------------------------------------------------------------

// Opens with the IO_FILE_OPEN_* flags.
NtFileConn* NtFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                       void* param, uint64_t* size, uint64_t* time);
// Opens with exactly the given OS_FILE_* access, disposition, share and flags of OsAnsi.h.
NtFileConn* NtFileOpenEx(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                         uint32_t access, uint32_t disposition, uint32_t share, uint32_t osFlags, void* param,
                         uint64_t* size, uint64_t* time);
void NtFileClose(NtFileConn* file, uint64_t truncateSize);
uint32_t NtFileRead(NtFileConn* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    void* userPtr);
uint32_t NtFileWrite(NtFileConn* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                     void* userPtr);
uint32_t NtFileFlush(NtFileConn* file, uint64_t truncateSize, bool notify, void* userPtr);
// Sector size of an unbuffered file (a buffered file has none: fatal).
uint32_t NtFileGetSectorSize(NtFileConn* file);
bool NtFileIsIoComplete(NtFileConn* file, uint32_t ioId, uint32_t waitMs);
uint32_t NtFileNotify(NtFileConn* file, bool notify, void* userPtr);
// Sets the last-write time (file time); the access time is left alone.
void NtFileSetTime(NtFileConn* file, uint64_t lastWriteTime);

// ---- Sockets (slots 18 to 29, NtSock.cpp) ------------------------------------------------

void NtSocketConnect(uint32_t* cancelId, const NetAddress* remote, IoSockNotifyProc notifyProc, void* value,
                     const void* connectData, uint32_t connectBytes, uint32_t timeoutMs, uint32_t localAddress,
                     uint32_t localPort, uint32_t sendBufferBytes, uint32_t receiveBufferBytes);
void NtSocketConnectCancel(IoSockNotifyProc notifyProc, uint32_t cancelId);
bool NtSocketWrite(NtSockConn* sock, const void* data, uint32_t bytes);
// Queues a write of the caller's buffer (not copied; it must live until the procedure
// hears IO_SOCK_NOTIFY_WRITTEN with value).
bool NtSocketWriteNotify(NtSockConn* sock, const void* buffer, uint32_t bytes, void* value);
void NtSocketDisconnect(NtSockConn* sock);
void NtSocketDelete(NtSockConn* sock);
void NtSocketSetNotifyProc(NtSockConn* sock, IoSockNotifyProc notifyProc);
// Minimum size of the blocks queued writes are packed into (at least 4,096 all the same).
void NtSocketSetWriteBufferSize(NtSockConn* sock, uint32_t bytes);
void NtSocketSetNagle(NtSockConn* sock, bool on);
// Listens on port (0: any free one) of localAddress (network order, 0: any). Sockets
// accepted on a port with a procedure belong to it; on a port without one they are
// identified by their first bytes (IoSocketMatchProtocol) and closed when they stay
// unidentified for 10 s.
NtListenPort* NtSocketListen(uint32_t port, IoSockNotifyProc notifyProc, uint32_t sendBufferBytes,
                             uint32_t receiveBufferBytes, uint32_t localAddress);
void NtSocketListenStop(NtListenPort* port);
void NtSocketListenSetBuffers(NtListenPort* port, uint32_t sendBufferBytes, uint32_t receiveBufferBytes);

// The port number a listen port got (host order).
uint32_t NtSocketListenGetPort(const NtListenPort* port);
// One pass of the NtListen thread: accepts on ready listen ports, expires connects whose
// deadline passed, picks up changes of the listen ports. waitMs bounds the wait for a
// ready port (0: do not wait).
void NtListenRunPass(uint32_t waitMs);
// The sweep of accepted sockets awaiting identification (the timer procedure): closes
// those 10 s old or more; returns the next delay (at least 2,000 ms) or
// EXE_TIMER_UNSCHEDULED when none is left.
int32_t NtSocketSweepAccepted(void* param);

// ---- Test hooks ------------------------------------------------------------------------

// Takes the processor count from the test instead of the system (0: the system again)
// and lets the next initialisation size the worker pool anew.
void NtSetProcessorCountForTest(uint32_t processors);
// The worker count of the running frame.
uint32_t NtGetWorkerCount();
// While set, connects are held back once their socket is writable: they complete only by
// time-out or cancel, as a connect to a silent host would.
void NtSocketHoldConnectsForTest(bool hold);
// The same for the connects to one port (host order) only; releasing the port lets its
// held connects complete.
void NtSocketHoldConnectsToPortForTest(uint32_t port, bool hold);
// The socket's write queue, oldest first: each write's block capacity (0 for a write of
// the caller's buffer) and bytes. Returns the number of writes; fills at most max.
uint32_t NtSocketGetWriteQueueForTest(NtSockConn* sock, uint32_t* capacities, uint32_t* bytes, uint32_t max);
// While set, no NtListen thread is started: the test runs NtListenRunPass itself.
void NtSocketSetThreadlessForTest(bool threadless);
