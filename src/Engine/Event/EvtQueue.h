// Event queues: a chain of byte buffers that any thread appends records to under
// the queue's lock and that the owning context's thread reads in order without it.
// A record is a 4-byte header {id | SOURCE_FLAG, payload bytes} and its payload,
// 4-aligned, never split across buffers. Buffers are 8 KB (larger records get a
// buffer of their size rounded to 1 KB) and are reused through a free list.
// Posting event 6 closes the queue: the record is stored, every later post refused.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

inline constexpr uint32_t SOURCE_FLAG = 0x8000;

struct EventQueue;
struct EvtQueueBuf;

struct EventQueueReader {
    TLink link;  // first: in the queue's list of readers
    EventQueue* queue = nullptr;
    TList<EvtQueueBuf> buffers{0};  // taken out of the queue; the first is being read
};

// A new, open queue.
EventQueue* EvtQueueCreate();
// Frees the queue, its buffers and its free list; no reader may be attached.
void EvtQueueDestroy(EventQueue* queue);

// Appends one record of bytes of data then bytes2 of data2; false when the queue is
// closed or the payload does not fit the 16-bit size field (logged).
bool EvtQueuePostParts(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                       const void* data2, bool source);
// One part, with the queue's own source setting.
bool EvtQueuePost(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data);
// Two parts, with the queue's own source setting.
bool EvtQueuePost2(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                   const void* data2);
// One part with an explicit source bit.
bool EvtQueuePostSourced(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data, bool source);
// Appends an event 36 record {target, msgId, total bytes} followed by the parts in order.
bool EvtQueuePostMessage(EventQueue* queue, uint32_t target, uint32_t msgId, uint32_t partCount,
                         const uint32_t* sizes, const void* const* datas);
// Posts the complete event-log records of data; *bytes in: available, out: consumed.
// False when a post was refused.
bool EvtQueuePostStream(EventQueue* queue, const void* data, uint32_t* bytes);
// Sets whether records posted without an explicit source get SOURCE_FLAG.
void EvtQueueSetSource(EventQueue* queue, bool on);
// True when no filled buffer waits in the queue (a reader's buffers do not count).
bool EvtQueueIsEmpty(EventQueue* queue);
// Unread bytes of the filled buffers, padding included.
uint32_t EvtQueuePendingBytes(EventQueue* queue);

// Attaches a reader, which takes every record posted so far.
void EvtQueueBeginRead(EventQueue* queue, EventQueueReader* reader);
// The next record's payload (valid until the read ends), or null when none is left.
const void* EvtQueuePeek(EventQueueReader* reader, uint32_t* id, uint32_t* bytes, bool* source);
// Puts back the record just read; only records whose payload is a multiple of 4.
void EvtQueueUnread(EventQueueReader* reader, uint32_t id, uint32_t bytes, bool source);
// Detaches the reader; unread records go back in front of the queue.
void EvtQueueEndRead(EventQueueReader* reader);

// Capacity of a buffer's data area (for tests of the buffer policy): the buffer
// holding the record last read, or 0.
uint32_t EvtQueueReaderBufferSize(const EventQueueReader* reader);
// Write position minus data start of that buffer.
uint32_t EvtQueueReaderBufferUsed(const EventQueueReader* reader);
