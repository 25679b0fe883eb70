// Timer queues of the agent module: one binary min-heap of timer nodes per world, ordered
// by the signed difference of the target times (so the order survives the clock's wrap)
// and then by the node's key. A node is queued only while it has a pending event, so idle
// agents cost nothing. The queue's clock moves only by Advance and SetTime; Advance runs
// the due nodes' OnTimer in order and lets the owner deliver notifications between them.
#pragma once

#include <cstdint>
#include <vector>

class CAgTimerQueue;

// The header of every timed record (agents and other modules' timers).
class CAgTimerNode {
public:
    CAgTimerNode() = default;
    CAgTimerNode(const CAgTimerNode&) = delete;
    CAgTimerNode& operator=(const CAgTimerNode&) = delete;
    // A queued node leaves its queue first.
    virtual ~CAgTimerNode();
    // Runs with the node still queued; must move the target past the clock or leave.
    virtual void OnTimer() = 0;

    bool IsLinked() const { return m_queue != nullptr; }
    uint32_t GetTargetMs() const { return m_targetMs; }

    CAgTimerQueue* m_queue = nullptr;  // the heap holding the node, null when not queued
    uint32_t m_heapIndex = 0;
    uint32_t m_targetMs = 0;
    uint32_t m_key = 0;  // tie-break of equal targets, ascending
};

class CAgTimerQueue {
public:
    CAgTimerQueue() = default;
    CAgTimerQueue(const CAgTimerQueue&) = delete;
    CAgTimerQueue& operator=(const CAgTimerQueue&) = delete;
    // Queued nodes are unlinked, not deleted.
    ~CAgTimerQueue();

    // Runs due nodes over elapsedMs; the milliseconds to the next node, or -1 when none.
    int32_t Advance(uint32_t elapsedMs);
    // Moves the clock to t and every queued target by the same amount.
    void SetTime(uint32_t t);
    uint32_t GetTime() const { return m_time; }
    // Queues a node at its target, with the checks against the past.
    void Insert(CAgTimerNode* node);
    // Insert for a node from outside the queue's owner: never in the past, and not at the
    // current instant while the repetition limit is near.
    void InsertChecked(CAgTimerNode* node);
    // Removes the node at a heap index.
    void Remove(uint32_t heapIndex);
    // Re-sorts a queued node after its target changed.
    void Resort(CAgTimerNode* node);
    // The earliest node, or null.
    CAgTimerNode* Top() const { return m_heap.empty() ? nullptr : m_heap.front().node; }
    uint32_t Count() const { return static_cast<uint32_t>(m_heap.size()); }
    // Called at the top of every advance step (the notification dispatch); may be null.
    void (*m_dispatch)() = nullptr;

private:
    // A heap entry holds its node's order beside the node, so that sifting compares
    // without reading the nodes; it is refreshed whenever the node is (re)sorted.
    struct Slot {
        uint32_t targetMs;
        uint32_t key;
        CAgTimerNode* node;
    };
    void SiftUp(uint32_t index);
    void SiftDown(uint32_t index);
    void Place(uint32_t index, const Slot& slot);

    uint32_t m_advancing = 0;
    uint32_t m_errorRepsAtTime = 0;
    std::vector<Slot> m_heap;
    uint32_t m_time = 0;
};

// Sets a node's target: a queued node is re-sorted in its own queue, an unqueued one
// joins the server-mirror world's queue.
void AgTimerSet(CAgTimerNode* node, uint32_t targetMs);
// As AgTimerSet; an unqueued node joins the predicted world's queue.
void AgTimerSetAsync(CAgTimerNode* node, uint32_t targetMs);
// Removes the node at a heap index of a queue.
void AgTimerQueueRemove(CAgTimerQueue* queue, uint32_t heapIndex);
