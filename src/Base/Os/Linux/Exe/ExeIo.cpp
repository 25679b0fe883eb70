// The wrappers of the frame operations, the I/O counters and the listen-protocol
// registry.
#include "Base/Os/Exe/ExeIo.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsEvent.h"
#include "Base/Os/OsFileErr.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Header flag of a protocol query: an entry of type 0 does not match it.
constexpr uint32_t PROTOCOL_FLAG_EXACT_TYPE = 2;
// Size of the fixed part of the long header: a zero byte, the protocol, a 16-bit header length,
// then the 32-bit type and value.
constexpr uint32_t PROTOCOL_HEADER_BYTES = 12;

// One registered listener. The registry owns it from IoSocketRegisterProtocol until
// IoSocketUnregisterProtocol deletes it, and protocolLock guards it.
struct ProtocolEntry {
    // Different pairs can share a key: protocol 1 with value 3 and protocol 2 with value 0 both
    // give 2. A match must therefore compare the fields as well.
    uint32_t key;  // protocol XOR value
    HashLink hashLink;
    uint8_t protocol;
    uint32_t type;
    uint32_t value;
    uint32_t flags;
    IoProtocolNotifyProc notifyProc;
};

struct ExeIoState {
    ExeApiTable api{};
    // Guards the two flags below and lets one thread at a time run the table's initialize.
    OsCritSect frameLock;
    bool atExitRegistered = false;
    bool frameUp = false;  // initialised since the last IoDestroy
    CLock protocolLock;
    THashTable<ProtocolEntry> protocols{static_cast<uint32_t>(offsetof(ProtocolEntry, hashLink))};

    ExeIoState() {
        OsCritSectInit(&frameLock);
        ASSERTMSG(!api.initialize, "!s_api.initialize");
        // Fills the function table while the state is being built, so no wrapper can reach it
        // empty.
        NtApiInit(&api);
    }
};

// Built on first use, so that static initialisers of any module may already use files.
ExeIoState& State() {
    static ExeIoState* s_state = new ExeIoState;  // used until the very end of the process
    return *s_state;
}

const ExeApiTable& Api() {
    return State().api;
}

// Static storage starts these at zero, so they can be counted on before any constructor has run.
std::atomic<int32_t> s_perfCounters[NUM_IOPERF_COUNTERS];

void IoDestroyAtExit() {
    IoDestroy();
}

}  // namespace

// ---- The frame -----------------------------------------------------------------------

void IoInitialize() {
    ExeIoState& state = State();
    COsCritSectLock lock(&state.frameLock);
    // Set once and never cleared: a frame brought up again after IoDestroy must not register the
    // handler a second time.
    if (!state.atExitRegistered) {
        state.atExitRegistered = true;
        atexit(IoDestroyAtExit);
    }
    Api().initialize();
    state.frameUp = true;
}

void IoRun() {
    Api().run();
}

void IoRequestExit() {
    Api().requestExit();
}

// ExeThreadDestroy polls through this after IoDestroy has already called the table's destroy, so
// the sleep entry has to keep working after that.
void IoSleep(uint32_t ms) {
    Api().sleep(ms);
}

void IoDestroy() {
    ExeIoState& state = State();
    {
        COsCritSectLock lock(&state.frameLock);
        // Testing and clearing the flag under the lock lets one caller through for each time the
        // frame was brought up. The exit handler thus does nothing after an explicit IoDestroy.
        if (!state.frameUp)
            return;
        state.frameUp = false;
    }
    // Listeners must have unregistered their protocols before the frame goes down.
    ASSERTMSG(!state.protocols.Head(), "NotifyProc");
    // The lock is already released here, since a lookup callback that ends now may itself call
    // IoInitialize. Lookups stop first, while the frame still exists for their callbacks.
    // ExeThreadDestroy comes last because it waits for the threads made by ThreadCreate and
    // reports those still listed as a deadlock.
    ExeAddrDestroy(OS_WAIT_INFINITE);
    Api().destroy(OS_WAIT_INFINITE);
    ExeTimerDestroy(OS_WAIT_INFINITE);
    ExeThreadDestroy(OS_WAIT_INFINITE);
}

// ---- Files -------------------------------------------------------------------------

NtFileConn* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                       void* param, uint64_t* size, uint64_t* time) {
    ASSERT(fullPath);
    ASSERT(notifyProc);
    ASSERT(error);
    char16_t temp[MAX_PATH];
    // The path must already be in the form PathFromString produces; only upper and lower case may
    // differ. The caller's own string is what gets opened.
    ASSERTMSG(PathFromString(temp, fullPath, MAX_PATH), "PathFromString(temp, fullPath, arrsize(temp))");
    ASSERTMSG(!StrCmpI(fullPath, temp, MAX_PATH), "!StrCmpI(fullPath, temp)");
    IoInitialize();
    return Api().fileOpen(fullPath, notifyProc, error, flags, param, size, time);
}

void IoFileClose(NtFileConn* file, uint64_t truncateSize) {
    ASSERT(file);
    Api().fileClose(file, truncateSize);
}

uint32_t IoFileRead(NtFileConn* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                    void* userPtr) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    // The table takes the offset before the buffer, the reverse of this wrapper; IoFileWrite swaps
    // them likewise.
    return Api().fileRead(file, offset, buffer, bytes, flags, userPtr);
}

uint32_t IoFileWrite(NtFileConn* file, const void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                     void* userPtr) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    return Api().fileWrite(file, offset, buffer, bytes, flags, userPtr);
}

uint32_t IoFileFlush(NtFileConn* file, bool notify, uint64_t truncateSize, void* userPtr) {
    // Here too the order differs: the table wants the truncate size before the notify flag.
    return Api().fileFlush(file, truncateSize, notify, userPtr);
}

uint32_t IoFileNotify(NtFileConn* file, bool notify, void* userPtr) {
    return Api().fileNotify(file, notify, userPtr);
}

bool IoFileIsIoComplete(NtFileConn* file, uint32_t ioId, uint32_t waitMs) {
    return Api().fileIsIoComplete(file, ioId, waitMs);
}

bool IoFileDelete(const char16_t* path) {
    // Goes straight to the system rather than through the table, so it works without IoInitialize.
    return OsDeleteFile(path);
}

// ---- Sockets ---------------------------------------------------------------------------

void IoSocketConnect(uint32_t* cancelId, const NetAddress* remote, IoSockNotifyProc notifyProc, void* value,
                     const void* connectData, uint32_t connectBytes, uint32_t timeoutMs, uint32_t localAddress,
                     uint32_t localPort, uint32_t sendBufferBytes, uint32_t receiveBufferBytes) {
    IoInitialize();
    Api().socketConnect(cancelId, remote, notifyProc, value, connectData, connectBytes, timeoutMs, localAddress,
                        localPort, sendBufferBytes, receiveBufferBytes);
}

void IoSocketConnectCancel(IoSockNotifyProc notifyProc, uint32_t cancelId) {
    Api().socketConnectCancel(notifyProc, cancelId);
}

bool IoSocketWrite(NtSockConn* sock, const void* data, uint32_t bytes) {
    return Api().socketWrite(sock, data, bytes);
}

void IoSocketDisconnect(NtSockConn* sock) {
    Api().socketDisconnect(sock);
}

void IoSocketDelete(NtSockConn* sock) {
    Api().socketDelete(sock);
}

void IoSocketSetNagle(NtSockConn* sock, bool on) {
    Api().socketSetNagle(sock, on);
}

// ---- Errors and counters ---------------------------------------------------------------

uint32_t IoMapWin32Error() {
    // Read before anything else can overwrite it. Callers must likewise call this right after the
    // operation that failed.
    int err = errno;
    bool known;
    uint32_t code = OsFileErrFromErrno(err, &known);
    if (!known) {
        LogMsgAnsi(LOG_TYPE_PERF, "Unexpected Win32 error [%#x]", static_cast<uint32_t>(err));
        errno = err;  // the caller may still look at it
    }
    return code;
}

int32_t IoGetPerfCounter(uint32_t id) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    // The thread module keeps its two counters itself.
    if (id == IOPERF_THREADS_RUNNING)
        return ExeThreadCountRunning();
    if (id == IOPERF_THREADS_STARTED)
        return ExeThreadCountStarted();
    // Only the other counters live in the array; adding to the two thread ids through
    // IoPerfCounterAdd would not show in the values returned above.
    return s_perfCounters[id].load();
}

void IoPerfCounterAdd(uint32_t id, int32_t delta) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    s_perfCounters[id].fetch_add(delta);
}

void IoFatalFmt(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrVPrintfAnsi(text, sizeof(text), format, args);
    va_end(args);
    ErrAssertFail(text, "", 0);
}

// ---- Listen protocols ---------------------------------------------------------------------

IoProtocolNotifyProc IoSocketMatchProtocol(const uint8_t* data, uint32_t bytes, uint32_t* bytesUsed,
                                           uint8_t* protocol, uint32_t* type, uint32_t* value) {
    uint32_t used = 0;
    uint8_t queryProtocol = 0;
    uint32_t queryType = 0;
    uint32_t queryValue = 0;
    bool valid = false;
    if (bytes && data[0]) {
        queryProtocol = data[0];
        used = 1;
        valid = true;
    } else if (bytes >= PROTOCOL_HEADER_BYTES) {
        // The length is little-endian: bytes 10 00 in hex mean 16. A header longer than the fixed
        // part is accepted, and bytesUsed then covers the extra bytes too.
        uint16_t headerBytes = static_cast<uint16_t>(data[2] | data[3] << 8);
        // A length below the fixed part, or beyond the bytes at hand, is handled like an unknown
        // protocol.
        if (headerBytes >= PROTOCOL_HEADER_BYTES && headerBytes <= bytes) {
            queryProtocol = data[1];
            memcpy(&queryType, data + 4, 4);  // little-endian on this system, as on the wire
            memcpy(&queryValue, data + 8, 4);
            used = headerBytes;
            valid = true;
        }
    }
    IoProtocolNotifyProc notifyProc = nullptr;
    if (valid) {
        ExeIoState& state = State();
        const uint32_t key = queryProtocol ^ queryValue;
        CLockReaderLock(&state.protocolLock);
        for (ProtocolEntry* entry = state.protocols.Head(); entry; entry = state.protocols.Next(entry)) {
            if (entry->key != key)
                continue;
            ASSERTMSG(entry->flags & CONNHASH_FLAGS_IGNORE, "flags & CONNHASH_FLAGS_IGNORE");
            // An entry of type 0 accepts a query of type 4, but not one of type 6, which has the
            // exact-type bit set.
            if (entry->protocol == queryProtocol && entry->value == queryValue &&
                (entry->type == queryType || (!entry->type && !(queryType & PROTOCOL_FLAG_EXACT_TYPE)))) {
                notifyProc = entry->notifyProc;
                break;
            }
        }
        CLockReaderUnlock(&state.protocolLock);
    }
    // A short or malformed header and an unregistered protocol look the same to the caller: null,
    // with all outputs zero.
    if (!notifyProc) {
        IoPerfCounterAdd(IOPERF_UNMATCHED_PROTOCOL, 1);
        used = 0;
        queryProtocol = 0;
        queryType = 0;
        queryValue = 0;
    }
    *bytesUsed = used;
    *protocol = queryProtocol;
    *type = queryType;
    *value = queryValue;
    return notifyProc;
}

void IoSocketRegisterProtocol(uint8_t protocol, uint32_t type, uint32_t value, IoProtocolNotifyProc notifyProc) {
    ASSERT(notifyProc);
    ExeIoState& state = State();
    auto* entry = new ProtocolEntry{};
    entry->key = protocol ^ value;
    entry->protocol = protocol;
    entry->type = type;
    entry->value = value;
    entry->flags = CONNHASH_FLAGS_IGNORE;
    entry->notifyProc = notifyProc;
    // The entry is complete before it is linked, so readers never see it half filled. Duplicates
    // are not checked for.
    CLockWriterLock(&state.protocolLock);
    state.protocols.Add(entry, entry->key);
    CLockWriterUnlock(&state.protocolLock);
}

void IoSocketUnregisterProtocol(IoProtocolNotifyProc notifyProc) {
    ExeIoState& state = State();
    CLockWriterLock(&state.protocolLock);
    for (ProtocolEntry* entry = state.protocols.Head(); entry;) {
        // Fetched before the entry may be deleted. The walk goes on after a match, because one
        // callback can be registered for several protocols.
        ProtocolEntry* next = state.protocols.Next(entry);
        if (entry->notifyProc == notifyProc) {
            state.protocols.Unlink(entry);
            delete entry;
        }
        entry = next;
    }
    CLockWriterUnlock(&state.protocolLock);
}
