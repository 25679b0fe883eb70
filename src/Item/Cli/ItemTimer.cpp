/*
 * Keeps delayed entries in a list sorted by due time, so one node in the agent timer queue serves
 * them all. When the front entry comes due it is popped, the node is requeued for the next one,
 * and the virtual hook runs last. The assignment timer builds on this with one heap object per
 * item id, registered in the context's map from construction to destruction. Clearing a timer
 * deletes it, so no caller may touch it after a call that can fire or clear.
 */
#include "Item/Cli/ItemTimer.h"

#include "Base/Os/Assert.h"
#include "Engine/Agent/AgApi.h"
#include "Item/Cli/ItCliContext.h"

// ---- Item timers -------------------------------------------------------------------

CItemTimer::~CItemTimer() {
    ASSERTMSG(m_entries.empty(), "!m_list.Head()");
}

void CItemTimer::Reschedule() {
    if (!m_entries.empty())
        AgTimerSet(this, m_entries.front().due);
    else if (IsLinked())
        AgTimerQueueRemove(m_queue, m_heapIndex);
}

void CItemTimer::ItemTimerAdd(uint32_t key, uint32_t delay, uint32_t value) {
    if (!delay) {
        OnFire(key, value);
        return;
    }
    // The agent timers hold at most half the clock's range ahead; a longer delay from the
    // server waits that long.
    if (delay > 0x7FFFFFFFu)
        delay = 0x7FFFFFFFu;
    // The sum may wrap past zero, so due times are compared by signed difference. With the clock
    // at 0xFFFFFFF0 and a delay of 0x20, due is 0x10; an entry due at 0xFFFFFFF8 differs by -24
    // and rightly stays ahead.
    const uint32_t due = AgentGetTime() + delay;
    auto at = m_entries.begin();
    while (at != m_entries.end() && static_cast<int32_t>(at->due - due) < 0)
        ++at;
    // Must be taken before the insert, after which the iterator is no longer the list's beginning.
    const bool first = at == m_entries.begin();
    m_entries.insert(at, {due, key, value});
    if (first)
        AgTimerSet(this, due);
}

void CItemTimer::ItemTimerRemove(uint32_t key) {
    auto at = m_entries.begin();
    while (at != m_entries.end() && at->key != key)
        ++at;
    if (at == m_entries.end())
        return;
    // Copied because the erase destroys the entry while the hook still needs its key and value.
    const Entry entry = *at;
    const bool first = at == m_entries.begin();
    m_entries.erase(at);
    if (first)
        Reschedule();
    OnRemove(entry.key, entry.value);
}

void CItemTimer::ItemTimerClear() {
    while (!m_entries.empty()) {
        const Entry entry = m_entries.front();
        m_entries.pop_front();
        OnRemove(entry.key, entry.value);
    }
    delete this;
}

void CItemTimer::OnTimer() {
    ASSERTMSG(!m_entries.empty(), "entry");
    const Entry entry = m_entries.front();
    m_entries.pop_front();
    // Requeue before the hook: OnFire may delete this object.
    Reschedule();
    OnFire(entry.key, entry.value);
}

// ---- Assignments ---------------------------------------------------------------------

class CItemAssignTimer final : public CItemTimer {
public:
    CItemAssignTimer(ItCliContext* context, uint32_t itemId) : m_context(context), m_itemId(itemId) {
        m_context->assigns[itemId] = this;
    }
    ~CItemAssignTimer() override {
        auto it = m_context->assigns.find(m_itemId);
        // Erases the map entry only while it still points at this timer.
        if (it != m_context->assigns.end() && it->second == this)
            m_context->assigns.erase(it);
    }
    uint32_t m_value = 0;

protected:
    void OnFire(uint32_t key, uint32_t) override {
        ItemClient::CItem* item = ItCliItemFind(m_itemId);
        ASSERTMSG(item && (item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED),
                  "item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED");
        if (item->agent && ItCliGetOps()->viewSetState)
            ItCliGetOps()->viewSetState(item->agent, 0);
        item->internalFlags &= static_cast<uint8_t>(~ITEM_FLAG_INTERNAL_ASSIGNED);
        ItemTimerRemove(key);
        // Drops what is still pending without firing it, then deletes this timer; nothing may
        // follow.
        ItemTimerClear();
    }

private:
    ItCliContext* m_context;
    uint32_t m_itemId;
};

void ItemCliAssignStart(ItemClient::CItem* item, uint32_t durationMs, uint32_t value) {
    ItCliContext* context = ItCliContextGet();
    auto it = context->assigns.find(item->id);
    CItemAssignTimer* timer = it != context->assigns.end() ? it->second : new CItemAssignTimer(context, item->id);
    // Set before the add, since a zero duration deletes the timer inside that call.
    timer->m_value = value;
    // A timer that fires at once is gone when this returns.
    timer->ItemTimerAdd(0, durationMs, 0);
}

void ItemCliAssignEnd(ItemClient::CItem* item) {
    if (!(item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED))
        return;
    ItCliContext* context = ItCliContextGet();
    auto it = context->assigns.find(item->id);
    if (it != context->assigns.end())
        it->second->ItemTimerClear();
    if (item->agent && ItCliGetOps()->viewSetState)
        ItCliGetOps()->viewSetState(item->agent, 0);
    item->internalFlags &= static_cast<uint8_t>(~ITEM_FLAG_INTERNAL_ASSIGNED);
}

uint32_t ItemCliAssignValue(uint32_t itemId) {
    ItCliContext* context = ItCliContextGet();
    auto it = context->assigns.find(itemId);
    return it != context->assigns.end() ? it->second->m_value : 0;
}

void ItCliAssignDestroyAll(ItCliContext* context) {
    // Ends because each clear deletes a timer whose destructor erases its own map entry; begin()
    // is therefore fetched anew each round.
    while (!context->assigns.empty())
        context->assigns.begin()->second->ItemTimerClear();
}
