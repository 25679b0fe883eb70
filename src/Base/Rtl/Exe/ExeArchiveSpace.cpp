// Free space of an open archive. Free ranges below the used end sit in two trees
// (by size for best fit, by offset for merging neighbours); a range given up waits
// in the pending list until a commit starts and in the under-commit list until that
// commit has reached the disk, so nothing the table on disk still names is reused.
#include "Base/Rtl/Exe/ExeArchiveInt.h"

#include "Base/Os/Assert.h"

namespace {

int CompareBySize(const void* a, const void* b, void*) {
    const auto* x = static_cast<const ArchiveFreeItem*>(a);
    const auto* y = static_cast<const ArchiveFreeItem*>(b);
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return 0;
}

int CompareByOffset(const void* a, const void* b, void*) {
    const auto* x = static_cast<const ArchiveFreeItem*>(a);
    const auto* y = static_cast<const ArchiveFreeItem*>(b);
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

// Best-fit search: the request orders before every range at least as large, so the
// walk ends at the smallest adequate size without ever matching; the ranges met on
// the way are remembered as described at ExeArchiveAllocSpace.
struct FitSearch {
    uint64_t request;
    bool found;
    ArchiveFreeItem best;
};

int CompareFit(const void* key, const void* record, void* userData) {
    auto* search = static_cast<FitSearch*>(userData);
    const auto* range = static_cast<const ArchiveFreeItem*>(record);
    (void)key;
    if (range->size == search->request ||
        (range->size > search->request && (!search->found || range->size < search->best.size))) {
        search->found = true;
        search->best = *range;
    }
    return range->size >= search->request ? -1 : 1;
}

// The free range of highest offset below the key's offset, never matching.
struct BelowSearch {
    uint64_t offset;
    bool found;
    ArchiveFreeItem best;
};

int CompareBelow(const void* key, const void* record, void* userData) {
    auto* search = static_cast<BelowSearch*>(userData);
    const auto* range = static_cast<const ArchiveFreeItem*>(record);
    (void)key;
    if (range->offset < search->offset) {
        if (!search->found || range->offset > search->best.offset) {
            search->found = true;
            search->best = *range;
        }
        return 1;
    }
    return -1;
}

// The free range starting exactly at the key's offset.
int CompareStart(const void* key, const void* record, void*) {
    uint64_t offset = static_cast<const ArchiveFreeItem*>(key)->offset;
    uint64_t start = static_cast<const ArchiveFreeItem*>(record)->offset;
    return offset < start ? -1 : offset > start ? 1 : 0;
}

void TreesInsert(ExeArchiveData* archive, const ArchiveFreeItem& item) {
    BTreeInsert(&archive->m_sizeTree, &item);
    BTreeInsert(&archive->m_offsetTree, &item);
}

void TreesRemove(ExeArchiveData* archive, const ArchiveFreeItem& item) {
    bool bySize = BTreeRemove(&archive->m_sizeTree, &item);
    bool byOffset = BTreeRemove(&archive->m_offsetTree, &item);
    ASSERT(bySize && byOffset);
}

void DeleteNodes(TList<ArchiveFreeRange>* list) {
    while (ArchiveFreeRange* node = list->Head()) {
        list->UnlinkNode(node);
        delete node;
    }
}

}  // namespace

ExeArchiveData::ExeArchiveData()
    : m_pendingList(offsetof(ArchiveFreeRange, link)),
      m_commitList(offsetof(ArchiveFreeRange, link)),
      m_spareList(offsetof(ArchiveFreeRange, link)),
      m_sizeTree(CompareBySize, sizeof(ArchiveFreeItem)),
      m_offsetTree(CompareByOffset, sizeof(ArchiveFreeItem)) {}

ExeArchiveData::~ExeArchiveData() {
    ExeArchiveClearSpace(this);
}

uint64_t ExeArchiveRoundUp(const ExeArchiveData* archive, uint64_t bytes) {
    uint64_t mask = archive->m_blockSize - 1;
    return (bytes + mask) & ~mask;
}

// Best fit among the released free ranges; an exact fit takes the exact-size range
// of lowest offset, otherwise the first range met of the smallest adequate size.
// Without one, the space comes from the used end and the file grows.
uint64_t ExeArchiveAllocSpace(ExeArchiveData* archive, uint32_t bytes) {
    ASSERT(bytes);
    FitSearch search{ExeArchiveRoundUp(archive, bytes), false, {}};
    ArchiveFreeItem key{0, search.request};
    void* match = BTreeFind(&archive->m_sizeTree, &key, CompareFit, &search);
    ASSERT(!match);
    if (!search.found) {
        uint64_t offset = archive->m_usedEnd;
        archive->m_usedEnd += search.request;
        return offset;
    }
    TreesRemove(archive, search.best);
    if (search.best.size > search.request)
        TreesInsert(archive, {search.best.offset + search.request, search.best.size - search.request});
    return search.best.offset;
}

void ExeArchiveFreeSpace(ExeArchiveData* archive, uint64_t offset, uint64_t bytes) {
    ArchiveFreeRange* node = archive->m_spareList.Head();
    if (node) {
        ASSERTMSG(archive->m_spareCount, "m_spareCount");
        --archive->m_spareCount;
        archive->m_spareList.UnlinkNode(node);
    } else {
        node = new ArchiveFreeRange();
    }
    node->offset = offset;
    node->size = ExeArchiveRoundUp(archive, bytes);
    archive->m_pendingList.LinkTail(node);
}

void ExeArchiveBeginCommitFrees(ExeArchiveData* archive) {
    archive->m_commitList.MoveRange(&archive->m_pendingList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

// Ranges under the commit that has just completed become free: merged with their
// free neighbours, or, at the used end, taken off the end of the used space.
void ExeArchiveReleaseFrees(ExeArchiveData* archive) {
    while (ArchiveFreeRange* node = archive->m_commitList.Head()) {
        archive->m_commitList.UnlinkNode(node);
        ArchiveFreeItem item{node->offset, node->size};
        uint64_t end = item.offset + item.size;
        ASSERT(end <= archive->m_usedEnd);
        if (end < archive->m_usedEnd) {
            BelowSearch below{item.offset, false, {}};
            BTreeFind(&archive->m_offsetTree, &item, CompareBelow, &below);
            if (below.found && below.best.offset + below.best.size == item.offset) {
                TreesRemove(archive, below.best);
                item.offset = below.best.offset;
                item.size += below.best.size;
            }
            ArchiveFreeItem startKey{end, 0};
            if (auto* after = static_cast<ArchiveFreeItem*>(
                    BTreeFind(&archive->m_offsetTree, &startKey, CompareStart, nullptr))) {
                ArchiveFreeItem next = *after;
                TreesRemove(archive, next);
                item.size += next.size;
            }
            TreesInsert(archive, item);
        } else {
            archive->m_usedEnd = item.offset;
            CBTreeIter iter;
            if (auto* last = static_cast<ArchiveFreeItem*>(BTreeIterLast(&iter, &archive->m_offsetTree))) {
                ArchiveFreeItem highest = *last;
                BTreeIterRelease(&iter);
                if (highest.offset + highest.size == archive->m_usedEnd) {
                    archive->m_usedEnd = highest.offset;
                    TreesRemove(archive, highest);
                }
            }
        }
        if (archive->m_spareCount < ARCHIVE_SPARE_MAX) {
            archive->m_spareList.LinkTail(node);
            ++archive->m_spareCount;
        } else {
            delete node;
        }
    }
}

void ExeArchiveClearSpace(ExeArchiveData* archive) {
    BTreeClear(&archive->m_sizeTree);
    BTreeClear(&archive->m_offsetTree);
    DeleteNodes(&archive->m_pendingList);
    DeleteNodes(&archive->m_commitList);
    DeleteNodes(&archive->m_spareList);
    archive->m_spareCount = 0;
    archive->m_usedEnd = 0;
}

// Derives the free space from a table sorted with empty entries first and the rest
// by offset (ranges already checked against the file). Fails on overlapping ranges.
bool ExeArchiveBuildFreeSpace(ExeArchiveData* archive, uint32_t blockSize, const ArchiveEntry* sorted,
                              uint32_t count) {
    ExeArchiveClearSpace(archive);
    archive->m_blockSize = blockSize;
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveAlloc& alloc = sorted[i].alloc;
        if (!alloc.size)
            continue;
        if (alloc.offset < archive->m_usedEnd)
            return false;
        if (alloc.offset > archive->m_usedEnd)
            ExeArchiveFreeSpace(archive, archive->m_usedEnd, alloc.offset - archive->m_usedEnd);
        archive->m_usedEnd = ExeArchiveRoundUp(archive, alloc.offset + alloc.size);
    }
    ExeArchiveBeginCommitFrees(archive);
    ExeArchiveReleaseFrees(archive);
    return true;
}
