// The archive store of downloaded files.
#include "Net/FileCli/FcArchive.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Download/DnBloat.h"
#include "Engine/Event/EvtApi.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcWire.h"

namespace {

// Turns delivered data into stored versions in the primary archive. FcArchiveRequest says whether
// a version is current and otherwise keeps a record for it, and FcArchiveDeliver attaches the
// data. Process, run by the writer timer or by FcArchiveFlush in the client's event context, takes
// records in priority order through Step, which reads parked data, decompresses, expands and
// stores. The busy flag lets one of those two work at a time, and the store lock guards records
// and lists. The quit event must empty the client's list before FcArchiveShutdown handles the
// rest.
constexpr uint32_t THREAD_FG = 0;
constexpr uint32_t THREAD_BG = 1;
// Negative until the class is known; Step asks for it once there is plain data.
constexpr int32_t BLOAT_UNKNOWN = INT32_MIN;
constexpr int32_t BLOAT_CLIENT_CONTEXT = 1;
constexpr int32_t BLOAT_DEFERRABLE = 2;
constexpr uint32_t FIRST_PURGED_ID = 8192;

// STEP_IDLE means the record cannot go on until something else happens, such as a delivery.
// STEP_WAIT asks for another try soon, and STEP_CLIENT for a move to the client's list.
enum StepResult : uint32_t { STEP_IDLE = 0, STEP_DONE = 1, STEP_WAIT = 2, STEP_CLIENT = 3 };

// One version on its way into the archive. Its data is in memory, parked on disk (savedDataOnDisk)
// or still to come, and compressedBytes at 0 marks data in memory as unpacked. Markers and cursors
// use the same type to sit in the lists but are not in the hash table.
struct FcArchiveRec {
    uint32_t fileId;  // the hash key, first; 0 for markers and cursors
    TLink workLink;
    HashLink hashLink;
    uint32_t priority;
    uint32_t baseId;
    // The version that serves as dictionary, kept here as a plain id although the archive holds it
    // under the demoted one; 0 for a whole file.
    uint32_t deltaFileId;
    bool deltaFileOpened;
    bool savedFileOpened;
    bool savedDataOnDisk;
    uint32_t crc;
    uint32_t outputBytes;
    uint32_t compressedBytes;
    // State of an unfinished expansion. While it is set the parked copy is already gone, so the
    // data in memory is all there is.
    void* incrementalBloat;
    uint8_t* data;
    int32_t bloatFlags;
};

struct FcArchiveState {
    OsCritSect lock;
    THashTable<FcArchiveRec> recs{static_cast<uint32_t>(offsetof(FcArchiveRec, hashLink))};
    TList<FcArchiveRec> pending[2];
    // A record stands before the marker of its own priority: records of 2, marker 2, records of 1,
    // marker 1, records of 0, marker 0.
    FcArchiveRec markers[2][FILECLI_NUM_PRIORITY]{};
    FcArchiveRec cursors[2]{};
    ExeArchiveHandle* primary = nullptr;
    ExeArchiveHandle* snapshot = nullptr;
    EvtContext* clientContext = nullptr;
    ExeTimerRec* timer = nullptr;
    // Needed besides the lock, because Step opens the lock in the middle of a record and a second
    // worker could then take up the same one.
    std::atomic<uint32_t> busy{0};
    uint32_t threshold = 0;
    bool deferExpansion = false;
    FcBloatOps bloat{DnBloatGetClass, DnBloatExpand};

    FcArchiveState() {
        OsCritSectInit(&lock);
        for (TList<FcArchiveRec>& list : pending)
            list.SetLinkOffset(offsetof(FcArchiveRec, workLink));
    }
};

FcArchiveState& S() {
    static FcArchiveState* s_state = new FcArchiveState;
    return *s_state;
}

// A record is worked with the store lock held, so the network thread's requests and
// deliveries never see it half-changed. The lock is let go only to call out: into the
// file client, whose lock is taken before this one, and into the expansion, which may
// take long. The record stays the worker's meanwhile, and what the other threads read
// of it then (its data pointer) does not change until the lock is back.
void RetryFile(const FcArchiveRec* rec) {
    const uint32_t fileId = rec->fileId, baseId = rec->baseId;
    COsCritSectUnlock unlocked(&S().lock);
    FcApiRetryFile(fileId, baseId);
}

bool IsMarker(const FcArchiveRec* rec) {
    return !rec->fileId;
}

// Puts rec last among its priority, so equal ones keep the order of linking. The markers must
// already be in the list.
void LinkByPriority(uint32_t thread, FcArchiveRec* rec) {
    FcArchiveState& s = S();
    s.pending[thread].LinkNode(rec, LIST_LINK_BEFORE, &s.markers[thread][rec->priority]);
}

void WakeWriter() {
    if (S().timer)
        ExeTimerSet(S().timer, 0, 0);
}

bool StreamOpen(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened) {
    if (*opened)
        return true;
    return ExeFileArchiveOpenStream(archive, fileId, stream, STREAM_MODE_READ, opened) && *opened;
}

void CloseStreams(FcArchiveRec* rec) {
    FcArchiveState& s = S();
    if (rec->deltaFileOpened)
        ExeFileArchiveCloseStream(s.primary, rec->deltaFileId | FC_ARCHIVE_DEMOTED, 0, &rec->deltaFileOpened);
    if (rec->savedFileOpened)
        ExeFileArchiveCloseStream(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM, &rec->savedFileOpened);
}

void FreeData(FcArchiveRec* rec) {
    delete[] rec->data;
    rec->data = nullptr;
}

// The content stays reachable under the demoted id after the plain id goes: the old version no
// longer counts as current but can still serve as a dictionary.
void Demote(uint32_t id) {
    ExeArchiveHandle* primary = S().primary;
    ExeFileArchiveLinkFile(primary, id | FC_ARCHIVE_DEMOTED, id);
    ExeFileArchiveDeleteFile(primary, id);
}

bool AliasRange(ExeArchiveHandle* archive, uint32_t id, uint32_t* lo, uint32_t* hi) {
    *lo = *hi = 0;
    return ExeFileArchiveGetAliasRange(archive, id, lo, hi);
}

// The content must be present and its ids must run from the base id to the file id. A demoted
// version fails this even though its data is there.
bool IsCurrent(ExeArchiveHandle* archive, uint32_t fileId, uint32_t baseId) {
    uint32_t lo, hi;
    return archive && ExeFileArchiveHasFile(archive, fileId, 0) && AliasRange(archive, fileId, &lo, &hi) &&
           lo == baseId && hi == fileId;
}

// Clears the way for fileId of baseId: older or foreign ids leave the base's groups,
// the current version is demoted; returns the dictionary version (0 none).
uint32_t CleanUp(uint32_t fileId, uint32_t baseId) {
    ExeArchiveHandle* primary = S().primary;
    uint32_t id = baseId;
    // Each round makes its changes and looks again. With base 10000 stored as 10050 and 10120
    // asked for, both ids are demoted, the plain base then finds nothing, and the search moves to
    // the demoted base and returns 10050. The bound ends the loop if the archive does not change;
    // the result is then 0, a whole file.
    for (int guard = 0; guard < 1000; ++guard) {
        uint32_t lo, hi;
        AliasRange(primary, id, &lo, &hi);
        if (!lo) {
            if (id & FC_ARCHIVE_DEMOTED)
                return 0;
            id = baseId | FC_ARCHIVE_DEMOTED;
            continue;
        }
        if ((lo & ~FC_ARCHIVE_DEMOTED) < baseId) {
            ExeFileArchiveDeleteFile(primary, lo);
            continue;
        }
        if (fileId < (hi & ~FC_ARCHIVE_DEMOTED)) {
            // The stored version is newer than the one asked for.
            ExeFileArchiveDeleteFile(primary, hi);
            continue;
        }
        bool demoted = false;
        if (lo != fileId && !(lo & FC_ARCHIVE_DEMOTED)) {
            Demote(lo);
            demoted = true;
        }
        if (hi != fileId && !(hi & FC_ARCHIVE_DEMOTED)) {
            if (hi != lo)
                Demote(hi);
            continue;
        }
        if (demoted)
            continue;
        // The group already ends in the wanted id, so no older version is offered.
        if (hi == fileId)
            return 0;
        if (ExeFileArchiveHasFile(primary, hi, 0)) {
            for (uint32_t candidate : {hi & ~FC_ARCHIVE_DEMOTED, lo & ~FC_ARCHIVE_DEMOTED}) {
                if (candidate < fileId)
                    return candidate;
            }
            return 0;
        }
        // Without stream 0 the id has no content to serve as a dictionary; it is dropped and the
        // search goes on.
        ExeFileArchiveDeleteFile(primary, hi);
    }
    return 0;
}

bool OnList(uint32_t thread, const FcArchiveRec* rec) {
    FcArchiveState& s = S();
    for (FcArchiveRec* r = s.pending[thread].Head(); r; r = s.pending[thread].Next(r))
        if (r == rec)
            return true;
    return false;
}

// Raises rec, and the records of what it depends on, to priority; true when any moved.
bool RaisePriority(FcArchiveRec* rec, uint32_t priority) {
    FcArchiveState& s = S();
    if (rec->priority >= priority)
        return false;
    ASSERTMSG(rec->workLink.IsLinked(), "rec->workLink.IsLinked()");
    TArray<FcDepPair> pairs;
    pairs.Grow(512, 0);
    pairs.Append({rec->fileId, rec->baseId});
    FcDepSort* sort = nullptr;
    FcDepExpand(&pairs, &sort, false);
    FcDepFreeSort(sort);
    // Each record is linked at the end of its new level, so rec, added last, stays behind what it
    // depends on. Where the expansion listed it already, the priority test passes the second entry
    // over.
    pairs.Append({rec->fileId, rec->baseId});
    for (const FcDepPair& pair : pairs) {
        FcArchiveRec* other = s.recs.FindDword(pair.fileId);
        if (!other || other->priority >= priority)
            continue;
        other->priority = priority;
        // Records waiting for the client context stay in its list.
        const uint32_t thread = OnList(THREAD_FG, other) ? THREAD_FG : THREAD_BG;
        other->workLink.Unlink();
        LinkByPriority(thread, other);
    }
    return true;
}

// Moves the data from memory to a separate stream of the archive, in the form FcArchiveReadParked
// reads. When the copy is already on disk only the memory is freed.
void Park(FcArchiveRec* rec) {
    FcArchiveState& s = S();
    if (!rec->data)
        return;
    if (!rec->savedDataOnDisk) {
        const uint32_t bytes = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        // The trailer starts on a multiple of 4: 10 data bytes are padded to 12, and crc,
        // outputBytes and compressedBytes follow at 12, 16 and 20.
        const uint32_t padded = (bytes + 3) & ~3u;
        std::vector<uint8_t> parked(padded + FC_ARCHIVE_TRAILER_BYTES, 0);
        memcpy(parked.data(), rec->data, bytes);
        FcPut32(parked.data() + padded, rec->crc);
        FcPut32(parked.data() + padded + 4, rec->outputBytes);
        FcPut32(parked.data() + padded + 8, rec->compressedBytes);
        bool opened = false;
        ExeFileArchiveWrite(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM, parked.data(),
                            static_cast<uint32_t>(parked.size()), STREAM_WRITE_RAW, &opened);
        ExeFileArchiveCloseStream(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM, &opened);
        rec->savedDataOnDisk = true;
    }
    FreeData(rec);
}

// Removes the files an old dependency table named and the new one no longer does; false
// when the new table does not parse (corrupt data).
bool DropVanished(const uint8_t* oldData, uint32_t oldBytes, const uint8_t* newData, uint32_t newBytes) {
    TArray<FcDepPair> oldPairs, newPairs;
    // The new table is read first, so a corrupt one deletes nothing. An unreadable old table also
    // deletes nothing but is no reason to reject the new one.
    if (FcDepReadPairs(newBytes, newData, &newPairs))
        return false;
    if (FcDepReadPairs(oldBytes, oldData, &oldPairs))
        return true;
    auto byBase = [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; };
    std::stable_sort(oldPairs.begin(), oldPairs.end(), byBase);
    std::stable_sort(newPairs.begin(), newPairs.end(), byBase);
    ExeArchiveHandle* primary = S().primary;
    const FcDepPair* n = newPairs.begin();
    // Both lists are walked in base order. With old bases 5, 7, 9 and new ones 5, 9, the step to 7
    // moves n on to 9, finds no match and deletes the ids of 7. On a match n stays, so a repeated
    // old base matches again.
    for (const FcDepPair& o : oldPairs) {
        while (n != newPairs.end() && n->baseId < o.baseId)
            ++n;
        if (n != newPairs.end() && n->baseId == o.baseId)
            continue;
        for (uint32_t id : {o.fileId, o.baseId, o.fileId | FC_ARCHIVE_DEMOTED, o.baseId | FC_ARCHIVE_DEMOTED})
            ExeFileArchiveDeleteFile(primary, id);
    }
    return true;
}

// Decompresses rec's data against its dictionary and checks the CRC.
bool Decompress(FcArchiveRec* rec) {
    FcArchiveState& s = S();
    const uint8_t* dictionary = nullptr;
    uint32_t dictionaryBytes = 0;
    const uint32_t dictionaryId = rec->deltaFileId | FC_ARCHIVE_DEMOTED;
    if (rec->deltaFileId) {
        ASSERTMSG(rec->deltaFileOpened, "deltaFileOpened");
        dictionary = static_cast<const uint8_t*>(
            ExeFileArchiveGetStreamBytes(s.primary, dictionaryId, 0, &dictionaryBytes));
    }
    uint8_t* output = new uint8_t[rec->outputBytes];
    bool ok = CmpDecompress(output, rec->outputBytes, rec->data, rec->compressedBytes, dictionary, dictionaryBytes);
    if (ok) {
        uint8_t idBytes[4];
        FcPut32(idBytes, rec->fileId);
        // The CRC covers the output and then the file id, so intact content sent under a different
        // id fails too.
        ok = CrcCompute(CrcCompute(0, output, rec->outputBytes), idBytes, 4) == rec->crc;
    }
    // The old table is at hand only as the dictionary of a delta, so vanished files are looked for
    // only then. An unreadable new table counts as a failed file.
    if (ok && dictionary && FcArchiveIsTableBase(rec->baseId))
        ok = DropVanished(dictionary, dictionaryBytes, output, rec->outputBytes);
    if (dictionary)
        ExeFileArchiveUnlock(dictionary);
    if (rec->deltaFileOpened)
        ExeFileArchiveCloseStream(s.primary, dictionaryId, 0, &rec->deltaFileOpened);
    // Cleared on success and failure alike: after a failure the store then offers no dictionary,
    // and the next request is for a whole file.
    rec->deltaFileId = 0;
    FreeData(rec);
    if (!ok) {
        LogMsgAnsi(LOG_TYPE_ERROR, "File %#x:%#x did not decompress or failed its CRC", rec->fileId, rec->baseId);
        delete[] output;
        // With neither data nor a parked copy, FcArchiveRequest reports haveData as 0 and the file
        // can be asked for again. This must be settled before RetryFile calls the client.
        rec->savedDataOnDisk = false;
        RetryFile(rec);
        return false;
    }
    rec->data = output;
    // Marks data as unpacked, so a later Step does not decompress it again.
    rec->compressedBytes = 0;
    return true;
}

// Writes rec's version; true when finished.
bool Store(FcArchiveRec* rec, bool deferExpansion, bool force) {
    FcArchiveState& s = S();
    // First pass only. From here on the version exists in memory alone, which is why a forced run
    // finishes an expansion already begun instead of parking it.
    if (!rec->incrementalBloat) {
        ASSERTMSG(!rec->savedFileOpened, "!rec->savedFileOpened");
        if (rec->deltaFileOpened)
            ExeFileArchiveCloseStream(s.primary, rec->deltaFileId | FC_ARCHIVE_DEMOTED, 0, &rec->deltaFileOpened);
        rec->deltaFileId = 0;
        rec->savedDataOnDisk = false;
        ExeFileArchiveDeleteFile(s.primary, rec->fileId);  // drops the parked copy
    }
    bool failed = false;
    TArray<uint8_t> newData;
    // Copied for use while the lock is open, when FcArchiveSetBloatOps could replace the
    // functions.
    const FcBloatOps bloat = s.bloat;
    const uint32_t fileId = rec->fileId, outputBytes = rec->outputBytes;
    const uint8_t* data = rec->data;
    for (;;) {
        // Without deferral and without an earlier state null is passed, and one call ends the
        // loop. Otherwise the call may leave a state behind, and the expansion goes on in a later
        // pass, or right here when forced.
        void* incremental = rec->incrementalBloat;
        void** state = incremental || deferExpansion ? &incremental : nullptr;
        {
            COsCritSectUnlock unlocked(&S().lock);
            bloat.expand(fileId, outputBytes, data, &failed, &newData, state);
        }
        rec->incrementalBloat = incremental;
        if (!rec->incrementalBloat || failed)
            break;
        if (!force)
            return false;
    }
    if (failed) {
        rec->incrementalBloat = nullptr;
        FreeData(rec);
        rec->savedDataOnDisk = false;
        RetryFile(rec);
        return false;
    }
    // An expansion that produced nothing means the data is stored as it came.
    const bool expanded = newData.Count() != 0;
    bool opened = false;
    ExeFileArchiveWrite(s.primary, rec->fileId, 0, expanded ? newData.Ptr() : rec->data,
                        expanded ? newData.Count() : rec->outputBytes, 0, &opened);
    ExeFileArchiveCloseStream(s.primary, rec->fileId, 0, &opened);
    // Old versions go only now that the new one is written. Ids leave the base's demoted group
    // from the top until it is empty or ends at or below this version.
    for (;;) {
        uint32_t lo, hi;
        AliasRange(s.primary, rec->baseId | FC_ARCHIVE_DEMOTED, &lo, &hi);
        if (!lo || hi <= rec->fileId)
            break;
        ExeFileArchiveDeleteFile(s.primary, hi);
    }
    // This link makes the version current, as IsCurrent wants the base id as the lowest id and the
    // file id as the highest. Where both are the same id no link is needed.
    if (rec->fileId != rec->baseId) {
        const bool result = ExeFileArchiveLinkFile(s.primary, rec->baseId, rec->fileId);
        ASSERTMSG(result, "result");
    }
    if (FcArchiveIsTableBase(rec->baseId)) {
        ASSERTMSG(!expanded, "!newData.Bytes()");
        const uint32_t baseId = rec->baseId;
        // The client's lock comes before the store's, so the store's is opened for the call. A
        // table that does not load still ends as finished here: the record must go before the
        // client can fetch the table again.
        COsCritSectUnlock unlocked(&S().lock);
        const uint32_t code = FcApiOnDependFile(baseId, outputBytes, data);
        if (code)
            FcApiFileCorrupt(fileId, baseId, code);
    }
    return true;
}

StepResult Step(FcArchiveRec* rec, bool deferExpansion, bool force) {
    FcArchiveState& s = S();
    // At quit and shutdown, data is parked for a later request rather than stored.
    if (force && !rec->incrementalBloat) {
        Park(rec);
        return STEP_DONE;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        if (!StreamOpen(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM, &rec->savedFileOpened)) {
            rec->savedDataOnDisk = false;
            return STEP_IDLE;
        }
        // The stream is open but its bytes are not there yet; the next pass looks again.
        if (!ExeFileArchiveIsLoaded(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM))
            return STEP_WAIT;
        ASSERTMSG(rec->savedFileOpened, "savedFileOpened");
        uint32_t n = 0;
        const auto* bytes = static_cast<const uint8_t*>(
            ExeFileArchiveGetStreamBytes(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM, &n));
        uint32_t crc, output, compressed, take;
        const bool valid = bytes && FcArchiveReadParked(bytes, n, &crc, &output, &compressed, &take);
        if (valid) {
            rec->crc = crc;
            rec->outputBytes = output;
            rec->compressedBytes = compressed;
            // Copied, because the stream's bytes are unlocked and the stream is closed below.
            rec->data = new uint8_t[take];
            memcpy(rec->data, bytes, take);
        }
        if (bytes)
            ExeFileArchiveUnlock(bytes);
        ExeFileArchiveCloseStream(s.primary, rec->fileId, FC_ARCHIVE_PARK_STREAM, &rec->savedFileOpened);
        if (!valid) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Parked file %#x unreadable", rec->fileId);
            rec->savedDataOnDisk = false;
            ExeFileArchiveDeleteFile(s.primary, rec->fileId);
            RetryFile(rec);
            return STEP_IDLE;
        }
    }
    if (rec->data && rec->compressedBytes) {
        // A dictionary that does not open is given up. The data is then decompressed without one,
        // and the CRC decides whether the file must be fetched again.
        if (rec->deltaFileId &&
            !StreamOpen(s.primary, rec->deltaFileId | FC_ARCHIVE_DEMOTED, 0, &rec->deltaFileOpened))
            rec->deltaFileId = 0;
        if (rec->deltaFileId && !ExeFileArchiveIsLoaded(s.primary, rec->deltaFileId | FC_ARCHIVE_DEMOTED, 0))
            return STEP_WAIT;
        if (!Decompress(rec))
            return STEP_IDLE;
    }
    // Still waiting for its delivery.
    if (!rec->data)
        return STEP_IDLE;
    if (rec->bloatFlags < 0)
        rec->bloatFlags = s.bloat.getClass(rec->outputBytes, rec->data);
    // This class of data must be expanded in the client's event context. With no client it is
    // parked and the record ends; in another context the record moves to the client's list, where
    // FcArchiveFlush picks it up.
    if (rec->bloatFlags & BLOAT_CLIENT_CONTEXT) {
        if (!s.clientContext) {
            Park(rec);
            return STEP_DONE;
        }
        if (s.clientContext != FcApiGetEventContext())
            return STEP_CLIENT;
    }
    // Deferrable data stays unexpanded in memory while deferral is on. A false from Store covers
    // both an unfinished expansion and a failed one; the latter has no data left and is idle at
    // the next pass.
    if (!deferExpansion || !(rec->bloatFlags & BLOAT_DEFERRABLE))
        return Store(rec, deferExpansion, force) ? STEP_DONE : STEP_WAIT;
    return STEP_IDLE;
}

void FreeRec(FcArchiveRec* rec) {
    CloseStreams(rec);
    FreeData(rec);
    rec->workLink.Unlink();
    S().recs.Unlink(rec);
    delete rec;
}

// Works the list of thread with the store lock held (once).
uint32_t Process(uint32_t thread, bool force) {
    FcArchiveState& s = S();
    TList<FcArchiveRec>& list = s.pending[thread];
    FcArchiveRec* cursor = &s.cursors[thread];
    for (FcArchiveRec* rec = list.Head(); rec;) {
        if (IsMarker(rec)) {
            rec = list.Next(rec);
            continue;
        }
        // Records are in priority order, so the first one below the threshold ends the pass; those
        // behind it are no higher.
        if (!force && (rec->priority < s.threshold ||
                       (s.deferExpansion && rec->bloatFlags >= 0 && (rec->bloatFlags & BLOAT_DEFERRABLE))))
            return 0;
        // The cursor keeps the place when a call out lets another thread relink records.
        list.LinkNode(cursor, LIST_LINK_AFTER, rec);
        const StepResult result = Step(rec, s.deferExpansion && !force, force);
        FcArchiveRec* next = list.Next(cursor);
        cursor->workLink.Unlink();
        switch (result) {
            // A record that cannot go on holds back those behind it, which keeps the storing in
            // list order. In a forced run it is dropped instead.
            case STEP_IDLE:
                if (!force)
                    return 0;
                [[fallthrough]];
            case STEP_DONE:
                FreeRec(rec);
                return 3;
            case STEP_WAIT:
                return 2;
            case STEP_CLIENT:
                ASSERTMSG(thread == THREAD_BG, "thread == THREAD_BG");
                // Only the list changes, and the pass goes on with the next record, so work for
                // the client does not block the writer.
                rec->workLink.Unlink();
                LinkByPriority(THREAD_FG, rec);
                break;
            default:
                ASSERTMSG(false, "No valid case for switch variable 'state'");
        }
        rec = next;
    }
    return 0;
}

}  // namespace

// Reads the trailer at the end of a parked stream. dataBytes is the packed size, or the plain size
// when compressedBytes is 0, without the padding. The outputs may be written even when the result
// is false, so callers must test it first.
bool FcArchiveReadParked(const uint8_t* bytes, uint32_t count, uint32_t* crc, uint32_t* outputBytes,
                         uint32_t* compressedBytes, uint32_t* dataBytes) {
    if (count <= FC_ARCHIVE_TRAILER_BYTES)
        return false;
    const uint8_t* trailer = bytes + count - FC_ARCHIVE_TRAILER_BYTES;
    *crc = FcGet32(trailer);
    *outputBytes = FcGet32(trailer + 4);
    *compressedBytes = FcGet32(trailer + 8);
    *dataBytes = *compressedBytes ? *compressedBytes : *outputBytes;
    // The parked copy is read back from disk: a damaged trailer must not reach the
    // decompressor with more packed bytes than the file unpacks to.
    return *dataBytes && *dataBytes <= count - FC_ARCHIVE_TRAILER_BYTES && *outputBytes &&
           *outputBytes <= FC_FILE_MAX_BYTES && *compressedBytes <= *outputBytes;
}

void FcArchiveStart(ExeArchiveHandle* primary, ExeArchiveHandle* snapshot) {
    FcArchiveState& s = S();
    {
        COsCritSectLock lock(&s.lock);
        s.primary = primary;
        s.snapshot = snapshot;
        for (uint32_t thread = 0; thread < 2; ++thread) {
            // Linked from high to low, as LinkByPriority needs: 2, 1, 0.
            for (uint32_t p = FILECLI_NUM_PRIORITY; p-- > 0;) {
                s.markers[thread][p].priority = p;
                s.pending[thread].LinkTail(&s.markers[thread][p]);
            }
        }
    }
    // Created unscheduled; WakeWriter sets it going. FcApiStart must have made the property
    // context by now.
    ExeTimerCreate(&s.timer, FcArchiveWriterTimerProc, EXE_TIMER_UNSCHEDULED, nullptr, FcApiGetPropContext());
}

// The caller's event context becomes the client for data that needs one, until its quit event.
// From the default property context there is no client, and such data is parked.
void FcArchiveBindClientContext() {
    FcArchiveState& s = S();
    EvtContext* context = FcApiGetEventContext();
    {
        COsCritSectLock lock(&s.lock);
        s.clientContext = context;
    }
    if (context)
        EvtRegisterHandler(EVENT_QUIT, FcArchiveOnQuit, 0);
}

// Returns 1 when the version is current in either archive, else 0 with the dictionary to name and
// whether the data is already here. Asking changes things: a first request creates the record and
// lets CleanUp demote the stored version, a repeated one may raise priorities.
uint32_t FcArchiveRequest(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* deltaFileId,
                          uint32_t* haveData) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG(static_cast<int32_t>(fileId) > 0, "(int) fileId > 0");
    ASSERTMSG(static_cast<int32_t>(baseId) > 0, "(int) baseId > 0");
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    *deltaFileId = 0;
    *haveData = 0;
    // Looked up before the archives: while a record exists the version counts as not stored, even
    // if its content has just been written.
    if (FcArchiveRec* rec = s.recs.FindDword(fileId)) {
        if (RaisePriority(rec, priority))
            WakeWriter();
        *deltaFileId = rec->deltaFileId;
        *haveData = rec->data || rec->savedDataOnDisk;
        return 0;
    }
    if (IsCurrent(s.primary, fileId, baseId) || IsCurrent(s.snapshot, fileId, baseId))
        return 1;
    auto* rec = new FcArchiveRec{};
    HashLinkInit(&rec->hashLink);
    rec->fileId = fileId;
    rec->baseId = baseId;
    rec->priority = priority;
    rec->bloatFlags = BLOAT_UNKNOWN;
    rec->deltaFileId = CleanUp(fileId, baseId);
    *deltaFileId = rec->deltaFileId;
    s.recs.Add(rec, HashKeyDword(fileId));
    LinkByPriority(THREAD_BG, rec);
    // Left by Park when an earlier record ended; the file need not be downloaded again.
    if (ExeFileArchiveHasFile(s.primary, fileId, FC_ARCHIVE_PARK_STREAM)) {
        rec->savedDataOnDisk = true;
        *haveData = 1;
        if (priority >= s.threshold)
            WakeWriter();
    }
    return 0;
}

// Takes over data, and frees it when the store has no archive. The record must exist from an
// earlier FcArchiveRequest and hold no data yet.
void FcArchiveDeliver(uint32_t fileId, uint32_t deltaFileId, uint32_t crc, uint32_t outputBytes,
                      uint32_t compressedBytes, uint8_t* data) {
    ASSERTMSG(fileId, "fileId");
    if (data) {
        ASSERTMSG(outputBytes, "outputBytes");
        ASSERTMSG(compressedBytes, "compressedBytes");
    }
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    if (!s.primary) {
        delete[] data;
        return;
    }
    FcArchiveRec* rec = s.recs.FindDword(fileId);
    ASSERTMSG(rec, "rec");
    ASSERTMSG(!rec->data, "!rec->data");
    ASSERTMSG(!rec->savedDataOnDisk, "!rec->savedDataOnDisk");
    ASSERTMSG(!rec->savedFileOpened, "!rec->savedFileOpened");
    ASSERTMSG(!rec->incrementalBloat, "!rec->incrementalBloat");
    ASSERTMSG(rec->workLink.IsLinked(), "rec->workLink.IsLinked()");
    // The data was packed against the version named in the request, which can differ from the
    // record's, as when the client insisted on a whole file.
    if (deltaFileId != rec->deltaFileId) {
        if (rec->deltaFileOpened)
            ExeFileArchiveCloseStream(s.primary, rec->deltaFileId | FC_ARCHIVE_DEMOTED, 0, &rec->deltaFileOpened);
        rec->deltaFileId = deltaFileId;
    }
    if (rec->deltaFileId && !rec->deltaFileOpened)
        StreamOpen(s.primary, rec->deltaFileId | FC_ARCHIVE_DEMOTED, 0, &rec->deltaFileOpened);
    rec->crc = crc;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = data;
    // Data the writer may not work on yet goes to disk instead of staying in memory.
    if (rec->priority < s.threshold)
        Park(rec);
    else
        WakeWriter();
}

// With priorities 0 to 2, a threshold of 0 lets all of them through, 2 only the highest, and 3
// holds all of them back.
void FcArchiveSetOptions(uint32_t threshold, bool deferExpansion) {
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    s.threshold = std::min(threshold, FILECLI_NUM_PRIORITY);
    s.deferExpansion = deferExpansion;
}

void FcArchiveDeprioritizeAll() {
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    for (uint32_t thread = 0; thread < 2; ++thread) {
        for (FcArchiveRec* rec = s.pending[thread].Head(); rec; rec = s.pending[thread].Next(rec)) {
            if (!IsMarker(rec))
                rec->priority = 0;
        }
        if (!s.markers[thread][0].workLink.IsLinked())
            continue;
        // Does for the list what the loop did for the records: marker 2, marker 1, all records in
        // their old order, then marker 0. Marker 1 is moved first so that 2 ends up before it.
        s.markers[thread][1].workLink.Unlink();
        s.markers[thread][2].workLink.Unlink();
        s.pending[thread].LinkHead(&s.markers[thread][1]);
        s.pending[thread].LinkHead(&s.markers[thread][2]);
    }
}

// Demotes stored versions that the loaded table replaces. Base ids the table does not name are
// left alone.
void FcArchivePurgeStale() {
    FcArchiveState& s = S();
    if (!s.primary)
        return;
    ExeFileArchiveSetAutoFlush(s.primary, false);
    TArray<FcDepPair> pairs;
    FcDepListAll(&pairs);
    std::stable_sort(pairs.begin(), pairs.end(), [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; });
    TArray<ArchiveEnumRecord> files;
    ExeFileArchiveListFiles(s.primary, &files);
    std::stable_sort(files.begin(), files.end(),
                     [](const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) { return a.lowFileId < b.lowFileId; });
    uint32_t last = 0;
    for (const ArchiveEnumRecord& f : files) {
        const uint32_t lo = f.lowFileId;
        // The sort puts files with the same lowest id side by side, so last is enough to handle
        // each once.
        if (lo < FIRST_PURGED_ID || (lo & FC_ARCHIVE_DEMOTED) || lo == last)
            continue;
        last = lo;
        const FcDepPair* pair = std::lower_bound(pairs.begin(), pairs.end(), lo,
                                                 [](const FcDepPair& p, uint32_t base) { return p.baseId < base; });
        // With base 10000 stored as 10050 and the table naming 10120, both ids are demoted, and
        // the next request finds 10050 as its dictionary.
        if (pair != pairs.end() && pair->baseId == lo && pair->fileId != f.highFileId) {
            Demote(lo);
            Demote(f.highFileId);
        }
    }
    ExeFileArchiveSetAutoFlush(s.primary, true);
}

// Must be called in the client's event context, where the work on the client's list can run.
// Returns 1 when a record was finished, so another call may do more, and 0 also when the writer is
// busy.
uint32_t FcArchiveFlush() {
    FcArchiveState& s = S();
    if (!s.primary)
        return 0;
    ASSERTMSG(s.clientContext, "s_clientContext");
    ASSERTMSG(s.clientContext == FcApiGetEventContext(), "s_clientContext == EventContextGetActive()");
    if (s.busy.exchange(1))
        return 0;
    uint32_t result;
    {
        COsCritSectLock lock(&s.lock);
        result = Process(THREAD_FG, false);
    }
    s.busy = 0;
    // The client takes its own lock before the store's, so it is told after the store lock is
    // released.
    FcApiPump(result & 1);
    return result & 1;
}

int32_t FcArchiveWriterTimerProc(void*) {
    FcArchiveState& s = S();
    if (s.busy.exchange(1))
        return 1;
    uint32_t st;
    bool defer;
    {
        COsCritSectLock lock(&s.lock);
        st = Process(THREAD_BG, false);
        defer = s.deferExpansion;
    }
    FcApiPump(st & 1);
    s.busy = 0;
    // After a finished or waiting record the timer runs again, at 0, or at 1 while expansion is
    // deferred. Otherwise it rests until WakeWriter.
    return (st & 2) ? (defer ? 1 : 0) : EXE_TIMER_UNSCHEDULED;
}

// Empties the client's list while the client still exists: data is parked, and an expansion in
// progress is finished. The search starts at the head each time because Step may open the lock.
// With clientContext null, later data that needs a client is parked by Step.
void FcArchiveOnQuit(const EvtMsgHdr*, const void*) {
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    TList<FcArchiveRec>& list = s.pending[THREAD_FG];
    for (;;) {
        FcArchiveRec* rec = list.Head();
        while (rec && IsMarker(rec))
            rec = list.Next(rec);
        if (!rec)
            break;
        const StepResult result = Step(rec, false, true);
        if (result == STEP_IDLE || result == STEP_DONE)
            FreeRec(rec);
    }
    s.clientContext = nullptr;
}

void FcArchiveShutdown() {
    FcArchiveState& s = S();
    ASSERTMSG(!s.clientContext, "!s_clientContext");
    if (s.timer) {
        // Waited for without the lock, which the timer procedure takes.
        ExeTimerDelete(s.timer, EXE_TIMER_DELETE_WAIT);
        s.timer = nullptr;
    }
    COsCritSectLock lock(&s.lock);
    // A forced pass returns 0 only when no record is left in the list, so these loops drain both.
    while (Process(THREAD_BG, true)) {
    }
    while (Process(THREAD_FG, true)) {
    }
    for (uint32_t thread = 0; thread < 2; ++thread) {
        for (FcArchiveRec& marker : s.markers[thread])
            marker.workLink.Unlink();
        ASSERTMSG(!s.pending[thread].Head(), "!s_pending.Head()");
    }
    // From now on FcArchiveDeliver frees what it is given, and the purge and the flush return at
    // once.
    s.primary = nullptr;
    s.snapshot = nullptr;
}

// Null brings back the built-in functions.
void FcArchiveSetBloatOps(const FcBloatOps* ops) {
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    s.bloat = ops ? *ops : FcBloatOps{DnBloatGetClass, DnBloatExpand};
}

// Counts by the hash table, so markers and cursors are not included.
uint32_t FcArchiveGetRecordCount() {
    FcArchiveState& s = S();
    COsCritSectLock lock(&s.lock);
    uint32_t n = 0;
    for (FcArchiveRec* rec = s.recs.Head(); rec; rec = s.recs.Next(rec))
        ++n;
    return n;
}
