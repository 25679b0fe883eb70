// Item timers: an ordered list of pending entries {due time, key, value} riding on the
// agent world's timer heap as one node, due at its first entry. The assignment timer
// derives from it: an item the server reserves for a while is released by the client
// itself when the time runs out.
#pragma once

#include <cstdint>
#include <list>

#include "Engine/Agent/AgTimer.h"

namespace ItemClient {
struct CItem;
}

class CItemTimer : public CAgTimerNode {
public:
    ~CItemTimer() override;
    // Runs the first due entry.
    void OnTimer() override;

    // With delay 0 the entry fires at once and nothing is kept; otherwise it goes before
    // the first entry due no earlier (the newest first among equals).
    void ItemTimerAdd(uint32_t key, uint32_t delay, uint32_t value);
    // Removes the first entry of the key, before it is due.
    void ItemTimerRemove(uint32_t key);
    // Removes every entry (each as removed before due).
    void ItemTimerClear();
    bool IsEmpty() const { return m_entries.empty(); }

protected:
    virtual void OnFire(uint32_t key, uint32_t value) = 0;
    virtual void OnRemove(uint32_t, uint32_t) {}

private:
    struct Entry {
        uint32_t due;
        uint32_t key;
        uint32_t value;
    };
    // Queues the node at the first entry's time, or takes it out when there is none.
    void Reschedule();
    std::list<Entry> m_entries;
};

// Assignments of items that lie in the world (one timer per assigned item).
// Starts (or adds to) the item's timer for a duration in milliseconds with the value.
void ItemCliAssignStart(ItemClient::CItem* item, uint32_t durationMs, uint32_t value);
// Ends a running assignment: the timer goes without firing and the view returns to normal.
void ItemCliAssignEnd(ItemClient::CItem* item);
// The value of the item's running assignment, 0 when none.
uint32_t ItemCliAssignValue(uint32_t itemId);
