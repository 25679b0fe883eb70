// The archive object and the operations its topic files share (space, directory,
// table load and repair, commit). Not for use outside the archive module.
#pragma once

#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/List.h"

#include <cstdint>

inline constexpr uint32_t STATE_READY = 0;
inline constexpr uint32_t STATE_FLUSHING = 1;   // waiting for table and directory to reach the disk
inline constexpr uint32_t STATE_NOTIFYING = 2;  // waiting for the new header tail to reach the disk

inline constexpr uint32_t ARCHIVE_SPARE_MAX = 16;
inline constexpr uint32_t ARCHIVE_NODE_NONE = 0xFFFFFFFF;

// A range given up and waiting for a commit, or a spare node. Sizes are held in
// 64 bits: merged free space can pass 4 GiB.
struct ArchiveFreeRange {
    uint64_t offset;
    uint64_t size;  // block-rounded
    TLink link;
};

// A free range as both trees hold it.
struct ArchiveFreeItem {
    uint64_t offset;
    uint64_t size;
};
static_assert(sizeof(ArchiveFreeItem) == 16);

// One file id of the directory. Nodes are addressed by index, so the node array
// can grow without fixing up links; ARCHIVE_NODE_NONE ends a list.
struct ArchiveHashNode {
    uint32_t prevInMft;
    uint32_t nextInMft;     // next id naming the same stored file (also the unused list)
    uint32_t nextInBucket;
    uint32_t fileId;
    uint32_t slot;
    uint32_t entry;  // first entry of the stored file
};
static_assert(sizeof(ArchiveHashNode) == 24);

// Per first-entry index: the ids naming it.
struct ArchiveMftRec {
    uint32_t head;
    uint32_t refCount;
};

struct ExeArchiveData {
    ExeArchiveData();
    ~ExeArchiveData();
    ExeArchiveData(const ExeArchiveData&) = delete;
    ExeArchiveData& operator=(const ExeArchiveData&) = delete;

    uint32_t m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    uint32_t m_spareCount = 0;
    uint64_t m_usedEnd = 0;
    TList<ArchiveFreeRange> m_pendingList;  // freed since the last commit started
    TList<ArchiveFreeRange> m_commitList;   // freed before the running commit started
    TList<ArchiveFreeRange> m_spareList;
    CBTree m_sizeTree;    // by size, then offset
    CBTree m_offsetTree;  // by offset, then size

    TArray<ArchiveSlot> m_slotArray{32};
    TArray<uint32_t> m_freeSlotStack{64};
    TArray<uint32_t> m_bucketArray;
    uint32_t m_bucketMask = 0;
    TArray<ArchiveHashNode> m_nodeArray;  // count = node capacity
    uint32_t m_hashUnusedList = ARCHIVE_NODE_NONE;
    TArray<ArchiveMftRec> m_mftArray{32};

    ArchiveHeader m_header{};
    TArray<ArchiveEntry> m_entryArray{10};
    TArray<uint32_t> m_freeEntryStack{64};

    ArchiveOwnerOps m_ops{};
    void* m_owner = nullptr;

    bool m_autoFlush = true;
    bool m_dirty = false;
    bool m_headerRebuilt = false;  // a repair made a new header; it is written whole at the commit
    bool m_beyondFile = false;     // the loaded table has stored files reaching past the end of the file
    uint32_t m_writeState = STATE_READY;
};

inline bool IsFixedLocation(uint32_t index) {
    return index >= INDEX_HEADER && index <= INDEX_MFT;
}
inline bool IsUsed(const ArchiveEntry& entry) {
    return entry.alloc.flags & FLAG_ENTRY_USED;
}
// The first entry of a stored file's chain.
inline bool IsUsedFirst(const ArchiveEntry& entry) {
    constexpr uint8_t first = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    return (entry.alloc.flags & first) == first;
}
inline ArchiveEntry& Entry(ExeArchiveData* archive, uint32_t index) {
    return archive->m_entryArray[index];
}

// Space (ExeArchiveSpace.cpp).
uint64_t ExeArchiveRoundUp(const ExeArchiveData* archive, uint64_t bytes);
uint64_t ExeArchiveAllocSpace(ExeArchiveData* archive, uint32_t bytes);
void ExeArchiveFreeSpace(ExeArchiveData* archive, uint64_t offset, uint64_t bytes);
void ExeArchiveBeginCommitFrees(ExeArchiveData* archive);
void ExeArchiveReleaseFrees(ExeArchiveData* archive);
void ExeArchiveClearSpace(ExeArchiveData* archive);
bool ExeArchiveBuildFreeSpace(ExeArchiveData* archive, uint32_t blockSize, const ArchiveEntry* sorted,
                              uint32_t count);

// Directory (ExeArchiveDir.cpp).
void ExeArchiveDirEmpty(ExeArchiveData* archive);
void ExeArchiveHashSize(ExeArchiveData* archive, uint32_t slotCount);
uint32_t ExeArchiveFindNode(const ExeArchiveData* archive, uint32_t fileId);
uint32_t ExeArchiveAddId(ExeArchiveData* archive, uint32_t fileId, uint32_t entry);
void ExeArchiveRemoveNode(ExeArchiveData* archive, uint32_t node);
void ExeArchiveRemoveAllIds(ExeArchiveData* archive, uint32_t entry);
bool ExeArchiveLoadDirectory(ExeArchiveData* archive, uint64_t offset, uint32_t size, uint32_t crc);

// Table (ExeArchiveLoad.cpp).
bool ExeArchiveLoadTable(ExeArchiveData* archive, uint64_t offset, uint64_t size, uint64_t fileSize,
                         uint32_t* generation);

// Entries and commit (ExeArchive.cpp).
void ExeArchiveSetFixedEntry(ArchiveEntry* entry);
void ExeArchiveFreeChain(ExeArchiveData* archive, uint32_t first);
// Frees one used entry that no first entry's chain reaches.
void ExeArchiveFreeOrphan(ExeArchiveData* archive, uint32_t index);
// Writes the whole header copy (a repaired archive whose header was unreadable).
void ExeArchiveRewriteHeader(ExeArchiveData* archive);
void ExeArchiveMarkDirty(ExeArchiveData* archive);
void ExeArchiveFlushHeader(ExeArchiveData* archive);
