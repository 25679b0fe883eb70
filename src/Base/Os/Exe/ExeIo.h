// The process frame as the rest of the program sees it: one completion port, the
// NtWorker threads that serve it, the idle role that runs the idle procedures, the exit
// event the main thread sleeps on, and asynchronous files.
//
// Every operation goes through one table of frame operations (ExeApiTable, Nt/Nt.h),
// filled on first use with the Nt implementations. Operations that can be the first use
// of the frame initialise it; the first initialisation registers IoDestroy to run at
// process exit. IoDestroy can also be called directly (tests do), after which the next
// IoInitialize starts a fresh frame.
//
// Files: reads and writes are queued to the port and moved by the workers; a file's
// notify procedure hears of each transfer as it completes, while an I/O id counts as
// complete only when every operation issued before it on that file has finished. A flush
// runs once everything issued before it has finished and holds back the writes issued
// after it. Disk errors are not fatal: they are logged and reported to the caller in the
// notify data's result.
//
// Sockets: TCP over IPv4, non-blocking, served by the same port. Every event on a socket
// reaches its owner as a call of the socket's notify procedure on a worker: connect
// failed or done, data read, a notified write finished, and last of all "disconnected",
// after which the owner deletes the socket. Reads go into a 1,460-byte buffer inside the
// socket; whatever the procedure does not consume is kept for the next call. Writes are
// sent at once when nothing is queued, else queued in blocks of at least 4,096 bytes.
// Closing a socket always resets the connection (linger 0).
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

// I/O counters (IoGetPerfCounter); changed only by atomic additions.
inline constexpr uint32_t IOPERF_UNUSED = 0;
inline constexpr uint32_t IOPERF_THREADS_RUNNING = 1;  // threads of ThreadCreate that run
inline constexpr uint32_t IOPERF_THREADS_STARTED = 2;  // threads of ThreadCreate since start
inline constexpr uint32_t IOPERF_SOCK_CONNECTS_PENDING = 3;
inline constexpr uint32_t IOPERF_SOCK_CONNECTS_STARTED = 4;
inline constexpr uint32_t IOPERF_SOCK_BACKLOGS = 5;  // sockets ended for a stale write queue
inline constexpr uint32_t IOPERF_SOCK_ACCEPTS = 6;   // connections accepted
// 7 to 9 are free.
inline constexpr uint32_t IOPERF_SOCKETS_ALIVE = 10;
inline constexpr uint32_t IOPERF_FILE_READ_BYTES = 11;   // bytes of reads in progress
inline constexpr uint32_t IOPERF_FILE_WRITE_BYTES = 12;  // bytes of writes in progress
inline constexpr uint32_t IOPERF_FILES_ALIVE = 13;
inline constexpr uint32_t IOPERF_LOOKUPS_PENDING = 14;
inline constexpr uint32_t IOPERF_LOOKUPS_STARTED = 15;
inline constexpr uint32_t IOPERF_UNMATCHED_PROTOCOL = 16;  // accepted connections of no known protocol
inline constexpr uint32_t NUM_IOPERF_COUNTERS = 17;

// File open flags.
inline constexpr uint32_t IO_FILE_OPEN_WRITE = 1;       // read-write, sharing nothing, created when missing
inline constexpr uint32_t IO_FILE_OPEN_UNBUFFERED = 2;  // no system buffering; transfers sector-aligned
inline constexpr uint32_t IO_FILE_OPEN_NO_CREATE = 4;   // with IO_FILE_OPEN_WRITE: a missing file is not made
inline constexpr uint32_t IO_FILE_OPEN_READ_ONLY = 8;   // read only; never with IO_FILE_OPEN_WRITE
// Read and write flags.
inline constexpr uint32_t IO_FILE_RW_NOTIFY = 1;  // call the notify procedure on completion
inline constexpr uint32_t IO_FILE_RW_SYNC = 2;    // return once the data has moved; not with NOTIFY
// Truncation size meaning "do not truncate".
inline constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~uint64_t{0};

// Notify codes.
inline constexpr uint32_t NOTIFY_FILE_FLUSH = 0;
inline constexpr uint32_t NOTIFY_FILE_READ = 1;
inline constexpr uint32_t NOTIFY_FILE_NOTIFY = 2;
inline constexpr uint32_t NOTIFY_FILE_WRITE = 3;

// What a notify procedure receives. Every code fills userPtr and ioId. result is the I/O
// result code (FILE_SUCCESS or a FILE_ERR_* of OsFileErr.h) of a flush, and of a read or
// write (a short transfer on a buffered file is FILE_ERR_PATH); offset, buffer and bytes
// are those a read or write was issued with, also when it was moved in pieces.
struct IoFileNotifyInfo {
    void* userPtr;
    uint32_t ioId;
    uint32_t result;
    uint64_t offset;
    void* buffer;
    uint32_t bytes;
};

// An open file of the frame.
struct NtFileConn;

// Called on a worker as notify(file, code, info, &param); it must not block.
using IoFileNotifyProc = void (*)(NtFileConn* file, uint32_t code, const IoFileNotifyInfo* info, void** param);

// ---- Socket types ----------------------------------------------------------------------

struct NtSockConn;    // a socket
struct NtListenPort;  // a listening port

// Notify codes of a socket's procedure.
inline constexpr uint32_t IO_SOCK_NOTIFY_CONNECT_FAILED = 0;  // no socket; record: NtSockArrival
inline constexpr uint32_t IO_SOCK_NOTIFY_CONNECTED = 1;      // record: NtSockArrival
inline constexpr uint32_t IO_SOCK_NOTIFY_DISCONNECTED = 2;   // no record; the last call
inline constexpr uint32_t IO_SOCK_NOTIFY_ACCEPTED = 3;       // record: NtSockArrival with the first data
inline constexpr uint32_t IO_SOCK_NOTIFY_READ = 4;           // record: NtSockRead
inline constexpr uint32_t IO_SOCK_NOTIFY_WRITTEN = 5;        // record: the value of the write

// Bytes the receive buffer of a socket holds.
inline constexpr uint32_t NT_SOCK_BUFFER_BYTES = 1460;
// The connect time-out a time-out of 0 stands for.
inline constexpr uint32_t NT_SOCK_CONNECT_TIMEOUT_MS = 10000;

// A connect's or accept's news, on the stack for one call.
struct NtSockArrival {
    void* value;  // the connect's value, else null
    uint32_t status;
    NetAddress localAddr;
    NetAddress remoteAddr;
    uint32_t protocol;  // protocol byte
    uint32_t type;      // of the protocol header
    uint32_t headerValue;
    uint32_t localPort;  // accepted sockets
    const uint8_t* data;
    uint32_t bytes;
    uint32_t consumed;  // set by the procedure: how many of bytes it used
};

// Received data: buffer holds bytes; the procedure sets consumed.
struct NtSockRead {
    uint32_t reserved[2];
    uint8_t* buffer;
    uint32_t bytes;
    uint32_t consumed;
};

// Called on a worker as notify(socket, code, record, &userWord); returns 0 for "stop"
// (connected and accepted: read nothing; read: read no more; written: disconnect). It
// must be re-entrant: several workers may complete operations of one socket.
using IoSockNotifyProc = int (*)(NtSockConn* sock, uint32_t code, void* record, void** userWord);

// Listen-protocol registry entry flag: the entry is known but takes no connections.
inline constexpr uint32_t CONNHASH_FLAGS_IGNORE = 1;
// The socket procedure a registered protocol gives an accepted connection whose first
// bytes matched it.
using IoProtocolNotifyProc = IoSockNotifyProc;

// ---- The frame -------------------------------------------------------------------

// Initialises the frame (workers, port, exit event) unless it runs; the first call
// registers IoDestroy at process exit.
void IoInitialize();
// Wakes every worker, then sleeps until IoRequestExit; returns at once when nothing
// initialised the frame.
void IoRun();
// Sets the exit event; any thread, any number of times.
void IoRequestExit();
// Sleeps; fails "AssertCanWait" on a thread that must not block.
void IoSleep(uint32_t ms);
// Tears the frame down: waits for file I/O to drain (a file still open is fatal), stops
// the workers, then the timers and the named threads. Does nothing when not initialised.
void IoDestroy();

// ---- Files -----------------------------------------------------------------------

// Opens a file by its canonical full path; null on failure. *error is set in every
// case: FILE_SUCCESS, or why the file could only be opened for reading, or why it could
// not be opened. size and time (last write, file time) may be null.
NtFileConn* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                       void* param, uint64_t* size, uint64_t* time);
// Closes a file (truncating it first unless IO_FILE_DONT_TRUNCATE); no notifying
// operation may be outstanding. The object lives on until its last operation finished.
void IoFileClose(NtFileConn* file, uint64_t truncateSize);
// Reads and writes hand userPtr to the notify procedure. A synchronous one (no notify)
// may instead pass a uint32_t that receives its result: FILE_SUCCESS or a FILE_ERR_*
// code, a short transfer on a buffered file being FILE_ERR_PATH.
// Starts a read; returns its I/O id.
uint32_t IoFileRead(NtFileConn* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                    void* userPtr);
// Starts a write; returns its I/O id. Behind an outstanding flush it is held until the
// flush has run.
uint32_t IoFileWrite(NtFileConn* file, const void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                     void* userPtr);
// Flushes (and truncates unless IO_FILE_DONT_TRUNCATE) once every earlier operation has
// finished; notifies NOTIFY_FILE_FLUSH when notify is set. Returns its I/O id.
uint32_t IoFileFlush(NtFileConn* file, bool notify, uint64_t truncateSize, void* userPtr);
// A point in the file's sequence: notifies NOTIFY_FILE_NOTIFY (when notify is set) after
// every earlier operation has finished. Returns its I/O id.
uint32_t IoFileNotify(NtFileConn* file, bool notify, void* userPtr);
// True when the I/O id and everything before it have finished, waiting at most waitMs
// (0: do not wait). The caller must be allowed to wait even with 0.
bool IoFileIsIoComplete(NtFileConn* file, uint32_t ioId, uint32_t waitMs);
// Deletes a file by path; true on success.
bool IoFileDelete(const char16_t* path);

// ---- Sockets -----------------------------------------------------------------------

// Initialises the frame and starts a connect to remote; connectData (whose first byte,
// or second when the first is 0 and there are more than 11, is the protocol byte) goes
// out first. The procedure hears IO_SOCK_NOTIFY_CONNECTED or _CONNECT_FAILED, with value.
// timeoutMs 0 means 10,000 ms; localAddress (network order) and localPort 0 mean any;
// buffer sizes 0 keep the system's. The cancel id (odd) goes to *cancelId.
void IoSocketConnect(uint32_t* cancelId, const NetAddress* remote, IoSockNotifyProc notifyProc, void* value,
                     const void* connectData, uint32_t connectBytes, uint32_t timeoutMs, uint32_t localAddress,
                     uint32_t localPort, uint32_t sendBufferBytes, uint32_t receiveBufferBytes);
// Fails the pending connects of notifyProc with that cancel id (0: all of them).
void IoSocketConnectCancel(IoSockNotifyProc notifyProc, uint32_t cancelId);
// Sends or queues bytes; false when the socket is closed or the send failed.
bool IoSocketWrite(NtSockConn* sock, const void* data, uint32_t bytes);
// Closes the socket's handle; the object lives until IoSocketDelete.
void IoSocketDisconnect(NtSockConn* sock);
// Frees a socket (normally on IO_SOCK_NOTIFY_DISCONNECTED).
void IoSocketDelete(NtSockConn* sock);
void IoSocketSetNagle(NtSockConn* sock, bool on);

// ---- Errors, counters and the rest -------------------------------------------------

// The result code of the calling thread's last system error (errno).
uint32_t IoMapWin32Error();
// The value of an I/O counter; id < NUM_IOPERF_COUNTERS.
int32_t IoGetPerfCounter(uint32_t id);
// Adds delta to an I/O counter (threads, sockets and lookups count their own).
void IoPerfCounterAdd(uint32_t id, int32_t delta);
// Formats (at most 255 characters) and stops the program with that text.
[[noreturn]] void IoFatalFmt(const char* format, ...);
// When the active window is one of ours kept above the others, it loses "above" and is
// hidden, so that a dialog shown next is not covered (the window layer does it).
void IoDropTopmostWindow();

// Identifies the protocol of an accepted connection from its first bytes: a non-zero
// first byte is the protocol; a 0 starts a 12-byte header {0, protocol, u16 header
// length, u32 type, u32 value}. Returns the registered notify procedure and fills the
// outputs; else counts IOPERF_UNMATCHED_PROTOCOL, zeroes every output and returns null.
IoProtocolNotifyProc IoSocketMatchProtocol(const uint8_t* data, uint32_t bytes, uint32_t* bytesUsed,
                                           uint8_t* protocol, uint32_t* type, uint32_t* value);
// Registers the procedure of accepted connections that open with protocol and value
// (type 0: any type unless the header asks for its exact type). The program itself
// registers none; the loopback test server tells its services apart this way. The
// registry must be empty again before IoDestroy.
void IoSocketRegisterProtocol(uint8_t protocol, uint32_t type, uint32_t value, IoProtocolNotifyProc notifyProc);
// Removes every entry of a procedure.
void IoSocketUnregisterProtocol(IoProtocolNotifyProc notifyProc);
