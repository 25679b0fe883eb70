// Creating an archive, the operations on stored files and the commit.
// A commit writes directory and table into fresh space, waits for the flush
// barrier, switches the header tail to the new table, waits again, and only then
// lets the space given up before it be reused.
#include "Base/Rtl/Exe/ExeArchiveInt.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"

namespace {

// Needs a non-empty stack: with a count of 0, left would wrap to 0xFFFFFFFF. TakeEntry checks the
// count first.
uint32_t PopIndex(TArray<uint32_t>* stack) {
    uint32_t index = stack->Last();
    uint32_t left = stack->Count() - 1;
    stack->Grow(left, left);
    return index;
}

// Writes the header from tableOffset on. The bytes ahead of it, which only a full header write
// puts on disk, stay as they are.
void WriteHeaderTail(ExeArchiveData* archive) {
    archive->m_ops.write(archive->m_owner, ARCHIVE_HEADER_TAIL_OFFSET, &archive->m_header.tableOffset,
                     ARCHIVE_HEADER_TAIL_SIZE);
}

// Stores a range for the entry, giving up the one it had; fixed entries get their
// crc from the caller afterwards.
void SetEntry(ExeArchiveData* archive, uint32_t mftIndex, uint32_t size, uint16_t extraBytes, uint32_t crc) {
    ASSERTMSG(extraBytes <= size, "extraBytes <= size");
    // A fixed entry's crc cannot be passed in: the directory's is computed after its range is set,
    // and the table's depends on the other entries being final.
    ASSERTMSG(!IsFixedLocation(mftIndex) || !crc, "!IsFixedLocation(mftIndex) || !crc");
    ArchiveAlloc& alloc = Entry(archive, mftIndex).alloc;
    // The old range may still be named by the table on disk, so it is given up here but becomes
    // reusable only once a commit has finished.
    if (alloc.size)
        ExeArchiveFreeSpace(archive, alloc.offset, alloc.size);
    // Empty content takes no space and is recorded as offset 0, size 0. Code that frees or reads a
    // range therefore tests the size, not the offset.
    uint64_t offset = size ? ExeArchiveAllocSpace(archive, size) : 0;
    ArchiveEntry& entry = Entry(archive, mftIndex);
    entry.alloc.offset = offset;
    entry.alloc.size = size;
    entry.alloc.extraBytes = extraBytes;
    entry.crc = crc;
}

// An unused entry (a freed one or a new one at the end of the table), all zero.
uint32_t TakeEntry(ExeArchiveData* archive) {
    uint32_t index;
    // Freed entries are used up before the table grows. The result carries no flags yet, so the
    // caller must mark it used.
    if (archive->m_freeEntryStack.Count()) {
        index = PopIndex(&archive->m_freeEntryStack);
    } else {
        index = archive->m_entryArray.Count();
        archive->m_entryArray.AllocTail(1);
        Entry(archive, index) = {};
    }
    // An unused entry read from disk may still hold a range; give it up.
    ArchiveEntry& entry = Entry(archive, index);
    if (entry.alloc.size)
        ExeArchiveFreeSpace(archive, entry.alloc.offset, entry.alloc.size);
    entry = {};
    return index;
}

// Gives up one entry's range and the entry; the last entry shortens the table.
void FreeEntry(ExeArchiveData* archive, uint32_t index) {
    ArchiveEntry& entry = Entry(archive, index);
    if (entry.alloc.size)
        ExeArchiveFreeSpace(archive, entry.alloc.offset, entry.alloc.size);
    entry = {};
    uint32_t count = archive->m_entryArray.Count();
    // Stacked indices stay inside the table. With 20 entries, freeing 17 stacks it; freeing 19 and
    // then 18 shortens the table to 18 entries, and 17 is still a valid index to hand out.
    if (index + 1 == count)
        archive->m_entryArray.Grow(count, count - 1);
    else
        archive->m_freeEntryStack.Append(index);
}

// Ends each change to the stored files. While a commit is running it does nothing, because
// ExeArchiveWriteStep looks at m_dirty when that commit ends and starts the next one. Callers must
// have marked the archive dirty, as ExeArchiveFlushHeader asserts it.
void CommitIfReady(ExeArchiveData* archive) {
    if (archive->m_writeState == STATE_READY && archive->m_autoFlush)
        ExeArchiveFlushHeader(archive);
}

// Returns 0 when the id or the stream is missing. Zero also ends a stream chain, so entry 0 can
// never belong to a file.
uint32_t FindStream(ExeArchiveData* archive, uint32_t fileId, uint8_t stream) {
    uint32_t node = ExeArchiveFindNode(archive, fileId);
    if (node == ARCHIVE_NODE_NONE)
        return 0;
    for (uint32_t index = archive->m_nodeArray[node].entry; index; index = Entry(archive, index).alloc.nextStream) {
        if (Entry(archive, index).alloc.stream == stream)
            return index;
    }
    return 0;
}

// Removes one id; its stored file goes with the last id naming it.
void RemoveId(ExeArchiveData* archive, uint32_t node) {
    // The entry index is read before the node goes, and the count is tested after. If ids 5 and 9
    // share a file, removing 5 leaves a count of 1 and keeps the chain; removing 9 then frees it.
    uint32_t first = archive->m_nodeArray[node].entry;
    ExeArchiveRemoveNode(archive, node);
    if (!archive->m_mftArray[first].refCount)
        ExeArchiveFreeChain(archive, first);
}

// Lays out an empty archive: header in the first block, then the first commit
// writes an empty directory and a 16-entry table after it.
void LayOutNew(ExeArchiveData* archive) {
    // Drops whatever a failed ArchiveOpen may have left in these arrays.
    archive->m_freeEntryStack.Release();
    archive->m_entryArray.Release();
    archive->m_entryArray.Grow(ARCHIVE_MIN_ENTRIES, ARCHIVE_MIN_ENTRIES);
    for (ArchiveEntry& entry : archive->m_entryArray)
        entry = {};
    ArchiveDescriptor& descriptor = Entry(archive, INDEX_DESCRIPTOR).descriptor;
    descriptor.signature = SIGNATURE;
    descriptor.entryCount = ARCHIVE_MIN_ENTRIES;
    ExeArchiveSetFixedEntry(&Entry(archive, INDEX_HEADER));
    ExeArchiveSetFixedEntry(&Entry(archive, INDEX_MFT));
    ExeArchiveSetFixedEntry(&Entry(archive, INDEX_DIRECTORY));
    // The free space has to be built before the first SetEntry, which allocates from it.
    bool built = ExeArchiveBuildFreeSpace(archive, ARCHIVE_BLOCK_SIZE_NEW, archive->m_entryArray.Ptr(),
                                          ARCHIVE_MIN_ENTRIES);
    ASSERT(built);

    ArchiveHeader& header = archive->m_header;
    ExeArchiveInitHeader(&header);
    // Set by hand because ExeArchiveFlushHeader asserts this flag and ExeArchiveMarkDirty is not
    // used here.
    header.flags = ARCHIVE_FLAG_MODIFYING;
    archive->m_headerRebuilt = false;
    // The header takes its range ahead of directory and table, as it is written at offset 0 just
    // below.
    SetEntry(archive, INDEX_HEADER, ARCHIVE_HEADER_SIZE, 0, 0);
    // The whole header must go out here, since the commit that follows writes only the tail and
    // would leave the magic and header crc off the disk.
    archive->m_ops.syncWrite(archive->m_owner, 0, &header, sizeof(header));

    ExeArchiveDirEmpty(archive);
    ExeArchiveHashSize(archive, 0);
    archive->m_dirty = true;
    archive->m_writeState = STATE_READY;
    ExeArchiveFlushHeader(archive);
}

}  // namespace

// Covers just the bytes ahead of headerCrc. Commits change the table location and the flags
// without computing it again.
uint32_t ExeArchiveHeaderCrc(const ArchiveHeader& header) {
    return CrcCompute(0, &header, offsetof(ArchiveHeader, headerCrc));
}

void ExeArchiveInitHeader(ArchiveHeader* header) {
    *header = {};
    header->magic = ARCHIVE_MAGIC_BASE + ProductGetProgramId();
    header->headerSize = ARCHIVE_HEADER_SIZE;
    header->blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    // Must stay last, as the crc covers the fields set above.
    header->headerCrc = ExeArchiveHeaderCrc(*header);
}

uint32_t ExeArchiveTableCrc(const ArchiveEntry* entries, uint32_t count) {
    ASSERT(count >= ARCHIVE_MIN_ENTRIES);
    // The table's own entry is left out because it holds the crc being computed. For 16 entries
    // the two chained calls cover 15. Everything else in the table must be final before this runs.
    uint32_t crc = CrcCompute(0, entries, INDEX_MFT * sizeof(ArchiveEntry));
    return CrcCompute(crc, entries + INDEX_MFT + 1, (count - INDEX_MFT - 1) * sizeof(ArchiveEntry));
}

void ExeArchiveSetFixedEntry(ArchiveEntry* entry) {
    *entry = {};
    entry->alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
}

void ExeArchiveFreeChain(ExeArchiveData* archive, uint32_t first) {
    ASSERT(first >= INDEX_FIRST_FILE);
    for (uint32_t index = first; index;) {
        // FreeEntry zeroes the entry and may cut it off the table, so the link is read first.
        uint32_t next = Entry(archive, index).alloc.nextStream;
        FreeEntry(archive, index);
        index = next;
    }
}

// Frees this one entry without following nextStream, unlike ExeArchiveFreeChain.
void ExeArchiveFreeOrphan(ExeArchiveData* archive, uint32_t index) {
    ASSERT(index >= INDEX_FIRST_FILE);
    FreeEntry(archive, index);
}

// Puts the modifying flag on disk at the first change after a commit; further calls return at
// once. During a commit no write is needed, because the flag is already set and is cleared only if
// nothing changed meanwhile.
void ExeArchiveMarkDirty(ExeArchiveData* archive) {
    if (archive->m_dirty)
        return;
    // A read-only archive may come without a write operation and must not be changed.
    ASSERT(archive->m_ops.write);
    archive->m_dirty = true;
    if (archive->m_writeState == STATE_READY) {
        archive->m_header.flags |= ARCHIVE_FLAG_MODIFYING;
        WriteHeaderTail(archive);
    }
}

void ExeArchiveRewriteHeader(ExeArchiveData* archive) {
    archive->m_header.flags |= ARCHIVE_FLAG_MODIFYING;
    archive->m_ops.write(archive->m_owner, 0, &archive->m_header, sizeof(archive->m_header));
    archive->m_headerRebuilt = false;
}

void ExeArchiveFlushHeader(ExeArchiveData* archive) {
    ASSERTMSG(archive->m_dirty, "m_dirty");
    ASSERTMSG(archive->m_writeState == STATE_READY, "m_writeState == STATE_READY");
    ASSERT(archive->m_header.flags & ARCHIVE_FLAG_MODIFYING);
    // Cleared at the start, not the end, so that a change made while the commit runs sets it again
    // and is noticed in ExeArchiveWriteStep.
    archive->m_dirty = false;
    ExeArchiveBeginCommitFrees(archive);

    uint32_t directoryBytes = archive->m_slotArray.Bytes();
    // The directory comes before the table because the table contains the directory's offset, size
    // and crc.
    SetEntry(archive, INDEX_DIRECTORY, directoryBytes, 0, 0);
    ArchiveEntry& directory = Entry(archive, INDEX_DIRECTORY);
    directory.crc = CrcCompute(0, archive->m_slotArray.Ptr(), directoryBytes);
    if (directoryBytes)
        archive->m_ops.write(archive->m_owner, directory.alloc.offset, archive->m_slotArray.Ptr(), directoryBytes);

    uint32_t count = archive->m_entryArray.Count();
    ArchiveDescriptor& descriptor = Entry(archive, INDEX_DESCRIPTOR).descriptor;
    ASSERT(descriptor.signature == SIGNATURE);
    // Generation 0 is never written, so a wrapped one still compares as newer.
    if (++descriptor.generation == 0)
        descriptor.generation = 1;
    descriptor.entryCount = count;

    uint32_t tableBytes = archive->m_entryArray.Bytes();
    SetEntry(archive, INDEX_MFT, tableBytes, 0, 0);
    ArchiveEntry& table = Entry(archive, INDEX_MFT);
    // Computed once the descriptor and the directory entry are final; a later change to either
    // would make the stored crc wrong.
    table.crc = ExeArchiveTableCrc(archive->m_entryArray.Ptr(), count);
    archive->m_ops.write(archive->m_owner, table.alloc.offset, archive->m_entryArray.Ptr(), tableBytes);
    // From here the header in memory names a table that may not be on disk yet. That is why the
    // tail is written directly only in STATE_READY, and otherwise waits for the flushed step.
    archive->m_header.tableOffset = table.alloc.offset;
    archive->m_header.tableSize = tableBytes;

    // The state changes before the barrier is requested, so a step reported from inside that call
    // would already be accepted. The commit goes no further until the owner calls
    // ExeArchiveWriteStep.
    archive->m_writeState = STATE_FLUSHING;
    archive->m_ops.flushBarrier(archive->m_owner);
}

bool ArchiveCreate(uint64_t fileSize, bool writable, const ArchiveOwnerOps* ops, void* owner,
                   ExeArchiveData** archive) {
    ASSERT(archive);
    ASSERT(ops);
    ASSERT(ops->syncRead && ops->readFile);
    ASSERT(!writable || (ops->flushBarrier && ops->notifyBarrier && ops->write && ops->writeFile && ops->syncWrite));
    auto* data = new ExeArchiveData();
    data->m_ops = *ops;
    data->m_owner = owner;
    ArchiveMoveAsideProc moveAside = ops->moveAside;

    // Three outcomes when opening fails: a read-only archive returns false, a writable file of 0
    // bytes is laid out without a log line, and a writable file with content is replaced only
    // after moveAside succeeds. A null moveAside counts as failure.
    if (!ArchiveOpen(data, fileSize, writable)) {
        // Whatever the player downloaded stays on disk under another name: a file
        // with any bytes in it is replaced only once it has been moved aside.
        bool keep = !writable;
        if (writable && fileSize) {
            keep = !moveAside || !moveAside(owner);
            LogMsg(LOG_TYPE_ERROR,
                   keep ? u"Unreadable archive could not be moved aside; left unchanged"
                        : u"Unreadable archive moved aside; starting a new archive");
        }
        if (keep) {
            delete data;
            *archive = nullptr;
            return false;
        }
        LayOutNew(data);
    }
    *archive = data;
    return true;
}

void ExeArchiveDestroy(ExeArchiveData* archive, uint64_t* usedEnd) {
    ASSERTMSG(archive, "archive");
    *usedEnd = archive->m_usedEnd;
    delete archive;
}

bool ExeArchiveFindFile(ExeArchiveData* archive, uint32_t fileId, uint8_t stream, uint32_t* entryIndex) {
    ASSERTMSG(archive, "archive");
    *entryIndex = FindStream(archive, fileId, stream);
    return *entryIndex != 0;
}

bool ExeArchiveGetFileInfo(ExeArchiveData* archive, uint32_t fileId, uint8_t stream, uint32_t* entryIndex,
                           uint32_t* size, uint32_t* extraBytes) {
    bool found = ExeArchiveFindFile(archive, fileId, stream, entryIndex);
    const ArchiveAlloc* alloc = found ? &Entry(archive, *entryIndex).alloc : nullptr;
    *size = found ? alloc->size : 0;
    *extraBytes = found ? alloc->extraBytes : 0;
    return found;
}

// The buffer must hold the entry's full size. The stored crc is handed back without being
// compared, which is left to the caller. An empty stream issues no read and has crc 0.
void ExeArchiveReadFile(ExeArchiveData* archive, uint32_t entryIndex, void* buffer, uint32_t* crc) {
    ASSERTMSG(archive, "archive");
    ASSERT(entryIndex >= INDEX_FIRST_FILE);
    const ArchiveEntry& entry = Entry(archive, entryIndex);
    ASSERT(entry.alloc.flags & FLAG_ENTRY_USED);
    if (entry.alloc.size)
        archive->m_ops.readFile(archive->m_owner, entry.alloc.offset, buffer, entry.alloc.size);
    *crc = entry.crc;
}

void ExeArchiveWriteFile(ExeArchiveData* archive, uint32_t fileId, uint8_t stream, uint32_t* entryIndex,
                         const void* data, uint32_t bytes, uint16_t extraBytes) {
    ASSERTMSG(archive, "archive");
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERTMSG(extraBytes <= bytes, "extraBytes <= size");
    // Comes before the data write, so the modifying flag is issued ahead of the change it
    // announces.
    ExeArchiveMarkDirty(archive);

    uint32_t index;
    uint32_t node = ExeArchiveFindNode(archive, fileId);
    // An unknown id gets a new first entry, a known id without this stream gets an entry linked
    // into its chain, and an existing stream keeps its entry but moves to a new range. Linked ids
    // share the entries, so the change shows through all of them.
    if (node == ARCHIVE_NODE_NONE) {
        index = TakeEntry(archive);
        ArchiveAlloc& alloc = Entry(archive, index).alloc;
        alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
        alloc.stream = stream;
        ExeArchiveAddId(archive, fileId, index);
    } else if (!(index = FindStream(archive, fileId, stream))) {
        // A new stream goes directly after the first entry.
        uint32_t first = archive->m_nodeArray[node].entry;
        index = TakeEntry(archive);
        // Fetched after TakeEntry, which may grow the table and move its entries.
        ArchiveAlloc& alloc = Entry(archive, index).alloc;
        alloc.flags = FLAG_ENTRY_USED;
        alloc.stream = stream;
        // The old link is copied before it is overwritten: chain 20, 25 with new entry 30 becomes
        // 20, 30, 25. The first entry stays first, so the nodes naming it remain valid.
        alloc.nextStream = Entry(archive, first).alloc.nextStream;
        Entry(archive, first).alloc.nextStream = index;
    }

    SetEntry(archive, index, bytes, extraBytes, CrcCompute(0, data, bytes));
    if (bytes)
        archive->m_ops.writeFile(archive->m_owner, Entry(archive, index).alloc.offset, data, bytes);
    // Follows the data write, so the file's bytes are issued before the flush barrier of the
    // commit that refers to them.
    CommitIfReady(archive);
    *entryIndex = index;
}

bool ExeArchiveDeleteFile(ExeArchiveData* archive, uint32_t fileId) {
    ASSERTMSG(archive, "archive");
    ASSERT(fileId != FILE_ID_UNUSED);
    uint32_t node = ExeArchiveFindNode(archive, fileId);
    // Returns before the archive is marked dirty, so an unknown id causes no commit.
    if (node == ARCHIVE_NODE_NONE)
        return false;
    RemoveId(archive, node);
    ExeArchiveMarkDirty(archive);
    CommitIfReady(archive);
    return true;
}

bool ExeArchiveLinkFile(ExeArchiveData* archive, uint32_t newFileId, uint32_t existingFileId) {
    ASSERTMSG(archive, "archive");
    ASSERT(newFileId != FILE_ID_UNUSED);
    ASSERT(existingFileId != FILE_ID_UNUSED);
    uint32_t existing = ExeArchiveFindNode(archive, existingFileId);
    if (existing == ARCHIVE_NODE_NONE)
        return false;
    // Must be tested before the removal below, which could otherwise free the very file being
    // linked.
    if (newFileId == existingFileId)
        return true;
    uint32_t first = archive->m_nodeArray[existing].entry;
    uint32_t node = ExeArchiveFindNode(archive, newFileId);
    // The new id gives up its former file. If it already named the same one, the existing id still
    // holds a reference and nothing is freed.
    if (node != ARCHIVE_NODE_NONE)
        RemoveId(archive, node);
    ExeArchiveAddId(archive, newFileId, first);
    ExeArchiveMarkDirty(archive);
    CommitIfReady(archive);
    return true;
}

// Gives the lowest and highest id of the stored file, not a promise about those between: ids 7, 3
// and 12 give 3 and 12, though 5 may be another file. Both are 0 for an unknown id.
bool ExeArchiveGetAliasRange(ExeArchiveData* archive, uint32_t fileId, uint32_t* lowFileId,
                             uint32_t* highFileId) {
    ASSERTMSG(archive, "archive");
    *lowFileId = 0;
    *highFileId = 0;
    uint32_t node = ExeArchiveFindNode(archive, fileId);
    if (node == ARCHIVE_NODE_NONE)
        return false;
    uint32_t first = archive->m_nodeArray[node].entry;
    *lowFileId = 0xFFFFFFFF;
    for (uint32_t at = archive->m_mftArray[first].head; at != ARCHIVE_NODE_NONE;
         at = archive->m_nodeArray[at].nextInMft) {
        uint32_t id = archive->m_nodeArray[at].fileId;
        *lowFileId = id < *lowFileId ? id : *lowFileId;
        *highFileId = id > *highFileId ? id : *highFileId;
    }
    return true;
}

void ExeArchiveEnumFiles(ExeArchiveData* archive, TArray<ArchiveEnumRecord>* records) {
    ASSERTMSG(archive, "archive");
    struct StoredFile {
        uint32_t low, high, first;
    };
    // One record per stored file, taken where the bucket scan meets its highest id.
    TArray<StoredFile> files;
    for (uint32_t head : archive->m_bucketArray) {
        for (uint32_t node = head; node != ARCHIVE_NODE_NONE; node = archive->m_nodeArray[node].nextInBucket) {
            uint32_t first = archive->m_nodeArray[node].entry;
            uint32_t low, high;
            ExeArchiveGetAliasRange(archive, archive->m_nodeArray[node].fileId, &low, &high);
            // Holds for one node per file. With ids 3, 7 and 12 the scan meets three nodes, and
            // only that of 12 adds a record.
            if (high == archive->m_nodeArray[node].fileId)
                files.Append({low, high, first});
        }
    }
    records->GrowBy(65536);
    for (const StoredFile& file : files) {
        // Each stream gets its own record, all with the same id range.
        for (uint32_t index = file.first; index; index = Entry(archive, index).alloc.nextStream) {
            const ArchiveAlloc& alloc = Entry(archive, index).alloc;
            records->Append({alloc.offset, alloc.size + alloc.extraBytes, alloc.stream, 0, 0, file.low, file.high});
        }
    }
}

bool ExeArchiveGetAutoFlush(const ExeArchiveData* archive) {
    ASSERTMSG(archive, "archive");
    return archive->m_autoFlush;
}

void ExeArchiveSetAutoFlush(ExeArchiveData* archive, bool on) {
    ASSERTMSG(archive, "archive");
    archive->m_autoFlush = on;
    // Applies to either setting, so turning the automatic commit off still commits what is
    // pending. Later changes then stay uncommitted until a further call here.
    if (archive->m_dirty && archive->m_writeState == STATE_READY)
        ExeArchiveFlushHeader(archive);
}

void ExeArchiveMarkCorrupt(ExeArchiveData* archive) {
    ASSERTMSG(archive, "archive");
    archive->m_header.flags |= ARCHIVE_FLAG_REPAIR_REQUESTED;
    // During a commit the flag waits in memory and goes out with a later tail write, because the
    // header may already name an unfinished table.
    if (archive->m_writeState == STATE_READY && archive->m_ops.write)
        WriteHeaderTail(archive);
}

// Called by the owner when a barrier completes. A step that does not match the current state is
// ignored.
void ExeArchiveWriteStep(ExeArchiveData* archive, uint32_t kind) {
    ASSERTMSG(archive, "archive");
    if (archive->m_writeState == STATE_FLUSHING && kind == ARCHIVE_STEP_FLUSHED) {
        // Directory and table are on disk: point the header at them.
        WriteHeaderTail(archive);
        archive->m_writeState = STATE_NOTIFYING;
        // The second barrier covers the tail just written; the notification then tells when the
        // switch to the new table is complete.
        archive->m_ops.flushBarrier(archive->m_owner);
        archive->m_ops.notifyBarrier(archive->m_owner);
    } else if (archive->m_writeState == STATE_NOTIFYING && kind == ARCHIVE_STEP_NOTIFIED) {
        // Only now does the header on disk no longer lead to the old table, so reusing its space
        // cannot destroy the last good state.
        ExeArchiveReleaseFrees(archive);
        archive->m_writeState = STATE_READY;
        // Changes made during the commit keep the modifying flag set. Several of them are covered
        // by the one commit started here, or wait if automatic commits are off.
        if (!archive->m_dirty) {
            archive->m_header.flags &= ~ARCHIVE_FLAG_MODIFYING;
            WriteHeaderTail(archive);
        } else if (archive->m_autoFlush) {
            ExeArchiveFlushHeader(archive);
        }
    }
}
