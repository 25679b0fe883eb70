// Priority queues: a binary min-heap of node addresses. Each node carries a
// CPriQNode at the queue's priority offset that knows its queue and heap index,
// so a node can be re-prioritised or removed in logarithmic time. Priorities
// are due times on the 32-bit millisecond clock and compare by the sign of
// their difference, so the order survives the clock's wrap. Equal priorities
// never pass each other on the way up. Queues do not lock: their owners do.
#pragma once

#include <cstdint>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

class CPriQRaw;

// The priority record inside a node. The node may derive from it or hold it;
// the queue is told the byte offset either way.
class CPriQNode {
public:
    CPriQNode() = default;
    // A node that dies while queued leaves its queue first.
    virtual ~CPriQNode();
    CPriQNode(const CPriQNode&) = delete;
    CPriQNode& operator=(const CPriQNode&) = delete;

    bool IsLinked() const { return m_queue != nullptr; }

    CPriQRaw* m_queue = nullptr;  // null when not queued
    uint32_t m_index = 0;         // heap index while queued
    uint32_t m_priority = 0;      // due time in ms
};

// The untyped queue every TPriQ is.
class CPriQRaw {
public:
    CPriQRaw() = default;
    explicit CPriQRaw(uint32_t priorityOffset) : m_priorityOffset(priorityOffset) {}
    ~CPriQRaw();
    CPriQRaw(const CPriQRaw&) = delete;
    CPriQRaw& operator=(const CPriQRaw&) = delete;

    uint32_t m_priorityOffset = LINK_OFFSET_UNINIT;
    TArray<void*> m_heap;
};

// Queues a node that is in no queue.
void PriQAdd(CPriQRaw* queue, void* node);
// Takes the node at heap index out of the queue and returns it.
void* PriQRemove32(CPriQRaw* queue, uint32_t index);
// Gives a node a new priority, moving it in its queue if it is in one.
void PriQUpdate(CPriQNode* priority, uint32_t newPriority);
// Takes every node out (last first) and frees the heap.
void PriQClear(CPriQRaw* queue);
// Stores node at index and tells it where it is.
void PriQSetIndex(CPriQRaw* queue, uint32_t index, void* node);
// Tells the node at index that it is no longer queued.
void PriQUnlinkIndex(CPriQRaw* queue, uint32_t index);

template <class T>
class TPriQ : public CPriQRaw {
public:
    TPriQ() = default;
    explicit TPriQ(uint32_t priorityOffset) : CPriQRaw(priorityOffset) {}

    CPriQNode* Rec(const T* node) const {
        return reinterpret_cast<CPriQNode*>(reinterpret_cast<uintptr_t>(node) + m_priorityOffset);
    }
    uint32_t Count() const { return m_heap.Count(); }
    // The earliest node, or null when empty.
    T* Top() const { return m_heap.Count() ? static_cast<T*>(m_heap.Ptr()[0]) : nullptr; }
    // The node at heap index i (0 is the top).
    T* At(uint32_t index) const { return static_cast<T*>(m_heap[index]); }

    void Add(T* node) { PriQAdd(this, node); }
    // Takes a node out of this queue. A node that is not in it would otherwise name heap
    // index 0 and take some other node's place silently.
    T* Remove(T* node) {
        CPriQNode* priority = Rec(node);
        ASSERT(priority->m_queue == this);
        return static_cast<T*>(PriQRemove32(this, priority->m_index));
    }
    T* Dequeue() { return Count() ? static_cast<T*>(PriQRemove32(this, 0)) : nullptr; }
    void Update(T* node, uint32_t priority) { PriQUpdate(Rec(node), priority); }
    void Clear() { PriQClear(this); }
};
