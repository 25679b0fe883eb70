/*
 * Moves event records from posting threads to a reader through linked byte buffers. Every post
 * runs the same steps under the queue's lock: the closed check, finding room at the end of the
 * filled list, copying header and payload, then advancing the write position to a multiple of 4. A
 * reader takes the whole filled list in one move under the lock and then walks those buffers
 * without it, since later posts can no longer reach them. Buffers it has used up return to the
 * free list, and whatever is unread goes back to the front of the filled list when the read ends.
 */
#include "Engine/Event/EvtQueue.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtRec.h"

#include <cstring>
#include <new>

// Stored in front of each payload. The top bit of id carries SOURCE_FLAG, which is why ids must
// stay below 0x8000; bytes leaves out the padding that follows the payload.
struct QueueHdr {
    uint16_t id;
    uint16_t bytes;
};
static_assert(sizeof(QueueHdr) == 4);

// Header of a single allocation whose data area follows directly. Unread records lie between curr
// and term, and both are kept at multiples of 4 from Data().
struct EvtQueueBuf {
    TLink link;          // first: lists use offset 0
    uint8_t* curr;       // read position
    uint8_t* term;       // write position
    uint32_t dataSize;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint8_t* End() { return Data() + dataSize; }
};
// Keeps the data area, which starts right after this struct, on an 8-byte boundary of the
// allocation.
static_assert(sizeof(EvtQueueBuf) % 8 == 0);

struct EventQueue {
    uint32_t flags = 0;
    TList<EvtQueueBuf> filled{0};
    TList<EvtQueueBuf> free{0};
    TList<EventQueueReader> readers{0};
    OsCritSect lock;
};

namespace {

constexpr uint32_t QUEUE_FLAG_CLOSED = 1;
constexpr uint32_t QUEUE_FLAG_SOURCE = 2;
constexpr uint32_t BUFFER_BYTES = 8192;

uint32_t Align4(uint32_t n) {
    return (n + 3) & ~3u;
}

// The struct is built by placement new inside raw memory, so it has to be released through BufFree
// and not by a plain delete.
EvtQueueBuf* BufAlloc(uint32_t dataSize) {
    void* mem = ::operator new(sizeof(EvtQueueBuf) + dataSize);
    auto* buf = new (mem) EvtQueueBuf;
    buf->dataSize = dataSize;
    buf->curr = buf->term = buf->Data();
    return buf;
}

void BufFree(EvtQueueBuf* buf) {
    buf->~EvtQueueBuf();
    ::operator delete(buf);
}

// Nothing here unlinks explicitly: the loop relies on the buffer's destructor taking its link off
// the list, so that Head() moves on.
void FreeAll(TList<EvtQueueBuf>* list) {
    while (EvtQueueBuf* buf = list->Head())
        BufFree(buf);
}

// A buffer of at least n bytes: the first free one big enough, else a new one.
EvtQueueBuf* BufGet(EventQueue* queue, uint32_t n) {
    for (EvtQueueBuf* buf = queue->free.Head(); buf; buf = queue->free.Next(buf)) {
        if (buf->dataSize >= n) {
            queue->free.UnlinkNode(buf);
            buf->curr = buf->term = buf->Data();
            return buf;
        }
    }
    // Both sizes are multiples of 4, which Reserve's callers depend on when they round term up. A
    // record of 8193 bytes gets 8193 + 1023 = 9216 after masking, so 9 KB.
    return BufAlloc(n <= BUFFER_BYTES ? BUFFER_BYTES : (n + 1023) & ~1023u);
}

// Room for a record of totalBytes (header included) at the end of the filled list.
EvtQueueBuf* Reserve(EventQueue* queue, uint32_t totalBytes) {
    // Only the last filled buffer is tried, as using room in an earlier one would break the
    // posting order. With 100 bytes left and a 200-byte record, those 100 bytes stay unused and a
    // new buffer is linked.
    EvtQueueBuf* buf = queue->filled.Tail();
    if (!buf || buf->term + totalBytes > buf->End()) {
        buf = BufGet(queue, totalBytes);
        queue->filled.LinkTail(buf);
    }
    ASSERTMSG(buf->dataSize >= totalBytes, "ptr->dataSize >= totalBytes");
    return buf;
}

// Common front of every post: false when closed; id 6 closes (its record is kept).
bool Admit(EventQueue* queue, uint32_t id) {
    if (queue->flags & QUEUE_FLAG_CLOSED)
        return false;
    if (id == EVENT_QUIT)
        queue->flags |= QUEUE_FLAG_CLOSED;
    return true;
}

// The 16-bit size field cannot hold more: storing it cut would corrupt every later record.
bool SizeFits(uint32_t id, uint64_t bytes) {
    if (bytes <= 0xFFFF)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "Event %u of %llu bytes refused: too large", id,
               static_cast<unsigned long long>(bytes));
    return false;
}

}  // namespace

EventQueue* EvtQueueCreate() {
    auto* queue = new EventQueue;
    OsCritSectInit(&queue->lock);
    return queue;
}

void EvtQueueDestroy(EventQueue* queue) {
    if (!queue)
        return;
    // A reader still attached gets a null queue, which makes Release and EvtQueueEndRead free its
    // buffers on the heap instead of reaching for the deleted queue.
    while (EventQueueReader* reader = queue->readers.Head()) {
        queue->readers.UnlinkNode(reader);
        reader->queue = nullptr;
    }
    FreeAll(&queue->filled);
    FreeAll(&queue->free);
    OsCritSectDelete(&queue->lock);
    delete queue;
}

bool EvtQueuePostParts(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                       const void* data2, bool source) {
    ASSERTMSG(!bytes || data, "!bytes || data");
    ASSERTMSG(!bytes2 || data2, "!bytes2 || data2");
    ASSERTMSG(id < SOURCE_FLAG, "hdr.id < SOURCE_FLAG");
    // Summed in 64 bits so that two large parts cannot wrap around to a small total and slip past
    // SizeFits.
    uint64_t payload = uint64_t{bytes} + bytes2;
    if (!SizeFits(id, payload))
        return false;
    QueueHdr hdr{static_cast<uint16_t>(id | (source ? SOURCE_FLAG : 0)), static_cast<uint16_t>(payload)};

    COsCritSectLock lock(&queue->lock);
    // Runs after the size check, so an oversized quit record is refused without closing the queue.
    if (!Admit(queue, id))
        return false;
    EvtQueueBuf* buf = Reserve(queue, static_cast<uint32_t>(payload) + sizeof(QueueHdr));
    uint8_t* p = buf->term;
    std::memcpy(p, &hdr, sizeof(hdr));
    p += sizeof(hdr);
    if (bytes)
        std::memcpy(p, data, bytes);
    if (bytes2)
        std::memcpy(p + bytes, data2, bytes2);
    p += payload;
    // Rounds the write position up to the next record's start: a 6-byte payload at offset 0 ends
    // at 4 + 6 = 10, and term becomes 12. This cannot pass End(), because the data size is itself
    // a multiple of 4.
    buf->term = buf->Data() + Align4(static_cast<uint32_t>(p - buf->Data()));
    return true;
}

bool EvtQueuePost(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data) {
    return EvtQueuePostParts(queue, id, bytes, data, 0, nullptr, (queue->flags & QUEUE_FLAG_SOURCE) != 0);
}

bool EvtQueuePost2(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                   const void* data2) {
    return EvtQueuePostParts(queue, id, bytes, data, bytes2, data2, (queue->flags & QUEUE_FLAG_SOURCE) != 0);
}

bool EvtQueuePostSourced(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data, bool source) {
    return EvtQueuePostParts(queue, id, bytes, data, 0, nullptr, source);
}

bool EvtQueuePostMessage(EventQueue* queue, uint32_t target, uint32_t msgId, uint32_t partCount,
                         const uint32_t* sizes, const void* const* datas) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < partCount; ++i) {
        ASSERTMSG(!sizes[i] || datas[i], "!bytes || data");
        total += sizes[i];
    }
    // The 12 bytes are the three prefix words that go in front of the parts. Parts of 8 and 5
    // bytes give a total of 13 and a payload of 25.
    if (!SizeFits(EVENT_MESSAGE, total + 12))
        return false;
    uint32_t payload = static_cast<uint32_t>(total) + 12;

    COsCritSectLock lock(&queue->lock);
    if (!Admit(queue, EVENT_MESSAGE))
        return false;
    // The whole record is sized up front, so it lands in one buffer with no moving.
    EvtQueueBuf* buf = Reserve(queue, payload + sizeof(QueueHdr));
    QueueHdr hdr{static_cast<uint16_t>(EVENT_MESSAGE | ((queue->flags & QUEUE_FLAG_SOURCE) ? SOURCE_FLAG : 0)),
                 static_cast<uint16_t>(payload)};
    // The third word must equal the payload size less 12; InnerCountAgrees in the log reader
    // rejects a message record where it does not.
    uint32_t prefix[3] = {target, msgId, static_cast<uint32_t>(total)};
    uint8_t* p = buf->term;
    std::memcpy(p, &hdr, sizeof(hdr));
    std::memcpy(p + 4, prefix, sizeof(prefix));
    // Skips the 4-byte header and the 12-byte prefix.
    p += 16;
    for (uint32_t i = 0; i < partCount; ++i) {
        ASSERTMSG(p + sizes[i] <= buf->End(), "node->term + bytes <= node->data + node->dataSize");
        if (sizes[i])
            std::memcpy(p, datas[i], sizes[i]);
        p += sizes[i];
    }
    buf->term = buf->Data() + Align4(static_cast<uint32_t>(p - buf->Data()));
    return true;
}

bool EvtQueuePostStream(EventQueue* queue, const void* data, uint32_t* bytes) {
    ASSERT(data);
    ASSERT(bytes);
    // Held over the whole stream so that no other thread's records land between these.
    // EvtQueuePostParts takes the same lock again, so the lock must allow nested entry by its
    // owner.
    COsCritSectLock lock(&queue->lock);
    const auto* start = static_cast<const uint8_t*>(data);
    const uint8_t* pos = start;
    const uint8_t* end = start + *bytes;
    bool ok = true;
    for (;;) {
        const uint8_t* before = pos;
        uint32_t id, size;
        bool source;
        // A null result ends the loop with ok still true, so a caller learns from the consumed
        // count, not from the return value, that bytes were left over.
        const void* payload = EvtRecReadRecord(&pos, end, &id, &size, &source);
        if (!payload)
            break;
        if (!EvtQueuePostParts(queue, id, size, size ? payload : nullptr, 0, nullptr, source)) {
            // The reader has already moved past the refused record; stepping back leaves it out of
            // the consumed count. After a quit record in the stream, the next record ends up here.
            pos = before;
            ok = false;
            break;
        }
    }
    *bytes = static_cast<uint32_t>(pos - start);
    return ok;
}

void EvtQueueSetSource(EventQueue* queue, bool on) {
    COsCritSectLock lock(&queue->lock);
    if (on)
        queue->flags |= QUEUE_FLAG_SOURCE;
    else
        queue->flags &= ~QUEUE_FLAG_SOURCE;
}

bool EvtQueueIsEmpty(EventQueue* queue) {
    COsCritSectLock lock(&queue->lock);
    return queue->filled.Head() == nullptr;
}

uint32_t EvtQueuePendingBytes(EventQueue* queue) {
    COsCritSectLock lock(&queue->lock);
    uint32_t sum = 0;
    for (EvtQueueBuf* buf = queue->filled.Head(); buf; buf = queue->filled.Next(buf))
        sum += static_cast<uint32_t>(buf->term - buf->curr);
    return sum;
}

void EvtQueueBeginRead(EventQueue* queue, EventQueueReader* reader) {
    ASSERT(queue);
    COsCritSectLock lock(&queue->lock);
    // Trim the free list while records are pending: a busy queue refills it soon.
    if (queue->filled.Head())
        FreeAll(&queue->free);
    reader->queue = queue;
    queue->readers.LinkTail(reader);
    // Empties the filled list, partly filled last buffer included. The next post therefore finds
    // no tail and starts another buffer, and that is what lets the reader work without the lock.
    reader->buffers.MoveRange(&queue->filled, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

namespace {

// Hands a fully read buffer back: to the queue's free list, or the heap once detached.
void Release(EventQueueReader* reader, EvtQueueBuf* buf) {
    if (reader->queue) {
        COsCritSectLock lock(&reader->queue->lock);
        reader->queue->free.LinkTail(buf);
    } else {
        BufFree(buf);
    }
}

}  // namespace

// Returns a pointer into the buffer, not a copy. The buffer is not released by the call that reads
// its last record but by a later one, once another buffer follows it.
const void* EvtQueuePeek(EventQueueReader* reader, uint32_t* id, uint32_t* bytes, bool* source) {
    ASSERT(id);
    ASSERT(bytes);
    for (;;) {
        EvtQueueBuf* buf = reader->buffers.Head();
        if (!buf)
            return nullptr;
        ASSERTMSG(buf->curr != nullptr, "node->curr != NULL");
        if (buf->curr >= buf->term) {
            if (!reader->buffers.Next(buf))
                return nullptr;  // keep the last buffer: an unread may still restore into it
            Release(reader, buf);
            continue;
        }
        QueueHdr hdr;
        std::memcpy(&hdr, buf->curr, sizeof(hdr));
        uint8_t* payload = buf->curr + sizeof(hdr);
        ASSERTMSG(payload + hdr.bytes <= buf->term, "data");
        *id = hdr.id & ~SOURCE_FLAG;
        *bytes = hdr.bytes;
        if (source)
            *source = (hdr.id & SOURCE_FLAG) != 0;
        // Steps over the padding with the same rounding as the posts, so curr lands on the next
        // header or exactly on term.
        buf->curr = buf->Data() + Align4(static_cast<uint32_t>(payload + hdr.bytes - buf->Data()));
        return payload;
    }
}

void EvtQueueUnread(EventQueueReader* reader, uint32_t id, uint32_t bytes, bool source) {
    EvtQueueBuf* buf = reader->buffers.Head();
    ASSERTMSG(buf, "node");
    ASSERTMSG(static_cast<int>(bytes + sizeof(QueueHdr)) <= buf->curr - buf->Data(),
              "(int)(bytes + sizeof(QueueHdr)) <= node->curr - node->data");
    // Goes back by header plus payload without padding, hence the multiple-of-4 rule. An 8-byte
    // payload moves curr back 12, just what the peek advanced; for 6 bytes the peek advanced 12
    // but this would go back only 10.
    buf->curr -= bytes + sizeof(QueueHdr);
    QueueHdr hdr;
    std::memcpy(&hdr, buf->curr, sizeof(hdr));
    ASSERTMSG(hdr.id == (source ? (id | SOURCE_FLAG) : id),
              "((QueueHdr *)node->curr)->id == source ? id & SOURCE_FLAG : id");
}

void EvtQueueEndRead(EventQueueReader* reader) {
    EventQueue* queue = reader->queue;
    EvtQueueBuf* first = reader->buffers.Head();
    // The last buffer is kept by EvtQueuePeek even when used up, so it is handed back here.
    // Otherwise it would return to the filled list with nothing to read, and EvtQueueIsEmpty would
    // report false.
    if (first && first->curr >= first->term) {
        reader->buffers.UnlinkNode(first);
        Release(reader, first);
    }
    if (!queue) {
        FreeAll(&reader->buffers);
        return;
    }
    COsCritSectLock lock(&queue->lock);
    // What was not read goes back first, ahead of whatever arrived meanwhile.
    if (reader->buffers.Head())
        queue->filled.MoveRange(&reader->buffers, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    queue->readers.UnlinkNode(reader);
    reader->queue = nullptr;
}

uint32_t EvtQueueReaderBufferSize(const EventQueueReader* reader) {
    EvtQueueBuf* buf = reader->buffers.Head();
    return buf ? buf->dataSize : 0;
}

// Measured from the data start and not from curr, so records already read still count.
uint32_t EvtQueueReaderBufferUsed(const EventQueueReader* reader) {
    EvtQueueBuf* buf = reader->buffers.Head();
    return buf ? static_cast<uint32_t>(buf->term - buf->Data()) : 0;
}
