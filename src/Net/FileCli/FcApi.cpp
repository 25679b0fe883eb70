// The file-server client: tasks, shared file records, the request queue and progress.
#include "Net/FileCli/FcApi.h"

#include <algorithm>
#include <cstddef>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcSrv.h"

namespace {

// Tracks what content was asked for and drives its download. A request becomes a task of base ids,
// which Expand turns into file versions by the dependency table and AddFiles into records that
// tasks share by file id. SendRequests asks the server for what the store lacks,
// FcApiOnFileReceived hands arrivals to the store, and SweepTasks completes tasks as the store
// reports their files present. The state sits in one object behind one lock, which helpers such as
// Release, Expand and SweepTasks expect their caller to hold.
constexpr uint32_t FLAG_CONNECTED = 1;
// Stays set when the server is lost, unlike FLAG_CONNECTED, because the ids announced first remain
// in use.
constexpr uint32_t FLAG_GREETED = 2;
constexpr uint32_t FLAG_REQUESTED = 4;
constexpr uint32_t FLAG_DEPEND_STARTED = 8;
constexpr uint32_t FLAG_DEPEND_LOADED = 0x10;
constexpr uint32_t FLAG_DEPEND_APPLYING = 0x40;

constexpr uint32_t TASK_NO_DEPENDS = 1;
constexpr uint32_t TASK_POST_DONE = 2;
constexpr uint32_t TASK_ALL_FILES = 4;
constexpr uint32_t TASK_REFUSED = 8;  // a file of it was refused: it never completes

// Set once the record is in downloadIndex, so that a second delivery after a retry does not count
// the same file twice.
constexpr uint32_t REC_COUNTED = 0x80000000;
// Set after a first refused delivery; the record is then asked for with delta 0, as a whole file.
constexpr uint32_t REC_NO_DELTA = 0x40000000;

constexpr uint32_t MAX_OUTSTANDING = 32;
constexpr uint32_t BATCH = FC_REQUEST_MAX_ENTRIES;

// One wanted file version. refs counts one for each place in a task's records plus one while it is
// queued, and Release deletes the record at zero. A cancel marker sits in the queue but not in the
// hash table.
struct FcFileRec {
    uint32_t fileId;  // the hash key, first; 0 for a cancel marker
    HashLink hashLink;
    TLink reqLink;
    uint32_t refs;
    uint32_t baseId;
    // The previous version named in the request that was sent. The delivery passes it to the
    // store, whose own choice may differ, for example after REC_NO_DELTA.
    uint32_t deltaFileId;
    uint32_t flags;
    uint32_t failures;  // deliveries the store refused
};

// Until Expand has run, baseIds or TASK_ALL_FILES says what is wanted; afterwards records holds
// the versions still missing, and SweepTasks takes them out as they are stored. An empty records
// array therefore means done only when nothing is left to expand.
struct FcTask {
    TLink link;
    uint32_t priority;
    uint32_t sequence;
    // The first record SendRequests has not passed yet. Put back to 0, it makes the task ask again
    // for whatever is neither stored, held by the store nor queued.
    uint32_t sendIndex;
    // Records below this were sent at some time: the sweep looks at them even after a
    // lost server put the send index back to 0.
    uint32_t sentIndex;
    EvtContext* eventContext;
    PropContext* owner;  // the property context that made it (null: the default one)
    uint32_t flags;
    TArray<uint32_t> baseIds{64};
    TArray<FcFileRec*> records{64};
};

// A record adds one to downloadIndex when its data arrives or is found present, or else at its
// release, and one to bloatIndex at its release. With no record left, both have grown as much as
// indexTotal.
struct FcApiState {
    OsCritSect lock;
    TList<FcTask> tasks{offsetof(FcTask, link)};
    THashTable<FcFileRec> recs{static_cast<uint32_t>(offsetof(FcFileRec, hashLink))};
    TList<FcFileRec> queue{offsetof(FcFileRec, reqLink)};
    uint32_t outstanding = 0;
    uint32_t indexTotal = 0;
    uint32_t downloadIndex = 0;
    // Files counted in downloadIndex without a delivery: the store held their data already, or the
    // record was released first.
    uint32_t skipCount = 0;
    uint32_t bloatIndex = 0;
    uint32_t flags = 0;
    ExeArchiveHandle* primary = nullptr;
    ExeArchiveHandle* staticArchive = nullptr;
    uint32_t programFileId = 0;
    uint32_t dependFileId = 0;
    uint32_t value = 0;
    PropContext* fcContext = nullptr;
    ExeTimerRec* dependTimer = nullptr;
    uint32_t dependFailures = 0;
    bool fileFailed = false;  // a file failed in the store too often: the download failed
    FcDepPair refetch{};  // a corrupt table to fetch again once the store let go of it

    FcApiState() { OsCritSectInit(&lock); }
};

// Built at the first call and never deleted, so it outlives static destruction.
FcApiState& S() {
    static FcApiState* s_state = new FcApiState;
    return *s_state;
}

// ---- Records ----------------------------------------------------------------------------

void Release(FcFileRec* rec) {
    FcApiState& s = S();
    if (--rec->refs)
        return;
    if (rec->fileId) {
        if (!(rec->flags & REC_COUNTED)) {
            ++s.downloadIndex;
            ++s.skipCount;
        }
        ++s.bloatIndex;
        s.recs.Unlink(rec);
    }
    rec->reqLink.Unlink();
    delete rec;
}

// The queue holds a reference to what it holds, so that a cancelled request's records
// stay until the server's answer takes them out.
void Enqueue(FcFileRec* rec) {
    FcApiState& s = S();
    ++rec->refs;
    s.queue.LinkTail(rec);
    // Markers stay out of the outstanding count. The count also drives the busy state: on at the
    // step from 0 to 1, off in Dequeue when it is back at 0.
    if (rec->fileId && ++s.outstanding == 1)
        FcSrvSetBusy(true);
}

// Does nothing for a record that is not queued. Unlinking and counting come before Release, since
// the queue's reference may be the last one.
void Dequeue(FcFileRec* rec) {
    FcApiState& s = S();
    if (!rec->reqLink.IsLinked())
        return;
    rec->reqLink.Unlink();
    if (rec->fileId && !--s.outstanding)
        FcSrvSetBusy(false);
    Release(rec);
}

void EmptyQueue() {
    while (FcFileRec* rec = S().queue.Head())
        Dequeue(rec);
}

void FreeTask(FcTask* task) {
    task->link.Unlink();
    // A record that is still queued survives through the queue's own reference, so a delivery
    // under way still finds it.
    for (FcFileRec* rec : task->records)
        Release(rec);
    delete task;
}

// ---- Tasks -------------------------------------------------------------------------------

void AddFiles(FcTask* task, const TArray<FcDepPair>& pairs) {
    FcApiState& s = S();
    for (const FcDepPair& pair : pairs) {
        // The expansion gave no version for this base id, so there is nothing to fetch.
        if (!pair.fileId)
            continue;
        uint32_t deltaFileId, haveData;
        if (FcArchiveRequest(task->priority, pair.fileId, pair.baseId, &deltaFileId, &haveData))
            continue;
        FcFileRec* rec = s.recs.FindDword(pair.fileId);
        if (!rec) {
            rec = new FcFileRec{};
            HashLinkInit(&rec->hashLink);
            rec->fileId = pair.fileId;
            rec->baseId = pair.baseId;
            s.recs.Add(rec, HashKeyDword(pair.fileId));
            ++s.indexTotal;
            // The store holds the data but has not written the version yet. It counts as
            // downloaded and skipped at once, while the task still waits for it to be stored.
            if (haveData) {
                rec->flags |= REC_COUNTED;
                ++s.downloadIndex;
                ++s.skipCount;
            }
        }
        ++rec->refs;
        task->records.Append(rec);
    }
}

// False while the task must wait for the dependency table.
bool Expand(FcTask* task) {
    FcApiState& s = S();
    if (!task->baseIds.Count() && !(task->flags & TASK_ALL_FILES))
        return true;
    if (!(s.flags & FLAG_DEPEND_LOADED))
        return false;
    TArray<FcDepPair> pairs;
    pairs.Grow(std::max(512u, task->baseIds.Count()), 0);
    if (task->flags & TASK_ALL_FILES) {
        FcDepListAll(&pairs);
        task->flags &= ~TASK_ALL_FILES;
    } else {
        for (uint32_t baseId : task->baseIds)
            pairs.Append({0, baseId});
    }
    FcDepSort* sort = nullptr;
    FcDepExpand(&pairs, &sort, task->flags & TASK_NO_DEPENDS);
    FcDepFreeSort(sort);
    // A file the table puts under a table's own base id would be stored as that table,
    // dropping the real one, and fetched again each time the table comes back: the
    // download fails instead.
    uint32_t kept = 0;
    for (const FcDepPair& pair : pairs) {
        if (pair.fileId && FcArchiveIsTableBase(pair.baseId)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "File %#x:%#x is under a file table's base id, download failed", pair.fileId,
                       pair.baseId);
            s.fileFailed = true;
            task->flags |= TASK_REFUSED;
            continue;
        }
        // Compacts in place: kept trails the read position, so the place of a refused pair is
        // taken by the next good one.
        pairs[kept++] = pair;
    }
    pairs.SetCount(pairs.Alloc(), kept);
    AddFiles(task, pairs);
    task->baseIds.SetCount(task->baseIds.Alloc(), 0);
    return true;
}

// Walks the tasks in list order and continues each at its sendIndex. What the limit leaves over
// waits for a later call, such as the one after the next delivery.
void SendRequests() {
    FcApiState& s = S();
    if (!(s.flags & FLAG_CONNECTED))
        return;
    FcRequestEntry batch[BATCH];
    uint32_t n = 0;
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task)) {
        // A task waiting for the dependency table must not hold back the table's own
        // request behind it.
        if (!Expand(task))
            continue;
        for (; task->sendIndex < task->records.Count(); ++task->sendIndex) {
            FcFileRec* rec = task->records[task->sendIndex];
            uint32_t deltaFileId, haveData;
            // Passed over when the version is stored, when the store has its data, or when another
            // task has queued it. The call also creates the store's record if there is none, which
            // the delivery needs.
            if (FcArchiveRequest(task->priority, rec->fileId, rec->baseId, &deltaFileId, &haveData) || haveData ||
                rec->reqLink.IsLinked())
                continue;
            // A packet is begun only if a full one fits under the limit, but one already begun may
            // be filled. With packets of 16, a new one starts at 16 outstanding and not at 17,
            // where 15 places are left.
            if (s.outstanding >= MAX_OUTSTANDING || (!n && MAX_OUTSTANDING - s.outstanding < BATCH))
                break;
            rec->deltaFileId = (rec->flags & REC_NO_DELTA) ? 0 : deltaFileId;
            Enqueue(rec);
            batch[n++] = {rec->fileId, rec->deltaFileId};
            if (n == BATCH) {
                FcSrvSendRequests(n, batch);
                n = 0;
            }
        }
        task->sentIndex = std::max(task->sentIndex, task->sendIndex);
    }
    if (n)
        FcSrvSendRequests(n, batch);
}

// Completes tasks whose records are all stored; limit ~0u examines every record.
void SweepTasks(uint32_t limit) {
    FcApiState& s = S();
    for (FcTask* task = s.tasks.Head(); task;) {
        FcTask* next = s.tasks.Next(task);
        if (task->baseIds.Count() || (task->flags & TASK_ALL_FILES)) {
            task = next;
            continue;
        }
        // Limit 0 looks only at records SendRequests has passed at some time. Each look is an
        // FcArchiveRequest, which also raises the file to the task's priority in the store.
        const uint32_t upTo = limit == ~0u ? ~0u : std::max({task->sendIndex, task->sentIndex, limit});
        for (uint32_t i = 0; i < task->records.Count() && i < upTo;) {
            FcFileRec* rec = task->records[i];
            uint32_t deltaFileId, haveData;
            if (FcArchiveRequest(task->priority, rec->fileId, rec->baseId, &deltaFileId, &haveData) && !haveData) {
                // The rest moves down in order and both indexes follow. Removing record 2 with
                // sendIndex at 5 makes it 4, which still names the same unsent record; otherwise
                // that one would be skipped.
                const uint32_t last = task->records.Count() - 1;
                for (uint32_t j = i; j < last; ++j)
                    task->records[j] = task->records[j + 1];
                task->records.SetCount(task->records.Alloc(), last);
                if (task->sendIndex > i)
                    --task->sendIndex;
                if (task->sentIndex > i)
                    --task->sentIndex;
                Release(rec);
                continue;
            }
            ++i;
        }
        // A task that lost a refused file stays pending, reporting the failed download,
        // rather than completing as if it had all its files.
        if (!task->records.Count() && !(task->flags & TASK_REFUSED)) {
            if (task->eventContext) {
                // The signal comes before FreeTask, since context and sequence are read from the
                // task.
                EvtSignal(task->eventContext, task->sequence);
                if (task->flags & TASK_POST_DONE)
                    EvtPost(task->eventContext, 0, 0, &task->sequence, sizeof(task->sequence));
            }
            FreeTask(task);
        }
        task = next;
    }
}

void SendAndSweep() {
    SendRequests();
    SweepTasks(0);
}

// Higher priorities come first and equal ones keep their order of arrival: a 1 put into 2, 1, 0
// goes before the 0. RequestOne links at the tail regardless, so the search stops at the first
// lower priority it meets.
void InsertByPriority(FcTask* task) {
    FcApiState& s = S();
    FcTask* at = s.tasks.Head();
    while (at && at->priority >= task->priority)
        at = s.tasks.Next(at);
    if (at)
        s.tasks.LinkNode(task, LIST_LINK_BEFORE, at);
    else
        s.tasks.LinkTail(task);
}

// Needs both a server that announced its ids and a request for files, whichever comes last, and
// passes once until shutdown. The timer gets the client's own property context, so tasks made by
// the load belong to that context.
void StartDependLoad() {
    FcApiState& s = S();
    if ((s.flags & (FLAG_GREETED | FLAG_REQUESTED)) != (FLAG_GREETED | FLAG_REQUESTED) ||
        (s.flags & FLAG_DEPEND_STARTED))
        return;
    s.flags |= FLAG_DEPEND_STARTED;
    ExeTimerCreate(&s.dependTimer, FcApiLoadDependProc, 0, nullptr, s.fcContext);
}

// Must follow a successful FcDepLoad, as the purge compares the archive with the table in memory.
// FLAG_DEPEND_LOADED lets waiting tasks through Expand at the next SendAndSweep.
void OnTableLoaded() {
    FcApiState& s = S();
    s.flags |= FLAG_DEPEND_APPLYING;
    FcArchivePurgeStale();
    s.flags |= FLAG_DEPEND_APPLYING | FLAG_DEPEND_LOADED;
    s.dependFailures = 0;
}

// Loads stream 0 of the table from archive; the FcDepLoad code, or ~0u when absent.
uint32_t LoadFrom(ExeArchiveHandle* archive, uint32_t fileId) {
    if (!archive || !ExeFileArchiveHasFile(archive, fileId, 0))
        return ~0u;
    bool opened = false;
    if (!ExeFileArchiveOpenStream(archive, fileId, 0, STREAM_MODE_READ, &opened) || !opened)
        return ~0u;
    uint32_t bytes = 0;
    const void* data = ExeFileArchiveGetStreamBytes(archive, fileId, 0, &bytes);
    // Cleared only once the stream is open, so an archive without the file leaves the table in
    // memory alone.
    FcDepClear();
    const uint32_t code = data ? FcDepLoad(bytes, data) : FCDEP_ERR_SHORT;
    if (data)
        ExeFileArchiveUnlock(data);
    ExeFileArchiveCloseStream(archive, fileId, 0, &opened);
    return code;
}

uint32_t RequestOne(uint32_t fileId, uint32_t baseId);

// A table that does not load: its ids go, and it is fetched again (now, or once the store
// has let go of its record), a few times at most.
void TableCorrupt(uint32_t fileId, uint32_t baseId, uint32_t code, bool later) {
    FcApiState& s = S();
    LogMsgAnsi(LOG_TYPE_ERROR, "File %#x:%#x corrupt (%u)", fileId, baseId, code);
    if (s.primary) {
        // While both ids remain, FcArchiveRequest can report the version as present, and nothing
        // would be fetched.
        ExeFileArchiveDeleteFile(s.primary, fileId);
        ExeFileArchiveDeleteFile(s.primary, baseId);
        ExeFileArchiveSetAutoFlush(s.primary, true);
    }
    // The first and second failures lead to another fetch. The third ends it, and ConnectionState
    // then reports the failure.
    if (++s.dependFailures >= FILECLI_DEPEND_LOAD_TRIES)
        return;
    // When the store calls in, its record for this version still exists and a request made now
    // would attach to it. FcApiPump makes the request after that record is gone.
    if (later)
        s.refetch = {fileId, baseId};
    else
        RequestOne(fileId, baseId);
}

uint32_t ConnectionState() {
    FcApiState& s = S();
    if (s.dependFailures >= FILECLI_DEPEND_LOAD_TRIES || s.fileFailed)
        return FILECLI_STATE_CONNECT_FAILURE;
    return FcSrvGetState();
}

// Matches the current property context as well as the number, since two contexts may both have a
// request 1.
FcTask* TaskFind(uint32_t sequence) {
    FcApiState& s = S();
    PropContext* context = PropContextGet();
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task))
        if (task->sequence == sequence && task->owner == context)
            return task;
    return nullptr;
}

void OnContextDestroy(void*);

// A task of the calling property and event contexts, with the context's next sequence
// (0 skipped); not yet linked.
FcTask* NewTask(uint32_t priority) {
    // A task ends with its context even when files are asked for before the client starts:
    // a later context made at the same address would otherwise meet the dead one's sequences.
    PropRegisterDestroy(PROP_ID_FILECLI, OnContextDestroy);
    // Sequences count per property context, in its slot.
    uint32_t sequence = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(PropGet(PROP_ID_FILECLI))) + 1;
    // 0 is kept free because FcApiGetRequestState reads it as any request; after 0xFFFFFFFF the
    // count goes on at 1.
    if (!sequence)
        sequence = 1;
    PropSet(PROP_ID_FILECLI, reinterpret_cast<void*>(static_cast<uintptr_t>(sequence)));
    ASSERTMSG(!TaskFind(sequence), "!TaskFind(sequence)");
    auto* task = new FcTask{};
    task->priority = priority;
    task->sequence = sequence;
    task->eventContext = FcApiGetEventContext();
    task->owner = PropContextGet();
    return task;
}

// A priority-2 task of one file, at the end of the list whatever the priorities.
uint32_t RequestOne(uint32_t fileId, uint32_t baseId) {
    // Nothing is sent here: callers follow with SendAndSweep, which may already complete and free
    // the task.
    FcTask* task = NewTask(2);
    S().tasks.LinkTail(task);
    TArray<FcDepPair> pairs;
    pairs.Append({fileId, baseId});
    AddFiles(task, pairs);
    return task->sequence;
}

// The end of a property context (current while its slots are released): its tasks go
// with it.
void OnContextDestroy(void*) {
    FcApiState& s = S();
    PropContext* context = PropContextGet();
    COsCritSectLock lock(&s.lock);
    for (FcTask* task = s.tasks.Head(); task;) {
        FcTask* next = s.tasks.Next(task);
        if (task->owner == context)
            FreeTask(task);
        task = next;
    }
}

void OnSrvChange(uint32_t program, uint32_t depend, uint32_t value) {
    FcApiOnServerChange(program, depend, value);
}
bool OnSrvFile(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data) {
    return FcApiOnFileReceived(fileId, crc, outputBytes, compressedBytes, data);
}
void OnSrvCancel(uint32_t fileId) {
    FcApiOnServerCancel(fileId);
}
const FcSrvClient kSrvClient = {OnSrvChange, OnSrvFile, OnSrvCancel, FcApiGetPropContext};

}  // namespace

// ---- Interface ------------------------------------------------------------------------------

void FcApiStart(ExeArchiveHandle* primary, ExeArchiveHandle* staticArchive, uint32_t hostFlags) {
    FcApiState& s = S();
    FcArchiveBindClientContext();
    {
        COsCritSectLock lock(&s.lock);
        s.primary = primary;
        s.staticArchive = staticArchive;
        s.fcContext = PropContextCreate(PROP_FLAG_NO_CREATE);
    }
    FcArchiveStart(primary, staticArchive);
    FcSrvStart(hostFlags, &kSrvClient);
}

// Whatever calls into this module is stopped first, without the lock: the timer procedures waited
// for here and in FcArchiveShutdown take it themselves, and waiting with it held would deadlock.
// The client's quit event must have run before, as the store asserts that no client context is
// left.
void FcApiShutdown() {
    FcApiState& s = S();
    FcSrvShutdown();
    if (s.dependTimer) {
        ExeTimerDelete(s.dependTimer, EXE_TIMER_DELETE_WAIT);
        s.dependTimer = nullptr;
    }
    FcArchiveShutdown();
    COsCritSectLock lock(&s.lock);
    EmptyQueue();
    s.outstanding = 0;
    while (FcTask* task = s.tasks.Head())
        FreeTask(task);
    if (s.fcContext) {
        PropContextDestroy(s.fcContext);
        s.fcContext = nullptr;
    }
    s.primary = s.staticArchive = nullptr;
    s.programFileId = s.dependFileId = s.value = 0;
    s.flags = 0;
    s.dependFailures = 0;
    s.fileFailed = false;
    s.refetch = {};
    FcDepClear();
}

// Links the task, fills it and tries at once to send and complete it. With count 0 and no
// FCREQ_ALL_FILES there is nothing to wait for, so the task is finished before the caller has its
// sequence.
uint32_t FcApiRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t flags) {
    ASSERTMSG(baseIds, "baseIds");
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    s.flags |= FLAG_REQUESTED;
    StartDependLoad();
    // The mask lets 3 through, which is lowered to 2, the highest priority.
    FcTask* task = NewTask(std::min(flags & FCREQ_PRIORITY_MASK, FILECLI_NUM_PRIORITY - 1));
    InsertByPriority(task);
    for (uint32_t i = 0; i < count; ++i)
        task->baseIds.Append(baseIds[i]);
    if (flags & FCREQ_NO_DEPENDS)
        task->flags |= TASK_NO_DEPENDS;
    if (flags & FCREQ_POST_DONE)
        task->flags |= TASK_POST_DONE;
    if (flags & FCREQ_ALL_FILES)
        task->flags |= TASK_ALL_FILES;
    // The sweep may already finish (and free) the task.
    const uint32_t sequence = task->sequence;
    SendAndSweep();
    return sequence;
}

uint32_t FcApiRequestProgramFile() {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    ASSERTMSG(s.programFileId, "s_programFileId");
    const uint32_t sequence = RequestOne(s.programFileId, FILECLI_BASE_PROGRAM);
    SendAndSweep();
    return sequence;
}

void FcApiCancelRequest(uint32_t sequence) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    if (FcTask* task = TaskFind(sequence)) {
        FreeTask(task);
        // The server is told to cancel only when no task is left, since its answers may include
        // files other tasks need. The marker separates requests made before the cancel from later
        // ones for FcApiOnServerCancel.
        if (!s.tasks.Head()) {
            Enqueue(new FcFileRec{});  // the cancel marker
            FcSrvSendCancel();
        }
    }
    // Every store record drops to priority 0, then the full sweep asks for the records of the
    // remaining tasks again, which lifts them to their task's priority. A partial sweep would
    // leave unsent ones at 0.
    FcArchiveDeprioritizeAll();
    SweepTasks(~0u);
}

uint32_t FcApiGetRequestState(uint32_t sequence) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    // 0 looks at the tasks of all contexts. A number not found, whether finished, cancelled or
    // from another context, gives FILECLI_STATE_DONE.
    const bool pending = sequence ? TaskFind(sequence) != nullptr : s.tasks.Head() != nullptr;
    return pending ? ConnectionState() : FILECLI_STATE_DONE;
}

uint32_t FcApiGetManifestState(uint32_t* programFileId) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    *programFileId = s.programFileId;
    return s.programFileId ? FILECLI_STATE_DONE : ConnectionState();
}

uint32_t FcApiGetProgress(FcProgress* progress) {
    uint64_t total;
    FcSrvGetProgress(&progress->fileBytesReceived, &progress->fileBytes, &total);
    progress->totalBytes = static_cast<uint32_t>(total);
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    progress->downloadIndex = s.downloadIndex;
    progress->skipCount = s.skipCount;
    progress->bloatIndex = s.bloatIndex;
    progress->totalFileCount = s.indexTotal;
    // The total is not final while the program id is missing or a task has yet to be expanded,
    // because expansion can add records to indexTotal.
    bool unknown = !s.programFileId;
    for (FcTask* task = s.tasks.Head(); task && !unknown; task = s.tasks.Next(task))
        unknown = task->baseIds.Count() || (task->flags & TASK_ALL_FILES);
    progress->totalUnknown = unknown;
    // Records can outlast the tasks while they are queued after a cancel, so an empty task list
    // alone is not enough for the counters to agree.
    if (s.programFileId && !s.tasks.Head() && !s.recs.Head()) {
        ASSERTMSG(progress->downloadIndex == s.indexTotal, "progress->downloadIndex == s_indexTotal");
        ASSERTMSG(progress->bloatIndex == s.indexTotal, "progress->bloatIndex == s_indexTotal");
        return FILECLI_STATE_DONE;
    }
    return ConnectionState();
}

void FcApiSetOptions(uint32_t options) {
    FcArchiveSetOptions(options & FCOPT_THRESHOLD_MASK, (options & FCOPT_DEFER_EXPANSION) != 0);
    FcSrvSetMode((options & FCOPT_THROTTLED) ? FC_SRV_MODE_THROTTLED : FC_SRV_MODE_NORMAL);
}

uint32_t FcApiGetClientPort() {
    return FcSrvGetClientPort();
}

// Other base ids are accepted with 0 and not loaded. A failure code goes back to the store, which
// reports it through FcApiFileCorrupt.
uint32_t FcApiOnDependFile(uint32_t baseId, uint32_t bytes, const void* data) {
    if (baseId != FILECLI_BASE_DEPEND)
        return 0;
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    FcDepClear();
    const uint32_t code = FcDepLoad(bytes, data);
    if (!code)
        OnTableLoaded();
    return code;
}

void FcApiRetryFile(uint32_t fileId, uint32_t baseId) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    if (FcFileRec* rec = s.recs.FindDword(fileId)) {
        // Once without the previous version, then from another server (or the same one
        // anew); a version that keeps failing ends the download as failed.
        if (++rec->failures >= FILECLI_FILE_TRIES) {
            LogMsgAnsi(LOG_TYPE_ERROR, "File %#x:%#x failed %u times, download failed", fileId, baseId,
                       rec->failures);
            s.fileFailed = true;
            return;
        }
        if (!(rec->flags & REC_NO_DELTA))
            rec->flags |= REC_NO_DELTA;
        else
            FcSrvDisconnect();
    }
    // A new task is needed because the old ones have moved sendIndex past this record; the new one
    // starts at 0 and shares the record if it still exists.
    RequestOne(fileId, baseId);
    SendAndSweep();
}

void FcApiFileCorrupt(uint32_t fileId, uint32_t baseId, uint32_t code) {
    if (!code)
        return;
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    TableCorrupt(fileId, baseId, code, true);
}

// The store calls this after it has let go of its lock and of the finished record, so a table put
// aside by TableCorrupt can now be requested afresh.
void FcApiPump(uint32_t finished) {
    if (!finished)
        return;
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    if (s.refetch.fileId) {
        RequestOne(s.refetch.fileId, s.refetch.baseId);
        s.refetch = {};
    }
    SendAndSweep();
}

PropContext* FcApiGetPropContext() {
    return S().fcContext;
}

EvtContext* FcApiGetEventContext() {
    return PropIsDefault() ? nullptr : EventContextGetActive();
}

// A programFileId of 0 means the server is lost. The queue is emptied, as its answers will not
// come, and sendIndex goes back to 0 so that the next server is asked for everything still
// missing.
void FcApiOnServerChange(uint32_t programFileId, uint32_t dependFileId, uint32_t value) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    if (!programFileId) {
        s.flags &= ~FLAG_CONNECTED;
        for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task))
            task->sendIndex = 0;
        EmptyQueue();
        return;
    }
    // The first ids announced stay until shutdown; a later server's announcement does not replace
    // them.
    if (!s.programFileId) {
        s.programFileId = programFileId;
        s.dependFileId = dependFileId;
        s.value = value;
    }
    s.flags |= FLAG_CONNECTED | FLAG_GREETED;
    StartDependLoad();
    SendAndSweep();
}

// Takes over data: it is freed here when refused, else handed to the store.
bool FcApiOnFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                         uint8_t* data) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    FcFileRec* rec = s.recs.FindDword(fileId);
    if (!rec || !rec->reqLink.IsLinked()) {
        // Not asked of this server (or delivered already): refused.
        delete[] data;
        return false;
    }
    // Comes before Dequeue and the sweep: the store must hold the data when SendRequests asks
    // again, or the file would be requested a second time.
    FcArchiveDeliver(fileId, rec->deltaFileId, crc, outputBytes, compressedBytes, data);
    if (!(rec->flags & REC_COUNTED)) {
        rec->flags |= REC_COUNTED;
        ++s.downloadIndex;
    }
    // May delete rec, when its tasks were cancelled and the queue held the last reference.
    Dequeue(rec);
    SendAndSweep();
    return true;
}

// Removes requests up to and including the first marker; those up to fileId stay queued and can
// still be delivered. With 7, 8, 9, 0, 12 queued, fileId 8 takes out 9 and the marker, while an id
// not found before the marker takes out 7, 8, 9 and the marker.
void FcApiOnServerCancel(uint32_t fileId) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    FcFileRec* from = nullptr;
    for (FcFileRec* rec = s.queue.Head(); rec && rec->fileId; rec = s.queue.Next(rec)) {
        if (rec->fileId == fileId) {
            from = s.queue.Next(rec);
            break;
        }
    }
    if (!from)
        from = s.queue.Head();
    while (from) {
        FcFileRec* next = s.queue.Next(from);
        const bool marker = !from->fileId;
        Dequeue(from);
        if (marker)
            break;
        from = next;
    }
    // A removed record may be needed by a task made since the cancel, so tasks look at their
    // records anew; those still queued are passed over.
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task))
        task->sendIndex = 0;
}

int32_t FcApiLoadDependProc(void*) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    if (!s.dependFileId)
        return EXE_TIMER_UNSCHEDULED;
    // The primary archive is tried only if the static one gave no table, and the last result
    // decides. A corrupt static copy with no primary copy ends as absent: it is fetched without
    // counting as a load failure.
    uint32_t code = LoadFrom(s.staticArchive, s.dependFileId);
    if (code && code != ~0u)
        LogMsgAnsi(LOG_TYPE_ERROR,
                   "Static archive contained corrupt depend table for file %u. Attempting to load from primary "
                   "archive.",
                   s.dependFileId);
    if (code)
        code = LoadFrom(s.primary, s.dependFileId);
    if (!code)
        OnTableLoaded();
    else if (code == ~0u)
        RequestOne(s.dependFileId, FILECLI_BASE_DEPEND);
    else
        TableCorrupt(s.dependFileId, FILECLI_BASE_DEPEND, code, false);
    SendAndSweep();
    return EXE_TIMER_UNSCHEDULED;
}

// Returns the full count even when it exceeds max, and writes at most max entries.
uint32_t FcApiGetTasksForTest(uint32_t* priorities, uint32_t* sequences, uint32_t max) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    uint32_t n = 0;
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task), ++n) {
        if (n < max) {
            priorities[n] = task->priority;
            sequences[n] = task->sequence;
        }
    }
    return n;
}

uint32_t FcApiGetQueueForTest(uint32_t* fileIds, uint32_t max) {
    FcApiState& s = S();
    COsCritSectLock lock(&s.lock);
    uint32_t n = 0;
    for (FcFileRec* rec = s.queue.Head(); rec; rec = s.queue.Next(rec), ++n)
        if (n < max)
            fileIds[n] = rec->fileId;
    return n;
}
