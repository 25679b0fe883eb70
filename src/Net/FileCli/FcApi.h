// The file-server client: turns requests for content by base id into file requests to
// the current file server and reports their progress and completion.
//
// A request (task) names base ids; once the dependency table is loaded they expand into
// the file versions that must be present, dependencies first. Versions the archive store
// does not hold become shared file records, requested in packets of up to 16 with at
// most 32 outstanding; a record two tasks need is fetched once. A task whose records are
// all stored is signalled to the event context that made it. After a lost server every
// request goes to the next one again. A failed delta is retried once without the
// previous version, then on another server.
//
// Lock order: this module's lock before the dependency table's, the archive store's and
// the connection layer's; the connection layer calls in without its lock held.
#pragma once

#include <cstdint>

struct ExeArchiveHandle;
struct EvtContext;
struct PropContext;

inline constexpr uint32_t FILECLI_BASE_DEPEND = 0x1001;
inline constexpr uint32_t FILECLI_BASE_PROGRAM = 0x1006;

// FcApiRequestFiles flags: bits 0-1 the priority (0 to 2).
inline constexpr uint32_t FCREQ_PRIORITY_MASK = 3;
inline constexpr uint32_t FCREQ_POST_DONE = 0x10;   // also post a message on completion
inline constexpr uint32_t FCREQ_NO_DEPENDS = 0x20;  // only the named files
inline constexpr uint32_t FCREQ_ALL_FILES = 0x40;   // every file of the table

// States.
inline constexpr uint32_t FILECLI_STATE_LOOKUP = 0;
inline constexpr uint32_t FILECLI_STATE_CONNECTING = 1;
inline constexpr uint32_t FILECLI_STATE_CONNECTED = 2;
inline constexpr uint32_t FILECLI_STATE_DONE = 3;
inline constexpr uint32_t FILECLI_STATE_CONNECT_FAILURE = 4;

// FcApiSetOptions bits.
inline constexpr uint32_t FCOPT_THRESHOLD_MASK = 3;
inline constexpr uint32_t FCOPT_DEFER_EXPANSION = 0x40000000;
inline constexpr uint32_t FCOPT_THROTTLED = 0x80000000;

// Failed loads of the dependency table after which the client reports a failure.
inline constexpr uint32_t FILECLI_DEPEND_LOAD_TRIES = 3;
// Deliveries of one version that the store may refuse (corrupt data) before the client
// reports a failure: whole after a failed delta, then from a new connection.
inline constexpr uint32_t FILECLI_FILE_TRIES = 3;

struct FcProgress {
    uint32_t fileBytesReceived;
    uint32_t fileBytes;
    uint32_t downloadIndex;
    uint32_t skipCount;
    uint32_t bloatIndex;
    uint32_t totalFileCount;
    uint32_t totalBytes;
    uint32_t totalUnknown;
};

// Binds the calling event context to the store, remembers the archives and starts the
// store and the connection layer.
void FcApiStart(ExeArchiveHandle* primary, ExeArchiveHandle* staticArchive, uint32_t hostFlags);
// Stops everything and forgets every request.
void FcApiShutdown();
// Requests base ids (FCREQ_* flags); returns the request's sequence.
uint32_t FcApiRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t flags);
// Requests the program's own file (its id must be known).
uint32_t FcApiRequestProgramFile();
void FcApiCancelRequest(uint32_t sequence);
// FILECLI_STATE_DONE when the request (0: any) is finished, else the connection state.
uint32_t FcApiGetRequestState(uint32_t sequence);
// FILECLI_STATE_DONE once the program file id is known (*programFileId).
uint32_t FcApiGetManifestState(uint32_t* programFileId);
uint32_t FcApiGetProgress(FcProgress* progress);
void FcApiSetOptions(uint32_t options);
uint32_t FcApiGetClientPort();

// ---- Called by the archive store ---------------------------------------------------

// A new dependency table was stored: loads it; 0 or the load's error.
uint32_t FcApiOnDependFile(uint32_t baseId, uint32_t bytes, const void* data);
// The version failed in the store: fetch it again (the second time from another server).
void FcApiRetryFile(uint32_t fileId, uint32_t baseId);
// A stored dependency table did not load: its ids are deleted and it is fetched again.
void FcApiFileCorrupt(uint32_t fileId, uint32_t baseId, uint32_t code);
// The store finished a record (finished): sends and completes what can be.
void FcApiPump(uint32_t finished);
PropContext* FcApiGetPropContext();
// The calling thread's event context; null where no property context is current.
EvtContext* FcApiGetEventContext();

// ---- Called by the connection layer ------------------------------------------------

void FcApiOnServerChange(uint32_t programFileId, uint32_t dependFileId, uint32_t value);
bool FcApiOnFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                         uint8_t* data);
void FcApiOnServerCancel(uint32_t fileId);

// The dependency-table load (the timer's procedure).
int32_t FcApiLoadDependProc(void* param);

// Test hook: priority and sequence of every task, in list order.
uint32_t FcApiGetTasksForTest(uint32_t* priorities, uint32_t* sequences, uint32_t max);
// Test hook: the file ids of the request queue, oldest first (0 a cancel marker).
uint32_t FcApiGetQueueForTest(uint32_t* fileIds, uint32_t max);
