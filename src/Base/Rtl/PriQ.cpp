/*
 * Keeps an array-backed heap in which the children of index i sit at 2i+1 and 2i+2 and no node is
 * due later than its children. Adding and removing open a gap, shift nodes through it and store
 * the moving node last. Each shifted node goes through PriQSetIndex, so its record keeps matching
 * its slot, which removal by index relies on.
 */
#include "Base/Rtl/PriQ.h"

#include "Base/Os/Assert.h"

static CPriQNode* RecOf(const CPriQRaw* queue, const void* node) {
    return reinterpret_cast<CPriQNode*>(reinterpret_cast<uintptr_t>(node) + queue->m_priorityOffset);
}

// a is due strictly before b, across the clock's wrap.
static bool Earlier(const CPriQNode* a, const CPriQNode* b) {
    // Due times 0xFFFFFFF0 and 0x10 differ by -32, so the first is earlier; this holds only while
    // priorities lie less than 2^31 apart.
    return static_cast<int32_t>(a->m_priority - b->m_priority) < 0;
}

CPriQNode::~CPriQNode() {
    if (m_queue)
        PriQRemove32(m_queue, m_index);
}

CPriQRaw::~CPriQRaw() {
    PriQClear(this);
}

void PriQSetIndex(CPriQRaw* queue, uint32_t index, void* node) {
    queue->m_heap[index] = node;
    CPriQNode* rec = RecOf(queue, node);
    rec->m_queue = queue;
    rec->m_index = index;
}

void PriQUnlinkIndex(CPriQRaw* queue, uint32_t index) {
    CPriQNode* rec = RecOf(queue, queue->m_heap[index]);
    rec->m_queue = nullptr;
    rec->m_index = 0;
}

// Moves node up from index while it is strictly earlier than its parent;
// returns where it stopped (without storing it there).
static uint32_t SiftUp(CPriQRaw* queue, uint32_t index, const CPriQNode* rec) {
    while (index) {
        uint32_t parent = (index - 1) / 2;
        void* parentNode = queue->m_heap[parent];
        if (!Earlier(rec, RecOf(queue, parentNode)))
            break;
        PriQSetIndex(queue, index, parentNode);
        index = parent;
    }
    return index;
}

void PriQAdd(CPriQRaw* queue, void* node) {
    ASSERTMSG(queue->m_priorityOffset != LINK_OFFSET_UNINIT, "m_priorityOffset != LINK_OFFSET_UNINIT");
    CPriQNode* priority = RecOf(queue, node);
    ASSERT(!priority->IsLinked());
    uint32_t index = queue->m_heap.Count();
    queue->m_heap.Append(node);
    // The appended slot only makes room: SiftUp may fill it with a parent, and node is stored
    // where the search stops.
    PriQSetIndex(queue, SiftUp(queue, index, priority), node);
}

void* PriQRemove32(CPriQRaw* queue, uint32_t index) {
    void* node = queue->m_heap[index];
    PriQUnlinkIndex(queue, index);
    uint32_t count = queue->m_heap.Count() - 1;
    void* last = queue->m_heap[count];
    queue->m_heap.Grow(0, count);
    if (index == count)
        return node;

    const CPriQNode* rec = RecOf(queue, last);
    // last may come from another branch and be due before the gap's parent, so upwards is tried
    // first; if it rises, everything below is already in order.
    uint32_t at = SiftUp(queue, index, rec);
    if (at == index) {
        for (;;) {
            uint32_t child = 2 * at + 1;
            if (child >= count)
                break;
            if (child + 1 < count &&
                Earlier(RecOf(queue, queue->m_heap[child + 1]), RecOf(queue, queue->m_heap[child])))
                ++child;
            void* childNode = queue->m_heap[child];
            if (Earlier(rec, RecOf(queue, childNode)))
                break;
            PriQSetIndex(queue, at, childNode);
            at = child;
        }
    }
    PriQSetIndex(queue, at, last);
    return node;
}

void PriQUpdate(CPriQNode* priority, uint32_t newPriority) {
    if (priority->m_priority == newPriority)
        return;
    CPriQRaw* queue = priority->m_queue;
    if (!queue) {
        priority->m_priority = newPriority;
        return;
    }
    // Removal unlinks the record, as PriQAdd asserts; the node re-enters from the end, behind
    // equal priorities on its path.
    void* node = PriQRemove32(queue, priority->m_index);
    priority->m_priority = newPriority;
    PriQAdd(queue, node);
}

void PriQClear(CPriQRaw* queue) {
    for (uint32_t i = queue->m_heap.Count(); i--;)
        PriQUnlinkIndex(queue, i);
    queue->m_heap.Release();
}
