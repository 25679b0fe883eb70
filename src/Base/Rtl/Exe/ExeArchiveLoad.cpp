// Opening an archive: header, table and directory are checked as outside input,
// and a damaged archive is repaired. Repair finds the newest table that still
// loads (scanning the whole file when the header's table is unusable) and drops
// every stored file whose bytes no longer match their CRC.
#include "Base/Rtl/Exe/ExeArchiveInt.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t REPAIR_BUFFER_BYTES = 1 << 20;  // a multiple of every block size
// Far beyond any real file, so block rounding of a stored range never overflows.
constexpr uint64_t MAX_STORED_END = uint64_t{1} << 62;


bool IsValidFixed(const ArchiveEntry& entry) {
    return entry.alloc.extraBytes == 0 && entry.alloc.flags == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM) &&
           entry.alloc.stream == 0 && entry.alloc.nextStream == 0;
}

bool RangeInFile(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// Chains of stored files: every next index lies in the file area, names a used
// entry that is not a first stream, and is named by no other entry. So chains
// from first entries never merge or loop; a used entry that neither they nor a
// chain of unreachable entries reaches lies on a loop.
bool CheckChains(ExeArchiveData* archive) {
    uint32_t count = archive->m_entryArray.Count();
    TArray<uint8_t> state;  // bit 0: named by a next index; bit 1: reached by a walk
    state.Grow(count, count);
    std::memset(state.Ptr(), 0, count);
    for (uint32_t index = INDEX_FIRST_FILE; index < count; ++index) {
        const ArchiveEntry& entry = Entry(archive, index);
        uint32_t next = entry.alloc.nextStream;
        if (!IsUsed(entry) || !next)
            continue;
        if (next < INDEX_FIRST_FILE || next >= count || next == index)
            return false;
        const ArchiveEntry& target = Entry(archive, next);
        if (!IsUsed(target) || (target.alloc.flags & FLAG_FIRST_STREAM) || (state[next] & 1))
            return false;
        state[next] |= 1;
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t index = INDEX_FIRST_FILE; index < count; ++index) {
            const ArchiveEntry& entry = Entry(archive, index);
            bool head = pass == 0 ? IsUsedFirst(entry) : IsUsed(entry) && !(state[index] & 3);
            for (uint32_t at = head ? index : 0; at; at = Entry(archive, at).alloc.nextStream)
                state[at] |= 2;
        }
    }
    for (uint32_t index = INDEX_FIRST_FILE; index < count; ++index) {
        if (IsUsed(Entry(archive, index)) && !(state[index] & 2))
            return false;
    }
    return true;
}

// Free space from a copy of the table (and any stand-in entries appended to it).
bool BuildSorted(ExeArchiveData* archive, TArray<ArchiveEntry>* sorted) {
    std::sort(sorted->begin(), sorted->end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
        if ((a.alloc.size == 0) != (b.alloc.size == 0))
            return a.alloc.size == 0;
        return a.alloc.offset < b.alloc.offset;
    });
    return ExeArchiveBuildFreeSpace(archive, archive->m_blockSize, sorted->Ptr(), sorted->Count());
}

// Stored files that reached past the end of the file have been dropped; without
// them (and unused entries doing the same) the used end returns to the file, so new space is not taken far beyond it.
// Ranges dropped inside the file stay given up until the next commit completes.
void TrimUsedEnd(ExeArchiveData* archive, uint64_t fileSize) {
    // Unused entries hold no file: a range of theirs past the end holds nothing at all.
    for (uint32_t index = INDEX_FIRST_FILE; index < archive->m_entryArray.Count(); ++index) {
        ArchiveEntry& entry = Entry(archive, index);
        if (!IsUsed(entry) && !RangeInFile(entry.alloc.offset, entry.alloc.size, fileSize))
            entry = {};
    }
    TArray<ArchiveFreeItem> given;
    for (ArchiveFreeRange* node = archive->m_pendingList.Head(); node; node = archive->m_pendingList.Next(node)) {
        if (RangeInFile(node->offset, node->size, fileSize))
            given.Append({node->offset, node->size});
    }
    TArray<ArchiveEntry> sorted;
    sorted.Assign(archive->m_entryArray.Ptr(), archive->m_entryArray.Count());
    for (const ArchiveFreeItem& range : given) {
        ArchiveEntry standIn{};
        standIn.alloc.offset = range.offset;
        standIn.alloc.size = static_cast<uint32_t>(std::min<uint64_t>(range.size, 0xFFFFFFFF));
        sorted.Append(standIn);
    }
    bool built = BuildSorted(archive, &sorted);
    ASSERT(built);
    for (const ArchiveFreeItem& range : given)
        ExeArchiveFreeSpace(archive, range.offset, range.size);
}

bool LoadAll(ExeArchiveData* archive, uint64_t offset, uint64_t size, uint64_t fileSize, uint32_t* generation) {
    if (!ExeArchiveLoadTable(archive, offset, size, fileSize, generation))
        return false;
    bool anyFile = false;
    for (uint32_t index = INDEX_FIRST_FILE; index < archive->m_entryArray.Count() && !anyFile; ++index)
        anyFile = IsUsed(Entry(archive, index));
    if (!anyFile) {
        ExeArchiveDirEmpty(archive);
        ExeArchiveHashSize(archive, 0);
        return true;
    }
    const ArchiveEntry& directory = Entry(archive, INDEX_DIRECTORY);
    if (!directory.alloc.size || directory.alloc.extraBytes)
        return false;
    return ExeArchiveLoadDirectory(archive, directory.alloc.offset, directory.alloc.size, directory.crc);
}

bool IsValidHeader(const ArchiveHeader& header) {
    return header.magic == ARCHIVE_MAGIC_BASE + ProductGetProgramId() && header.headerSize >= ARCHIVE_HEADER_SIZE &&
           std::has_single_bit(header.blockSize) && header.blockSize <= ARCHIVE_BLOCK_SIZE_MAX &&
           header.headerCrc == ExeArchiveHeaderCrc(header);
}

struct Progress {
    ArchiveProgressProc proc;
    uint32_t numerator;
    uint32_t denominator;

    void Step() {
        if (proc)
            proc(numerator, denominator);
        ++numerator;
    }
};

// The newest table anywhere in the file that loads with its directory.
bool ScanForTable(ExeArchiveData* archive, uint8_t* buffer, uint64_t fileSize, Progress* progress) {
    bool chosen = false;
    bool lastIsChosen = false;
    uint64_t chosenOffset = 0;
    uint64_t chosenSize = 0;
    uint32_t chosenGeneration = 0;
    for (uint64_t piece = 0; piece < fileSize; piece += REPAIR_BUFFER_BYTES) {
        progress->Step();
        uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(REPAIR_BUFFER_BYTES, fileSize - piece));
        if (!archive->m_ops.syncRead(archive->m_owner, piece, buffer, bytes))
            continue;
        for (uint32_t at = 0; at < bytes && bytes - at >= sizeof(ArchiveEntry); at += archive->m_blockSize) {
            ArchiveDescriptor descriptor;
            std::memcpy(&descriptor, buffer + at, sizeof(descriptor));
            if (descriptor.signature != SIGNATURE || descriptor.reserved != 0 ||
                descriptor.entryCount < ARCHIVE_MIN_ENTRIES)
                continue;
            uint64_t offset = piece + at;
            uint64_t size = uint64_t{descriptor.entryCount} * sizeof(ArchiveEntry);
            uint32_t generation = 0;
            lastIsChosen = false;
            if (!LoadAll(archive, offset, size, fileSize, &generation))
                continue;
            if (!chosen || static_cast<int32_t>(generation - chosenGeneration) > 0) {
                chosen = true;
                lastIsChosen = true;
                chosenOffset = offset;
                chosenSize = size;
                chosenGeneration = generation;
            }
        }
    }
    if (!chosen)
        return false;
    if (!lastIsChosen) {
        uint32_t generation;
        bool reloaded = LoadAll(archive, chosenOffset, chosenSize, fileSize, &generation);
        ASSERT(reloaded);
    }
    archive->m_header.tableOffset = chosenOffset;
    archive->m_header.tableSize = static_cast<uint32_t>(chosenSize);
    return true;
}

// CRC of an entry's stored bytes; false when they cannot be read.
bool StoredCrc(ExeArchiveData* archive, const ArchiveAlloc& alloc, uint8_t* buffer, uint32_t* crc) {
    *crc = 0;
    for (uint32_t done = 0; done < alloc.size;) {
        uint32_t bytes = std::min(alloc.size - done, REPAIR_BUFFER_BYTES);
        if (!archive->m_ops.syncRead(archive->m_owner, alloc.offset + done, buffer, bytes))
            return false;
        *crc = CrcCompute(*crc, buffer, bytes);
        done += bytes;
    }
    return true;
}

// Drops every stored file with a stream whose bytes fail their CRC, with all its ids.
void CheckFiles(ExeArchiveData* archive, uint8_t* buffer, uint64_t fileSize, Progress* progress,
                uint32_t filesShare) {
    uint32_t count = archive->m_entryArray.Count();
    TArray<uint32_t> firstOf;  // first entry of each chain member; 0 for unreachable ones
    firstOf.Grow(count, count);
    std::memset(firstOf.Ptr(), 0, count * sizeof(uint32_t));
    for (uint32_t index = INDEX_FIRST_FILE; index < count; ++index) {
        if (!IsUsedFirst(Entry(archive, index)))
            continue;
        for (uint32_t at = index; at; at = Entry(archive, at).alloc.nextStream)
            firstOf[at] = index;
    }

    uint32_t filesStart = progress->numerator;
    for (uint32_t index = INDEX_FIRST_FILE; index < archive->m_entryArray.Count(); ++index) {
        const ArchiveEntry& entry = Entry(archive, index);
        if (!IsUsed(entry))
            continue;
        uint64_t done = progress->numerator - filesStart;
        if (done * 65536 / filesShare <= uint64_t{index} * 65536 / count)
            progress->Step();
        // Bytes past the end of the file are lost, whatever CRC they had.
        uint32_t crc = 0;
        bool readable = RangeInFile(entry.alloc.offset, entry.alloc.size, fileSize) &&
                        StoredCrc(archive, entry.alloc, buffer, &crc);
        if (readable && crc == entry.crc)
            continue;
        LogMsg(LOG_TYPE_ERROR, u"Entry %u is corrupt", index);
        uint32_t first = firstOf[index];
        if (first) {
            ExeArchiveRemoveAllIds(archive, first);
            ExeArchiveFreeChain(archive, first);
        } else {
            ExeArchiveFreeOrphan(archive, index);
        }
    }
}

bool Repair(ExeArchiveData* archive, uint64_t fileSize, bool writable, ArchiveProgressProc proc,
            bool tableLoaded) {
    LogMsg(LOG_TYPE_PERF, u"Repairing corrupt archive");
    auto* buffer = static_cast<uint8_t*>(MEMALLOC(REPAIR_BUFFER_BYTES, 0));
    uint32_t megabytes = static_cast<uint32_t>((fileSize + REPAIR_BUFFER_BYTES - 1) / REPAIR_BUFFER_BYTES);
    uint32_t scanShare = tableLoaded ? 0 : megabytes;
    uint32_t filesShare = megabytes > 10 ? megabytes : 10;
    Progress progress{proc, 0, scanShare + filesShare};

    if (!tableLoaded && !ScanForTable(archive, buffer, fileSize, &progress)) {
        MEMFREE(buffer);
        return false;
    }
    CheckFiles(archive, buffer, fileSize, &progress, filesShare);
    MEMFREE(buffer);
    if (archive->m_beyondFile)
        TrimUsedEnd(archive, fileSize);
    if (proc)
        proc(progress.denominator, progress.denominator);

    if (writable) {
        if (archive->m_headerRebuilt)
            ExeArchiveRewriteHeader(archive);
        ExeArchiveMarkDirty(archive);
        ExeArchiveFlushHeader(archive);
    }
    return true;
}

}  // namespace

bool ExeArchiveLoadTable(ExeArchiveData* archive, uint64_t offset, uint64_t size, uint64_t fileSize,
                         uint32_t* generation) {
    archive->m_freeEntryStack.Release();
    archive->m_entryArray.Release();
    constexpr uint32_t headBytes = ARCHIVE_MIN_ENTRIES * sizeof(ArchiveEntry);
    if (size % sizeof(ArchiveEntry) || size < headBytes || size > 0xFFFFFFFF || !RangeInFile(offset, size, fileSize))
        return false;
    uint32_t count = static_cast<uint32_t>(size / sizeof(ArchiveEntry));

    archive->m_entryArray.Grow(ARCHIVE_MIN_ENTRIES, ARCHIVE_MIN_ENTRIES);
    if (!archive->m_ops.syncRead(archive->m_owner, offset, archive->m_entryArray.Ptr(), headBytes))
        return false;
    const ArchiveDescriptor& descriptor = Entry(archive, INDEX_DESCRIPTOR).descriptor;
    if (descriptor.signature != SIGNATURE || descriptor.reserved != 0 || descriptor.entryCount != count)
        return false;
    *generation = descriptor.generation;
    for (uint32_t index = INDEX_HEADER; index <= INDEX_MFT; ++index) {
        if (!IsValidFixed(Entry(archive, index)))
            return false;
    }
    const ArchiveAlloc& header = Entry(archive, INDEX_HEADER).alloc;
    const ArchiveAlloc& table = Entry(archive, INDEX_MFT).alloc;
    if (header.offset != 0 || header.size != ARCHIVE_HEADER_SIZE || table.offset != offset || table.size != size)
        return false;

    archive->m_entryArray.Grow(count, count);
    if (count > ARCHIVE_MIN_ENTRIES &&
        !archive->m_ops.syncRead(archive->m_owner, offset + headBytes, archive->m_entryArray.Ptr() + ARCHIVE_MIN_ENTRIES,
                             static_cast<uint32_t>(size - headBytes)))
        return false;
    if (Entry(archive, INDEX_MFT).crc != ExeArchiveTableCrc(archive->m_entryArray.Ptr(), count))
        return false;

    // A cut file leaves stored files reaching past its end: they are dropped by the
    // verification this forces, not the whole table. The archive's own structures
    // must be complete.
    archive->m_beyondFile = false;
    for (uint32_t index = INDEX_HEADER; index < count; ++index) {
        const ArchiveAlloc& alloc = Entry(archive, index).alloc;
        // The file layer takes the trailer off the end of the stored bytes.
        if (alloc.extraBytes > alloc.size)
            return false;
        if (!alloc.size)
            continue;
        if (alloc.offset % archive->m_blockSize || alloc.offset > MAX_STORED_END - alloc.size)
            return false;
        if (!RangeInFile(alloc.offset, alloc.size, fileSize)) {
            if (index < INDEX_FIRST_FILE)
                return false;
            archive->m_beyondFile = true;
        }
    }
    if (!CheckChains(archive))
        return false;
    for (uint32_t index = INDEX_FIRST_FILE; index < count; ++index) {
        if (!IsUsed(Entry(archive, index)))
            archive->m_freeEntryStack.Append(index);
    }

    TArray<ArchiveEntry> sorted;
    sorted.Assign(archive->m_entryArray.Ptr(), count);
    return BuildSorted(archive, &sorted);
}

bool ArchiveOpen(ExeArchiveData* archive, uint64_t fileSize, bool writable) {
    ASSERTMSG(archive, "archive");
    ArchiveProgressProc progress = archive->m_ops.progress;
    if (!fileSize)
        return false;
    ArchiveHeader& header = archive->m_header;
    bool headerRead = fileSize >= ARCHIVE_HEADER_SIZE && archive->m_ops.syncRead(archive->m_owner, 0, &header, sizeof(header));
    if (!headerRead || !IsValidHeader(header)) {
        // The header alone says nothing about the tables after it: look for them.
        LogMsg(LOG_TYPE_ERROR, u"Archive header is damaged");
        ExeArchiveInitHeader(&header);
        archive->m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
        archive->m_headerRebuilt = true;
        return Repair(archive, fileSize, writable, progress, false);
    }
    archive->m_blockSize = header.blockSize;
    bool verify = !RangeInFile(header.tableOffset, header.tableSize, fileSize) ||
                  (header.flags & ARCHIVE_FLAG_REPAIR_REQUESTED);
    header.flags &= ~(ARCHIVE_FLAG_MODIFYING | ARCHIVE_FLAG_REPAIR_REQUESTED);
    uint32_t generation;
    bool loaded = header.tableSize && LoadAll(archive, header.tableOffset, header.tableSize, fileSize, &generation);
    if (loaded && !verify && !archive->m_beyondFile)
        return true;
    return Repair(archive, fileSize, writable, progress, loaded);
}
