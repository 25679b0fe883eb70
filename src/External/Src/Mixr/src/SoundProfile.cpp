/*
 * Runs one process-wide server that pushes measurement packets to subscribed socket clients.
 * SoundProfileUpdate drives it: once enough time has gathered it takes in at most one new
 * connection, runs the providers, whose packets come back through SoundProfileSend into the
 * viewers' buffers, then reads requests and flushes those buffers. A failing viewer is only marked
 * dead during these walks; RemoveDead unlinks and frees it at the end of the tick.
 * SoundProfileInit and SoundProfileRelease count the users, and the last release takes down
 * viewers, providers, listening socket and lock together.
 */
#include "External/Src/Mixr/src/SoundProfile.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundOs.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kViewerDead = 0x1;
// A request's payload still on its way is waited for in 1 ms steps, this many times at
// most: a viewer that stalls mid-request must not hold the system update.
constexpr int32_t kPayloadRetries = 100;

SoundProfiler* s_profiler = nullptr;
int32_t s_users = 0;  // systems that started the profiler and have not closed

// Built byte by byte, so neither the host's byte order nor alignment matters: a request's interval
// starts at offset 14, which is not a multiple of four.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Now() {
    uint32_t now = 0;
    SoundTimeGetMs(&now);
    return now;
}

// Valid for viewer links only: the list head's owner is null, so each walk must stop before it
// gets here with the head.
SoundProfilerViewer* ViewerOf(SoundListNode* n) {
    return static_cast<SoundProfilerViewer*>(n->owner);
}

// The link lives inside the viewer, so it leaves the list before the memory goes. A caller walking
// the list must have read the next node already.
void FreeViewer(SoundProfilerViewer* viewer) {
    viewer->link.Remove();
    SoundNetClose(viewer->socket);
    SOUND_FREE(viewer->buffer);
    SOUND_DELETE(viewer);
}

// Exactly size bytes from a non-blocking socket, waiting for stragglers in 1 ms steps
// (a bounded number of them).
SoundResult ReceiveWaiting(HSoundSocket socket, uint8_t* buffer, uint32_t size) {
    uint32_t done = 0;
    for (int32_t retries = 0; done < size;) {
        uint32_t n = 0;
        SoundResult result = SoundNetReceive(socket, buffer + done, size - done, &n);
        done += n;
        // OK is taken to mean that the whole remainder arrived; a partial read is expected as
        // WOULD_BLOCK with its byte count in n.
        if (result == SOUND_OK)
            break;
        // The count covers the whole call and is not reset by progress: after 100 sleeps the next
        // blocked read gives up. Other errors return at once.
        if (result != SOUND_ERR_NET_WOULD_BLOCK || ++retries > kPayloadRetries)
            return result;
        SoundSleep(1);
    }
    return SOUND_OK;
}

// Keeps at most one entry per type and subtype. Interval 0 frees the entry, a known pair only
// changes its interval, and a new pair is ignored when all 32 slots are taken.
void Subscribe(SoundProfilerViewer* viewer, uint8_t type, uint8_t subtype, int32_t interval) {
    SoundProfileSubscription* free = nullptr;
    for (SoundProfileSubscription& entry : viewer->subscriptions) {
        if (entry.type == type && entry.subtype == subtype) {
            if (interval == 0)
                entry.type = 255;
            else
                entry.interval = interval;
            return;
        }
        // The search goes on after a free slot is found, because a cancelled entry can leave a
        // hole in front of the pair being looked for.
        if (!free && entry.type == 255)
            free = &entry;
    }
    if (!free || interval == 0)
        return;
    free->type = type;
    free->subtype = subtype;
    free->interval = interval;
    // With 0 here the first wait counts from the profiler's start: at stamp 2000 an interval of
    // 500 is already over, so the next packet of this kind goes out.
    free->lastSent = 0;
}

// Sends what waits in the viewer's buffer, 16384 bytes at a time.
SoundResult Flush(SoundProfilerViewer* viewer) {
    while (viewer->sendPos < viewer->writePos) {
        const uint32_t n = std::min(viewer->writePos - viewer->sendPos, SOUND_PROFILE_BUFFER_BYTES);
        uint32_t sent = 0;
        SoundResult result = SoundNetSend(viewer->socket, viewer->buffer + viewer->sendPos, n, &sent);
        // Bytes that went out count even when the call reports an error, so the next flush resumes
        // in the middle of a packet without repeating or losing any.
        viewer->sendPos += sent;
        if (result != SOUND_OK)
            return result;
    }
    viewer->sendPos = viewer->writePos = 0;
    return SOUND_OK;
}

SoundResult Accept(SoundProfiler* p) {
    HSoundSocket socket = SOUND_SOCKET_NONE;
    // No connection to accept is the normal case on a tick, so it must not look like an error,
    // which would keep the providers from running.
    if (SoundNetAccept(p->m_listenSocket, &socket) != SOUND_OK)
        return SOUND_OK;
    auto* viewer = SOUND_NEW(SoundProfilerViewer);
    uint8_t* buffer = static_cast<uint8_t*>(SOUND_ALLOC(SOUND_PROFILE_BUFFER_BYTES));
    if (!viewer || !buffer) {
        if (viewer)
            SOUND_DELETE(viewer);
        if (buffer)
            SOUND_FREE(buffer);
        SoundNetClose(socket);
        return SOUND_ERR_MEMORY;
    }
    viewer->link.owner = viewer;
    viewer->socket = socket;
    viewer->buffer = buffer;
    viewer->capacity = SOUND_PROFILE_BUFFER_BYTES;
    CSoundCritLock lock(p->m_crit);
    viewer->link.AddBefore(&p->m_viewers);
    return SOUND_OK;
}

// The next node is read before FreeViewer deletes the current one.
void RemoveDead(SoundProfiler* p) {
    CSoundCritLock lock(p->m_crit);
    for (SoundListNode* n = p->m_viewers.next; n != &p->m_viewers;) {
        SoundListNode* next = n->next;
        if (ViewerOf(n)->flags & kViewerDead)
            FreeViewer(ViewerOf(n));
        n = next;
    }
}

void FreeProfiler() {
    SoundProfiler* p = s_profiler;
    s_profiler = nullptr;
    s_users = 0;
    SoundNetClose(p->m_listenSocket);
    while (!p->m_viewers.IsEmpty())
        FreeViewer(ViewerOf(p->m_viewers.next));
    while (!p->m_providers.IsEmpty()) {
        auto* provider = static_cast<SoundProfilerProvider*>(p->m_providers.next->owner);
        provider->m_link.Remove();
        // Release also clears the provider's own file-level pointer, so that a later init creates
        // a new provider instead of finding a deleted one.
        provider->Release();
        SOUND_DELETE(provider);
    }
    if (p->m_crit)
        SoundCritDelete(p->m_crit);
    SOUND_DELETE(p);
}

}  // namespace

// Size counts the 12 header bytes too. The time stamp stays 0 until SoundProfileSend fills it in.
void SoundProfileWriteHeader(uint8_t* packet, uint32_t size, uint8_t type, uint8_t subtype) {
    PutLe32(packet, size);
    PutLe32(packet + 4, 0);
    packet[8] = type;
    packet[9] = subtype;
    packet[10] = packet[11] = 0;
}

// The closing system is still counted here, so the providers' release functions have to run before
// SoundProfileRelease lowers the count.
bool SoundProfileLastUser() {
    return s_users == 1;
}

SoundProfiler* SoundProfileGet() {
    return s_profiler;
}

SoundResult SoundProfileInit(uint16_t port) {
    // A later system shares the running server: its port is ignored and only the count rises.
    if (s_profiler) {
        ++s_users;
        return SOUND_OK;
    }
    auto* p = SOUND_NEW(SoundProfiler);
    if (!p)
        return SOUND_ERR_MEMORY;
    p->m_viewers.owner = p->m_providers.owner = nullptr;
    SoundResult result = SoundNetInit();
    if (result == SOUND_OK)
        result = SoundNetListen(port ? port : SOUND_PROFILE_DEFAULT_PORT, &p->m_listenSocket);
    if (result == SOUND_OK)
        result = SoundCritCreate(&p->m_crit, false);
    if (result != SOUND_OK) {
        SoundNetClose(p->m_listenSocket);
        SOUND_DELETE(p);
        return result;
    }
    p->m_startTime = Now();
    // Published only after every step has succeeded, so a failed start leaves no profiler behind
    // and can be tried again.
    s_profiler = p;
    s_users = 1;
    return SOUND_OK;
}

SoundResult SoundProfileUpdate(SoundSystem* system, uint32_t elapsed) {
    SoundProfiler* p = s_profiler;
    if (!p)
        return SOUND_ERR_UNINITIALIZED;
    p->m_elapsedSinceTick += elapsed;
    if (p->m_elapsedSinceTick < SOUND_PROFILE_TICK_MS)
        return SOUND_OK;
    const uint32_t tick = p->m_elapsedSinceTick;
    // The excess is not carried over: updates of 20 ms tick at 60, and the next tick again needs a
    // full 50.
    p->m_elapsedSinceTick = 0;

    SoundResult result = Accept(p);
    for (SoundListNode* n = p->m_providers.next; result == SOUND_OK && n != &p->m_providers; n = n->next) {
        auto* provider = static_cast<SoundProfilerProvider*>(n->owner);
        if (provider->m_interval) {
            provider->m_accumulated += tick;
            // The interval must be exceeded, not just reached: with ticks of 50 and an interval of
            // 100, the provider runs on the third tick, at 150.
            if (provider->m_accumulated <= provider->m_interval)
                continue;
        }
        result = provider->Update(system, tick);
        provider->m_accumulated = 0;
    }
    // After a failed accept or provider no requests are read and nothing is flushed here; queued
    // bytes stay in their buffers for a later tick.
    if (result == SOUND_OK) {
        CSoundCritLock lock(p->m_crit);
        for (SoundListNode* n = p->m_viewers.next; n != &p->m_viewers; n = n->next) {
            SoundProfilerViewer* viewer = ViewerOf(n);
            if (viewer->flags & kViewerDead)
                continue;
            SoundProfileReadRequests(viewer);
            if (viewer->flags & kViewerDead)
                continue;
            SoundResult flushed = Flush(viewer);
            // A full socket is no failure, since the unsent bytes keep their place in the buffer.
            // Any other error ends the walk and becomes the update's result.
            if (flushed != SOUND_OK && flushed != SOUND_ERR_NET_WOULD_BLOCK) {
                viewer->flags |= kViewerDead;
                result = flushed;
                break;
            }
        }
    }
    // A failed viewer goes at the end of its tick, however the tick ended.
    RemoveDead(p);
    return result;
}

void SoundProfileReadRequests(SoundProfilerViewer* viewer) {
    uint8_t request[SOUND_PROFILE_BUFFER_BYTES];
    for (;;) {
        uint32_t n = 0;
        SoundResult result = SoundNetReceive(viewer->socket, request, SOUND_PROFILE_HEADER_BYTES, &n);
        // Nothing at all waiting ends the loop. A header that has partly arrived must be completed
        // instead, or the next read would start in the middle of it.
        if (result == SOUND_ERR_NET_WOULD_BLOCK && n == 0)
            return;
        if (result == SOUND_ERR_NET_WOULD_BLOCK)
            result = ReceiveWaiting(viewer->socket, request + n, SOUND_PROFILE_HEADER_BYTES - n);
        if (result != SOUND_OK) {
            viewer->flags |= kViewerDead;
            return;
        }
        const uint32_t size = Le32(request);
        // These bounds keep the payload inside the request array and the subtraction below from
        // wrapping.
        if (size < SOUND_PROFILE_HEADER_BYTES || size > SOUND_PROFILE_BUFFER_BYTES) {
            viewer->flags |= kViewerDead;  // not a request this server can hold
            return;
        }
        if (size > SOUND_PROFILE_HEADER_BYTES &&
            ReceiveWaiting(viewer->socket, request + SOUND_PROFILE_HEADER_BYTES, size - SOUND_PROFILE_HEADER_BYTES) !=
                SOUND_OK) {
            viewer->flags |= kViewerDead;
            return;
        }
        // The payload has been read by now, so skipping an unknown or short request leaves the
        // stream at the next header.
        if (request[8] != SOUND_PROFILE_PACKET_REQUEST || request[9] != 0 || size < SOUND_PROFILE_HEADER_BYTES + 6)
            continue;
        // For example, size 18 with bytes 3, 0, F4 01 00 00 after the header subscribes to CPU
        // packets every 500 ms.
        Subscribe(viewer, request[12], request[13], static_cast<int32_t>(Le32(request + 14)));
    }
}

SoundResult SoundProfileSend(uint8_t* packet) {
    SoundProfiler* p = s_profiler;
    if (!p || !packet)
        return SOUND_ERR_UNINITIALIZED;
    const uint32_t size = Le32(packet);
    // Unsigned subtraction gives the right age even when the millisecond clock wraps.
    const uint32_t stamp = Now() - p->m_startTime;
    PutLe32(packet + 4, stamp);
    CSoundCritLock lock(p->m_crit);
    for (SoundListNode* n = p->m_viewers.next; n != &p->m_viewers; n = n->next) {
        SoundProfilerViewer* viewer = ViewerOf(n);
        if (viewer->flags & kViewerDead)
            continue;
        SoundProfileSubscription* entry = nullptr;
        for (SoundProfileSubscription& e : viewer->subscriptions)
            if (e.type == packet[8] && e.subtype == packet[9])
                entry = &e;
        // With lastSent 1000 and an interval of 50, stamp 1050 is still skipped and 1051 goes out.
        if (!entry || static_cast<int32_t>(stamp - entry->lastSent) <= entry->interval)
            continue;
        if (size > viewer->capacity) {
            // Rounds up to whole blocks with room to spare: 20000 bytes give 32768.
            const uint32_t capacity = (size / SOUND_PROFILE_BUFFER_BYTES + 1) * SOUND_PROFILE_BUFFER_BYTES;
            auto* grown = static_cast<uint8_t*>(SOUND_ALLOC(capacity));
            if (!grown)
                return SOUND_ERR_MEMORY;
            // Only unsent bytes move, to the front of the new block, so both positions shift down
            // by the old sendPos.
            memcpy(grown, viewer->buffer + viewer->sendPos, viewer->writePos - viewer->sendPos);
            viewer->writePos -= viewer->sendPos;
            viewer->sendPos = 0;
            SOUND_FREE(viewer->buffer);
            viewer->buffer = grown;
            viewer->capacity = capacity;
        }
        // A flush that succeeds empties the buffer and rewinds it, after which the packet fits, as
        // size is at most the capacity.
        if (viewer->capacity - viewer->writePos < size) {
            SoundResult result = Flush(viewer);
            if (result == SOUND_ERR_NET_WOULD_BLOCK)
                return result;  // the packet is dropped, for the viewers after this one too
            if (result != SOUND_OK) {
                viewer->flags |= kViewerDead;
                continue;
            }
        }
        // Set only once the packet is sure to be queued, so a dropped one leaves the subscription
        // due.
        entry->lastSent = stamp;
        memcpy(viewer->buffer + viewer->writePos, packet, size);
        viewer->writePos += size;
    }
    return SOUND_OK;
}

SoundResult SoundProfileRelease() {
    if (!s_profiler)
        return SOUND_OK;
    if (--s_users <= 0)
        FreeProfiler();
    return SOUND_OK;
}

void SoundProfileReset() {
    if (s_profiler)
        FreeProfiler();
}
