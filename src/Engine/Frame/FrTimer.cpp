// Frame timers: one-shot, in seconds of the raw frame delta, run once per render tick.
// Only frames with pending timers are visited. The pass walks with marker entries so that
// handlers may set, kill and destroy freely. A timer set while the pass runs first counts
// in the next pass: a handler that re-arms a short timer cannot keep one pass going.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/SparePool.h"

#include <cmath>
#include <cstddef>
#include <new>

struct FrTimerNode {
    uint32_t timerId;
    float period;
    float elapsed;
    uint32_t pass;  // the pass that made it; not advanced in that pass
    TLink link;
};

namespace {

// Frames with timers are linked through their part; the part points back to its frame.
struct Pending {
    TList<CTimer> frames{offsetof(CTimer, frameLink)};
    CSparePool pool;
    uint32_t pass = 0;
    bool running = false;
};
Pending& P() {
    static Pending s_pending;
    return s_pending;
}

FrTimerNode* NewNode(uint32_t timerId, float period) {
    Pending& p = P();
    void* mem = SparePoolAlloc(&p.pool, sizeof(FrTimerNode), "FrTimer");
    return new (mem) FrTimerNode{timerId, period, 0, p.running ? p.pass : 0, {}};
}

void FreeNode(FrTimerNode* node) {
    node->~FrTimerNode();
    SparePoolFree(&P().pool, node);
}

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

// The node leaves its frame; the frame leaves the pending list with its last node.
void Remove(CTimer* part, FrTimerNode* node) {
    part->timers.UnlinkNode(node);
    FreeNode(node);
    if (!part->timers.Head())
        part->frameLink.Unlink();
}

bool IsMarker(const FrTimerNode* node) {
    return std::isinf(node->period);
}

// One frame's timers; a handler that destroys the frame unlinks the marker, which ends it.
void RunFrame(Frame* frame, float seconds) {
    CTimer* part = &frame->timer;
    FrTimerNode marker{0, INFINITY, 0, 0, {}};
    part->timers.LinkHead(&marker);
    const uint32_t pass = P().pass;
    while (marker.link.IsLinked()) {
        FrTimerNode* node = part->timers.Next(&marker);
        if (!node) {
            part->timers.UnlinkNode(&marker);
            if (!part->timers.Head())
                part->frameLink.Unlink();
            return;
        }
        part->timers.LinkNode(&marker, LIST_LINK_AFTER, node);
        if (IsMarker(node) || node->pass == pass)
            continue;
        node->elapsed += seconds;
        if (node->period > node->elapsed)
            continue;
        FrameTimerMsg msg{node->timerId, node->elapsed};
        Remove(part, node);
        FrMsgSend(frame, FRAME_MSG_TIMER, &msg, nullptr);
    }
}

}  // namespace

CTimer::CTimer() {
    timers.SetLinkOffset(offsetof(FrTimerNode, link));
}

void FrameSetTimer(FrameId frameId, uint32_t timerId, float seconds) {
    Frame* frame = Get(frameId);
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    ASSERTMSG(seconds < (float)((double)((float)(1e+300 * 1e+300))),
              "seconds < (float)((double)((float)(1e+300 * 1e+300)))");
    CTimer* part = &frame->timer;
    part->timers.LinkTail(NewNode(timerId, seconds));
    if (!part->frameLink.IsLinked()) {
        part->owner = frame;
        P().frames.LinkTail(part);
    }
}

void FrameKillTimer(FrameId frameId, uint32_t timerId) {
    CTimer* part = &Get(frameId)->timer;
    for (FrTimerNode* node = part->timers.Head(); node;) {
        FrTimerNode* next = part->timers.Next(node);
        if (!IsMarker(node) && node->timerId == timerId)
            Remove(part, node);
        node = next;
    }
}

void FrTimerRun(float seconds) {
    Pending& p = P();
    ASSERTMSG(!p.running, "!s_running");
    p.running = true;
    ++p.pass;
    if (!p.pass)
        p.pass = 1;  // 0 marks timers set outside a pass
    CTimer marker;
    p.frames.LinkHead(&marker);
    while (CTimer* part = p.frames.Next(&marker)) {
        p.frames.LinkNode(&marker, LIST_LINK_AFTER, part);
        if (part->owner)
            RunFrame(part->owner, seconds);
    }
    p.frames.UnlinkNode(&marker);
    p.running = false;
}

void FrTimerDestroy(Frame* frame) {
    CTimer* part = &frame->timer;
    while (FrTimerNode* node = part->timers.Head()) {
        if (IsMarker(node))
            part->timers.UnlinkNode(node);  // a pass is running this frame: it stops
        else
            Remove(part, node);
    }
    part->frameLink.Unlink();
}
