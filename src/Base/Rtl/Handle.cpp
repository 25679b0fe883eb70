/*
 * Hands out handles as fixed-address records carved from chunks of 256 and counts the references
 * they hold on objects. Creating a handle adds a reference and takes a record under the table
 * lock; closing drops the reference first, then puts the record on a free list. One lock guards
 * the chunk list, both free lists and the two counters, while object destructors and callbacks are
 * called outside it. Closing the last handle frees all chunks, and the next creation starts
 * afresh.
 */
#include "Base/Rtl/Handle.h"

#include <cstddef>
#include <new>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t HANDLE_CHUNK_RECS = 256;

struct HandleChunk {
    HandleRec rec[HANDLE_CHUNK_RECS];
    TLink link;
};

// The table's lock and lists; the counters stay plain statics below.
struct HandleTable {
    OsCritSect lock;
    TList<HandleChunk> chunkList{offsetof(HandleChunk, link)};
    HandleRec* freeList[2] = {};
    uint32_t receiveIndex = 0;  // the list that takes freed records

    HandleTable() { OsCritSectInit(&lock); }
    ~HandleTable() { OsCritSectDelete(&lock); }
};

HandleTable& Table() {
    static HandleTable s_table;
    return s_table;
}

}  // namespace

static uint32_t s_allocCount;
static uint32_t s_chunkCount;

CRefObject::~CRefObject() noexcept(false) {
    ASSERT(!m_refCount);
}

// Overwrites typeName through the shared union, so the name is gone once a record is on a list.
static void PushFree(HandleRec** list, HandleRec* rec) {
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    rec->nextFree = *list;
    *list = rec;
}

// Called with the table lock held.
static HandleRec* TakeRecord(HandleTable& table) {
    ASSERT_CRITSECT_HELD(&table.lock);
    // Records are taken from the list that is not receiving: with receiveIndex 0, closes fill list
    // 0 and creations drain list 1 until it is empty.
    HandleRec** list = &table.freeList[table.receiveIndex ^ 1];
    if (!*list) {
        // The other list has waited longest: it becomes the one handed out.
        table.receiveIndex ^= 1;
        list = &table.freeList[table.receiveIndex ^ 1];
    }
    if (HandleRec* rec = *list) {
        *list = rec->nextFree;
        return rec;
    }

    // Both lists are empty here, so every record must be in use, for example 512 handles with 2
    // chunks.
    ASSERTMSG(s_allocCount == s_chunkCount * HANDLE_CHUNK_RECS, "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");
    auto* chunk = new (MEMALLOC(sizeof(HandleChunk), 0)) HandleChunk;
    table.chunkList.LinkTail(chunk);
    ++s_chunkCount;
    // Pushed from the top so that the records are handed out in address order.
    for (uint32_t i = HANDLE_CHUNK_RECS - 1; i >= 1; --i)
        PushFree(list, &chunk->rec[i]);
    // Record 0 skips the free list, and its fields stay unset until HandleCreate fills them.
    return &chunk->rec[0];
}

HandleRec* HandleCreate(CRefObject* object, const char* typeName, uint32_t accessKey,
                        HandleCloseCallback closeCallback, HandleDuplicateCallback duplicateCallback) {
    ASSERT(object);
    ++object->m_refCount;

    HandleRec* rec;
    {
        HandleTable& table = Table();
        COsCritSectLock lock(&table.lock);
        rec = TakeRecord(table);
        ++s_allocCount;
        // Zero after the increment would mean the counter wrapped.
        ASSERT(s_allocCount);
    }

    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeCallback = closeCallback;
    rec->object = object;
    rec->duplicateCallback = duplicateCallback;
    return rec;
}

CRefObject* HandleGetObject(HandleRec* rec, uint32_t accessKey) {
    if (!rec)
        return nullptr;
    ASSERT(rec->object);
    // Only a zero key in the record accepts any request; passing 0 for a record with a key is
    // still fatal.
    if (rec->accessKey && rec->accessKey != accessKey) {
        // Room for the full 64-bit address: a 32-bit buffer would cut it off.
        char text[128];
        StrPrintfAnsi(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%p)", accessKey,
                      rec->accessKey, static_cast<void*>(rec->object));
        FATAL(text);
    }
    return rec->object;
}

void RefObjectAddRef(CRefObject* object) {
    ++object->m_refCount;
}

void RefObjectRelease(CRefObject* object) {
    // The atomic decrement returns the old value, so exactly one thread sees 1 and deletes.
    int32_t prevCount = object->m_refCount--;
    ASSERT(prevCount);
    if (prevCount == 1)
        delete object;
}

HandleRec* HandleDuplicate(HandleRec* rec) {
    ASSERTMSG(rec, "handle");
    ASSERT(rec->object);
    HandleRec* newRec =
        HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeCallback, rec->duplicateCallback);
    if (rec->duplicateCallback)
        rec->duplicateCallback(rec, newRec);
    return newRec;
}

void HandleClose(HandleRec* rec) {
    ASSERTMSG(rec, "handle");
    ASSERT(rec->object);

    // The destructor may close other handles; this one is still counted, so they cannot bring the
    // count to zero and free the chunk holding rec.
    RefObjectRelease(rec->object);

    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    if (rec->closeCallback)
        rec->closeCallback(rec);

    HandleTable& table = Table();
    COsCritSectLock lock(&table.lock);
    PushFree(&table.freeList[table.receiveIndex], rec);
    ASSERT(s_allocCount);
    if (--s_allocCount)
        return;
    // The last handle is gone: release the whole table.
    while (HandleChunk* chunk = table.chunkList.Head()) {
        // The loop relies on this destructor taking the chunk off chunkList.
        chunk->~HandleChunk();
        MEMFREE(chunk);
    }
    table.freeList[0] = nullptr;
    table.freeList[1] = nullptr;
    s_chunkCount = 0;
}

void HandleCloseSafe(HandleRec* rec) {
    if (rec)
        HandleClose(rec);
}

uint32_t HandleGetAllocCount() {
    COsCritSectLock lock(&Table().lock);
    return s_allocCount;
}

uint32_t HandleGetChunkCount() {
    COsCritSectLock lock(&Table().lock);
    return s_chunkCount;
}
