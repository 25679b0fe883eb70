/*
 * Runs one-shot timers from a heap ordered by due time on a 32-bit millisecond clock that may
 * wrap. A node allocated by EvtTimersAdd is freed once: when EvtTimersRun fires it, when
 * EvtTimersRemove finds it, or with the whole set in EvtTimersDestroy.
 */
#include "Base/Os/Assert.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Event/EvtDispatch.h"

#include <cstddef>

namespace {

struct TimerNode {
    CPriQNode due;  // first: the heap finds it at offset 0
    EvtHandler handler;
    uint32_t key;
    uint32_t created;  // context clock at creation
};

}  // namespace

struct EvtTimers {
    TPriQ<TimerNode> heap{0};
};

EvtTimers* EvtTimersCreate() {
    return new EvtTimers;
}

void EvtTimersDestroy(EvtTimers* timers) {
    if (!timers)
        return;
    // Timers still pending are dropped without calling their handlers.
    while (TimerNode* node = timers->heap.Dequeue())
        delete node;
    delete timers;
}

void EvtTimersAdd(EvtTimers* timers, uint32_t clock, float seconds, EvtHandler handler, uint32_t key) {
    ASSERT(handler);
    auto* node = new TimerNode;
    int32_t ms = MathTruncSaturate<int32_t>(static_cast<double>(seconds * 1000.0f));
    node->handler = handler;
    node->key = key;
    node->created = clock;
    // The sum may wrap: clock 0xFFFFFF00 plus 512 ms gives 0x100.
    node->due.m_priority = clock + static_cast<uint32_t>(ms);
    timers->heap.Add(node);
}

void EvtTimersRemove(EvtTimers* timers, EvtHandler handler, uint32_t key) {
    for (uint32_t i = 0; i < timers->heap.Count(); ++i) {
        TimerNode* node = timers->heap.At(i);
        if (node->handler == handler && node->key == key) {
            delete timers->heap.Remove(node);
            return;
        }
    }
}

void EvtTimersRun(EvtTimers* timers, uint32_t clock) {
    while (TimerNode* node = timers->heap.Top()) {
        // The signed difference survives the wrap: due 0x100 minus clock 0xFFFFFF00 is 512, so not
        // yet due.
        if (static_cast<int32_t>(node->due.m_priority - clock) > 0)
            break;
        // The node is unlinked and freed before the handler runs, so a handler may add or remove
        // timers.
        timers->heap.Remove(node);
        EvtHandler handler = node->handler;
        uint32_t payload[2];
        payload[0] = node->key;
        float seconds = static_cast<float>(clock - node->created) / 1000.0f;
        __builtin_memcpy(&payload[1], &seconds, 4);
        delete node;
        ASSERT(handler);
        EvtMsgHdr hdr{0, EVENT_TIMER, 8, nullptr, nullptr};
        handler(&hdr, payload);
    }
}
