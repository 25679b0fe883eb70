// The frame's implementations behind ExeIo: the completion port (our own queue of
// completion packets under a mutex and a condition variable), the NtWorker threads that
// take packets from it, the idle role, the exit event and the file operations.
//
// A file transfer is posted to the port and moved with pread/pwrite by the worker that
// takes it (a synchronous one is moved by its caller); its completion is then handled on
// a worker exactly as a completion packet would be, so ordering per file, pending counts,
// split transfers and flush barriers do not depend on how the data moved.
//
// Socket slots (18 to 29) are left empty here: the socket layer fills them when it
// exists, its epoll thread feeding the same port.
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
    // 18 to 29: socket connect, connect cancel, write, write with notify, disconnect,
    // delete, set notify procedure, write block size, Nagle, listen, listen stop, listen
    // buffers. Empty until the socket layer fills them.
    void* socketSlots[12];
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

// ---- Test hooks ------------------------------------------------------------------------

// Takes the processor count from the test instead of the system (0: the system again)
// and lets the next initialisation size the worker pool anew.
void NtSetProcessorCountForTest(uint32_t processors);
// The worker count of the running frame.
uint32_t NtGetWorkerCount();
