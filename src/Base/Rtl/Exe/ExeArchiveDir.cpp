// The directory of an open archive: the slot array as it is stored, a hash of file
// ids over it (bucket by the id's low bits) and, per first entry, the list of ids
// naming that stored file, so aliases share every stream of one stored file.
#include "Base/Rtl/Exe/ExeArchiveInt.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <utility>

namespace {

ArchiveHashNode& Node(ExeArchiveData* archive, uint32_t node) {
    return archive->m_nodeArray[node];
}

void LinkIntoBucket(ExeArchiveData* archive, uint32_t node) {
    uint32_t& head = archive->m_bucketArray[Node(archive, node).fileId & archive->m_bucketMask];
    Node(archive, node).nextInBucket = head;
    head = node;
}

// Grows the per-entry records to cover index, new ones naming nothing.
void MftCover(ExeArchiveData* archive, uint32_t index) {
    uint32_t old = archive->m_mftArray.Count();
    if (index < old)
        return;
    archive->m_mftArray.Grow(index + 1, index + 1);
    for (uint32_t i = old; i <= index; ++i)
        archive->m_mftArray[i] = {ARCHIVE_NODE_NONE, 0};
}

// Hangs a node for the slot's id at the front of its bucket and of its stored file's list.
uint32_t AddNode(ExeArchiveData* archive, uint32_t slot) {
    if (archive->m_hashUnusedList == ARCHIVE_NODE_NONE)
        ExeArchiveHashSize(archive, archive->m_slotArray.Count());
    ASSERTMSG(archive->m_hashUnusedList != ARCHIVE_NODE_NONE, "m_hashUnusedList");
    uint32_t node = archive->m_hashUnusedList;
    ArchiveHashNode& rec = Node(archive, node);
    archive->m_hashUnusedList = rec.nextInMft;
    const ArchiveSlot& stored = archive->m_slotArray[slot];
    rec.fileId = stored.fileId;
    rec.slot = slot;
    rec.entry = stored.entry;
    LinkIntoBucket(archive, node);

    MftCover(archive, rec.entry);
    ArchiveMftRec& mft = archive->m_mftArray[rec.entry];
    rec.prevInMft = ARCHIVE_NODE_NONE;
    rec.nextInMft = mft.refCount ? mft.head : ARCHIVE_NODE_NONE;
    if (rec.nextInMft != ARCHIVE_NODE_NONE)
        Node(archive, rec.nextInMft).prevInMft = node;
    mft.head = node;
    ++mft.refCount;
    return node;
}

void ClearSlot(ExeArchiveData* archive, uint32_t slot) {
    archive->m_slotArray[slot] = {FILE_ID_UNUSED, 0};
    uint32_t count = archive->m_slotArray.Count();
    if (slot + 1 == count)
        archive->m_slotArray.Grow(count, count - 1);
    else
        archive->m_freeSlotStack.Append(slot);
}


}  // namespace

void ExeArchiveDirEmpty(ExeArchiveData* archive) {
    archive->m_slotArray.Release();
    archive->m_freeSlotStack.Release();
    archive->m_bucketArray.Release();
    archive->m_bucketMask = 0;
    archive->m_nodeArray.Release();
    archive->m_hashUnusedList = ARCHIVE_NODE_NONE;
    archive->m_mftArray.Release();
}

// Buckets: the largest power of two not above slotCount + 512. Node capacity only
// grows, to (the larger of buckets and slots) + 767 rounded down to 512s, so a
// directory can grow by at least 256 ids before the next resize.
void ExeArchiveHashSize(ExeArchiveData* archive, uint32_t slotCount) {
    uint32_t buckets = std::bit_floor(slotCount + 512u);
    uint32_t capacity = ((buckets > slotCount ? buckets : slotCount) + 767) & ~511u;
    uint32_t oldCapacity = archive->m_nodeArray.Count();
    if (capacity > oldCapacity) {
        archive->m_nodeArray.Grow(capacity, capacity);
        // Handed out lowest first.
        for (uint32_t node = capacity; node-- > oldCapacity;) {
            Node(archive, node) = {ARCHIVE_NODE_NONE, archive->m_hashUnusedList, ARCHIVE_NODE_NONE, 0, 0, 0};
            archive->m_hashUnusedList = node;
        }
    }
    if (buckets == archive->m_bucketArray.Count())
        return;
    TArray<uint32_t> old(std::move(archive->m_bucketArray));
    archive->m_bucketArray.Grow(buckets, buckets);
    for (uint32_t& head : archive->m_bucketArray)
        head = ARCHIVE_NODE_NONE;
    archive->m_bucketMask = buckets - 1;
    for (uint32_t head : old) {
        for (uint32_t node = head; node != ARCHIVE_NODE_NONE;) {
            uint32_t next = Node(archive, node).nextInBucket;
            LinkIntoBucket(archive, node);
            node = next;
        }
    }
}

uint32_t ExeArchiveFindNode(const ExeArchiveData* archive, uint32_t fileId) {
    if (!archive->m_bucketArray.Count())
        return ARCHIVE_NODE_NONE;
    uint32_t node = archive->m_bucketArray[fileId & archive->m_bucketMask];
    while (node != ARCHIVE_NODE_NONE && archive->m_nodeArray[node].fileId != fileId)
        node = archive->m_nodeArray[node].nextInBucket;
    return node;
}

// A new slot {fileId, entry} (a free one or one at the end) and its node.
uint32_t ExeArchiveAddId(ExeArchiveData* archive, uint32_t fileId, uint32_t entry) {
    ASSERT(fileId != FILE_ID_UNUSED);
    uint32_t slot;
    if (archive->m_freeSlotStack.Count()) {
        slot = archive->m_freeSlotStack.Last();
        uint32_t left = archive->m_freeSlotStack.Count() - 1;
        archive->m_freeSlotStack.Grow(left, left);
    } else {
        slot = archive->m_slotArray.Count();
        archive->m_slotArray.AllocTail(1);
    }
    archive->m_slotArray[slot] = {fileId, entry};
    return AddNode(archive, slot);
}

// Unlinks a node and clears its slot; the stored file's chain stays (see refCount).
void ExeArchiveRemoveNode(ExeArchiveData* archive, uint32_t node) {
    ArchiveHashNode& rec = Node(archive, node);
    uint32_t* link = &archive->m_bucketArray[rec.fileId & archive->m_bucketMask];
    while (*link != node)
        link = &Node(archive, *link).nextInBucket;
    *link = rec.nextInBucket;

    ArchiveMftRec& mft = archive->m_mftArray[rec.entry];
    if (rec.prevInMft != ARCHIVE_NODE_NONE)
        Node(archive, rec.prevInMft).nextInMft = rec.nextInMft;
    else
        mft.head = rec.nextInMft;
    if (rec.nextInMft != ARCHIVE_NODE_NONE)
        Node(archive, rec.nextInMft).prevInMft = rec.prevInMft;
    --mft.refCount;

    ClearSlot(archive, rec.slot);
    rec = {ARCHIVE_NODE_NONE, archive->m_hashUnusedList, ARCHIVE_NODE_NONE, 0, 0, 0};
    archive->m_hashUnusedList = node;
}

void ExeArchiveRemoveAllIds(ExeArchiveData* archive, uint32_t entry) {
    while (entry < archive->m_mftArray.Count() && archive->m_mftArray[entry].refCount)
        ExeArchiveRemoveNode(archive, archive->m_mftArray[entry].head);
}

bool ExeArchiveLoadDirectory(ExeArchiveData* archive, uint64_t offset, uint32_t size, uint32_t crc) {
    ExeArchiveDirEmpty(archive);
    if (size % sizeof(ArchiveSlot))
        return false;
    uint32_t count = size / sizeof(ArchiveSlot);
    archive->m_slotArray.Grow(count, count);
    if (size && !archive->m_ops.syncRead(archive->m_owner, offset, archive->m_slotArray.Ptr(), size))
        return false;
    if (CrcCompute(0, archive->m_slotArray.Ptr(), size) != crc)
        return false;

    // Slots naming an entry the table does not have are dropped like any other slot
    // without its entry, and keep the per-entry records within the table.
    uint32_t entryCount = archive->m_entryArray.Count();
    uint32_t highest = 0;
    for (uint32_t slot = 0; slot < count; ++slot) {
        const ArchiveSlot& stored = archive->m_slotArray[slot];
        if (stored.fileId == FILE_ID_UNUSED)
            archive->m_freeSlotStack.Append(slot);
        else if (static_cast<int32_t>(stored.entry) > 0 && stored.entry < entryCount && stored.entry > highest)
            highest = stored.entry;
    }
    ExeArchiveHashSize(archive, count);
    MftCover(archive, highest);
    for (uint32_t slot = 0; slot < archive->m_slotArray.Count(); ++slot) {
        ArchiveSlot stored = archive->m_slotArray[slot];
        if (stored.fileId == FILE_ID_UNUSED || static_cast<int32_t>(stored.entry) <= 0)
            continue;
        if (stored.entry >= entryCount) {
            LogMsg(LOG_TYPE_ERROR, u"Entry %u exists in directory but not mft", stored.entry);
            ClearSlot(archive, slot);
            continue;
        }
        if (ExeArchiveFindNode(archive, stored.fileId) != ARCHIVE_NODE_NONE)
            return false;
        AddNode(archive, slot);
    }

    // Every stored file needs an id and every id a stored file.
    uint32_t named = 1;
    uint32_t first = INDEX_FIRST_FILE;
    for (;;) {
        while (named < archive->m_mftArray.Count() && !archive->m_mftArray[named].refCount)
            ++named;
        while (first < archive->m_entryArray.Count() && !IsUsedFirst(Entry(archive, first)))
            ++first;
        bool haveNamed = named < archive->m_mftArray.Count();
        bool haveFirst = first < archive->m_entryArray.Count();
        if (!haveNamed && !haveFirst)
            break;
        if (haveNamed && (!haveFirst || named < first)) {
            LogMsg(LOG_TYPE_ERROR, u"Entry %u exists in directory but not mft", named);
            ExeArchiveRemoveAllIds(archive, named);
            ++named;
        } else if (!haveNamed || first < named) {
            LogMsg(LOG_TYPE_ERROR, u"Entry %u exists in mft but not directory", first);
            ExeArchiveFreeChain(archive, first);
            ++first;
        } else {
            ++named;
            ++first;
        }
    }
    return true;
}
