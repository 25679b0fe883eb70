// Timer queues: see AgTimer.h.
#include "Engine/Agent/AgTimer.h"

#include "Base/Os/Assert.h"

namespace {

// Keeps timer nodes in a binary min-heap and runs them as the queue's clock advances. Insert,
// Resort and Remove restore the order through SiftUp or SiftDown, and Place writes a slot together
// with its node's back index, so a node is found in the heap without a search. Advance steps the
// clock from target to target and calls OnTimer on the top node, which has to change its target or
// unlink itself for the loop to get on. Targets compare by signed difference: 0xFFFFFFF0 precedes
// 0x10 because the difference is -32.
bool Precedes(uint32_t aTarget, uint32_t aKey, uint32_t bTarget, uint32_t bKey) {
    int32_t diff = static_cast<int32_t>(aTarget - bTarget);
    return diff < 0 || (diff == 0 && aKey < bKey);
}

template <class A, class B>
bool Precedes(const A& a, const B& b) {
    return Precedes(a.targetMs, a.key, b.targetMs, b.key);
}

}  // namespace

CAgTimerNode::~CAgTimerNode() {
    if (m_queue)
        m_queue->Remove(m_heapIndex);
}

CAgTimerQueue::~CAgTimerQueue() {
    // Nodes can outlive the queue; with m_queue cleared, their destructors do not call Remove on a
    // heap that is gone.
    for (Slot& slot : m_heap) {
        slot.node->m_queue = nullptr;
        slot.node->m_heapIndex = 0;
    }
}

void CAgTimerQueue::Place(uint32_t index, const Slot& slot) {
    m_heap[index] = slot;
    slot.node->m_heapIndex = index;
}

void CAgTimerQueue::SiftUp(uint32_t index) {
    // Held by value, because Place overwrites this position while parents slide down into the gap.
    const Slot slot = m_heap[index];
    while (index) {
        uint32_t parent = (index - 1) / 2;
        if (!Precedes(slot, m_heap[parent]))
            break;
        Place(index, m_heap[parent]);
        index = parent;
    }
    Place(index, slot);
}

void CAgTimerQueue::SiftDown(uint32_t index) {
    const Slot slot = m_heap[index];
    uint32_t count = Count();
    for (;;) {
        uint32_t child = index * 2 + 1;
        if (child >= count)
            break;
        // The earlier child moves up, since it becomes the parent of its sibling; the bound covers
        // a last parent with a single child.
        if (child + 1 < count && Precedes(m_heap[child + 1], m_heap[child]))
            ++child;
        if (!Precedes(m_heap[child], slot))
            break;
        Place(index, m_heap[child]);
        index = child;
    }
    Place(index, slot);
}

void CAgTimerQueue::Insert(CAgTimerNode* node) {
    ASSERTMSG(!node->IsLinked(), "!priority->IsLinked()");
    if (m_heap.size() == m_heap.capacity())
        m_heap.reserve(m_heap.size() + 64);
    node->m_queue = this;
    m_heap.push_back({node->m_targetMs, node->m_key, node});
    SiftUp(Count() - 1);
}

void CAgTimerQueue::InsertChecked(CAgTimerNode* node) {
    int32_t ahead = static_cast<int32_t>(node->GetTargetMs() - m_time);
    ASSERTMSG(ahead >= 0, "(int)(timer->GetTargetMs() - m_time) >= 0");
    ASSERTMSG(!m_errorRepsAtTime || ahead > 0, "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)");
    Insert(node);
}

void CAgTimerQueue::Remove(uint32_t heapIndex) {
    ASSERTMSG(heapIndex < Count(), "index < m_count");
    CAgTimerNode* node = m_heap[heapIndex].node;
    const Slot last = m_heap.back();
    m_heap.pop_back();
    node->m_queue = nullptr;
    node->m_heapIndex = 0;
    // The removed slot was the last one, so there is no gap to fill and heapIndex is now out of
    // range.
    if (last.node == node)
        return;
    Place(heapIndex, last);
    // The filling slot may come from another branch, so it can precede its new parent as well as
    // follow its new children.
    if (heapIndex && Precedes(last, m_heap[(heapIndex - 1) / 2]))
        SiftUp(heapIndex);
    else
        SiftDown(heapIndex);
}

void CAgTimerQueue::Resort(CAgTimerNode* node) {
    ASSERTMSG(node->m_queue == this, "IsLinked()");
    uint32_t index = node->m_heapIndex;
    Slot& slot = m_heap[index];
    slot.targetMs = node->m_targetMs;
    slot.key = node->m_key;
    if (index && Precedes(slot, m_heap[(index - 1) / 2]))
        SiftUp(index);
    else
        SiftDown(index);
}

void CAgTimerQueue::SetTime(uint32_t t) {
    // Unsigned wrap also serves a clock set back: from 100 to 40, a target of 130 becomes 70.
    uint32_t shift = t - m_time;
    // A uniform shift keeps the order by signed difference.
    for (Slot& slot : m_heap) {
        slot.node->m_targetMs += shift;
        slot.targetMs = slot.node->m_targetMs;
    }
    m_time = t;
    // 0 is no time to the records that keep their targets (agents shift theirs to 1 too).
    for (bool moved = true; moved;) {
        moved = false;
        for (const Slot& slot : m_heap) {
            if (!slot.node->m_targetMs) {
                CAgTimerNode* node = slot.node;
                node->m_targetMs = 1;
                Resort(node);
                moved = true;
                // Resort has reordered m_heap, so the scan starts over.
                break;
            }
        }
    }
}

int32_t CAgTimerQueue::Advance(uint32_t elapsedMs) {
    ASSERTMSG(static_cast<int32_t>(elapsedMs) >= 0, "(int)elapsedMs >= 0");
    ASSERTMSG(!m_advancing, "!m_advancing");
    m_advancing = 1;
    uint32_t reps = 0;
    // The deferred update queue has no producer in the client, so it never has work.
    for (;;) {
        if (m_dispatch)
            m_dispatch();
        CAgTimerNode* top = Top();
        if (!top)
            break;
        ASSERTMSG(top->IsLinked(), "IsLinked()");
        uint32_t delay = top->m_targetMs - m_time;
        if (!delay) {
            ++reps;
            // From the 3072nd run at one instant, InsertChecked asserts on nodes due now; the
            // 4096th is fatal.
            m_errorRepsAtTime = reps > 3071;
            if (reps >= 0x1000) {
                m_advancing = 0;
                FATAL("repsAtTime < 0x1000");
            }
            top->OnTimer();
            continue;
        }
        if (static_cast<int32_t>(delay) < 0) {
            m_advancing = 0;
            FATAL("(int)delay >= 0");
        }
        if (elapsedMs < delay)
            break;
        // The clock stands at the node's own target during OnTimer. With 50 ms elapsed and targets
        // 20 and 30 ms ahead, nodes run at +20 and +30, and the last 20 ms are added after the
        // loop.
        m_time += delay;
        elapsedMs -= delay;
        reps = 0;
        top->OnTimer();
    }
    if (elapsedMs) {
        m_time += elapsedMs;
        m_errorRepsAtTime = 0;
    }
    m_advancing = 0;
    CAgTimerNode* top = Top();
    if (!top)
        return -1;
    uint32_t delay = top->m_targetMs - m_time;
    // The loop ends with less time left than the delay, so some delay remains.
    ASSERTMSG(delay, "delay");
    return static_cast<int32_t>(delay);
}

void AgTimerQueueRemove(CAgTimerQueue* queue, uint32_t heapIndex) {
    queue->Remove(heapIndex);
}
