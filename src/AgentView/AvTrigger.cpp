/*
 * Runs the timed triggers: AvTriggerUpdate advances the clock, then takes due records off the
 * front of a min-heap, delivers them to a view or a callback and destroys them. AvTriggerFire
 * sends one trigger down the same path early, and AvTriggerCancel drops one undelivered. The heap
 * can give up a record from its middle because each record stores its own slot number. Triggers,
 * actions and effects come from three spare pools, with a live count kept beside each. The
 * shutdown functions empty those pools, so record pointers must not be used after them.
 */
#include "AgentView/AvTrigger.h"

#include <cstddef>
#include <new>
#include <vector>

#include "AgentView/AvManager.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/SparePool.h"

namespace {

// The row number is the trigger type, so row order matters. The assertion below pins rows 5 and
// 17, which catches a row inserted or dropped ahead of them.
constexpr IAgentView::TriggerTypeInfo kTriggerTypes[IAgentView::TRIGGER_TYPE_COUNT] = {
    {0, 0, 22},     {0, 1, 19},     {0, 1, 22}, {0x40, 1, 22}, {0x100, 1, 22}, {0x200, 1, 1}, {0, 1, 21},
    {0, 1, 22},     {0, 1, 22},     {0, 0, 22}, {0x80, 0, 22}, {0, 0, 22},     {0, 0, 22},    {0, 1, 22},
    {0, 1, 1},      {0, 1, 1},      {0, 1, 22}, {0, 0, 18},    {0, 1, 22},     {0, 1, 22},    {0, 0, 22},
    {0, 1, 0},
};
static_assert(kTriggerTypes[17].eventId == 18 && kTriggerTypes[5].mask == 0x200);

// Near 100000 s a float moves in steps of about 0.008 s, so short frame times summed in one would
// be badly rounded; the double keeps them.
double s_clock = 0.0;
// Min-heap on the fire time; every record knows its index.
std::vector<IAgentView::CTrigger*> s_heap;
CSparePool s_triggerPool;
CSparePool s_actionPool;
CSparePool s_effectPool;
uint32_t s_triggerLive = 0;
uint32_t s_actionLive = 0;
uint32_t s_effectLive = 0;

// Slot and queueIndex are written together; QueueRemove trusts the index to find the record.
void Place(uint32_t index, IAgentView::CTrigger* trigger) {
    s_heap[index] = trigger;
    trigger->queueIndex = index;
}

// Equal times do not pass each other on the way up.
void SiftUp(uint32_t index) {
    IAgentView::CTrigger* trigger = s_heap[index];
    while (index) {
        // Slot 5 has parent (5 - 1) / 2 = 2, whose children are 5 and 6.
        uint32_t parent = (index - 1) / 2;
        if (!(trigger->fireTime < s_heap[parent]->fireTime))
            break;
        Place(index, s_heap[parent]);
        index = parent;
    }
    // The moving record is written once, into the slot left open by the parents shifted down.
    Place(index, trigger);
}

void SiftDown(uint32_t index) {
    IAgentView::CTrigger* trigger = s_heap[index];
    const uint32_t count = uint32_t(s_heap.size());
    for (;;) {
        uint32_t child = 2 * index + 1;
        if (child >= count)
            break;
        // The right child only when the left one is strictly later.
        if (child + 1 < count && s_heap[child]->fireTime > s_heap[child + 1]->fireTime)
            ++child;
        // Stops on equal times too, so a record sinks only below strictly earlier ones.
        if (!(s_heap[child]->fireTime < trigger->fireTime))
            break;
        Place(index, s_heap[child]);
        index = child;
    }
    Place(index, trigger);
}

void QueueInsert(IAgentView::CTrigger* trigger) {
    trigger->queue = &s_heap;
    s_heap.push_back(trigger);
    SiftUp(uint32_t(s_heap.size() - 1));
}

void QueueRemove(IAgentView::CTrigger* trigger) {
    // A null queue means already removed. Destroy relies on this, since a trigger being delivered
    // has left the heap before.
    if (!trigger->queue)
        return;
    const uint32_t index = trigger->queueIndex;
    IAgentView::CTrigger* last = s_heap.back();
    s_heap.pop_back();
    trigger->queue = nullptr;
    // The record sat in the last slot, so pop_back left no hole to fill.
    if (last == trigger)
        return;
    // The last record may come from another branch and be earlier than the hole's parent, so both
    // directions are possible. With times 1, 10, 2, 11, 12, 3, 4, removing the 11 puts the 4 under
    // the 10, and it must rise.
    Place(index, last);
    if (index && last->fireTime < s_heap[(index - 1) / 2]->fireTime)
        SiftUp(index);
    else
        SiftDown(index);
}

IAgentView::CTrigger* Create(uint32_t type, float delay, uintptr_t data, uintptr_t value, uint32_t agentId,
                 IAgentView::TriggerCallback callback) {
    ASSERTMSG(type < IAgentView::TRIGGER_TYPE_COUNT, "type < TRIGGER_TYPE_COUNT");
    void* memory = SparePoolAlloc(&s_triggerPool, sizeof(IAgentView::CTrigger), "IAgentView::CTrigger");
    IAgentView::CTrigger* trigger = new (memory) IAgentView::CTrigger{};
    trigger->actions.SetLinkOffset(offsetof(IAgentView::ActionChar, triggerLink));
    // With a zero or negative delay, a trigger made by a handler can fall due within the
    // AvTriggerUpdate already running.
    trigger->fireTime = float(s_clock) + delay;
    trigger->agentId = agentId;
    trigger->type = type;
    trigger->callback = callback;
    trigger->data = data;
    trigger->value = value;
    ++s_triggerLive;
    QueueInsert(trigger);
    return trigger;
}

// Out of the queue and its owner's list; the remaining actions are unlinked, not freed.
void Destroy(IAgentView::CTrigger* trigger) {
    QueueRemove(trigger);
    trigger->listLink.Unlink();
    trigger->actions.UnlinkAll();
    trigger->~CTrigger();
    SparePoolFree(&s_triggerPool, trigger);
    --s_triggerLive;
}

void Deliver(IAgentView::CTrigger* trigger) {
    // Makes AvTriggerCancel only unlink the record; otherwise a handler cancelling its own trigger
    // would free it before the Destroy below.
    trigger->firing = 1;
    if (trigger->agentId) {
        if (IAgentView::CView* view = ManagerFindAgent(trigger->agentId))
            view->OnAgentEvent(trigger);
    } else if (trigger->callback) {
        trigger->callback(trigger);
    }
    // The record dies here, so handlers must not keep the pointer.
    Destroy(trigger);
}

}  // namespace

const IAgentView::TriggerTypeInfo& IAgentView::TriggerTypeGet(uint32_t type) {
    ASSERTMSG(type < TRIGGER_TYPE_COUNT, "type < TRIGGER_TYPE_COUNT");
    return kTriggerTypes[type];
}

void AvTriggerInit() {
    // Fire times already queued are not shifted, so this belongs before the first trigger is
    // created.
    s_clock = 0.0;
}

void AvTriggerShutdown() {
    // Taking the back record needs no sifting, whatever its time.
    while (!s_heap.empty())
        Destroy(s_heap.back());
    // Swapping with an empty vector gives up the storage, which clear() would keep.
    std::vector<IAgentView::CTrigger*>().swap(s_heap);
    SparePoolFreeAll(&s_triggerPool);
}

double AvTriggerGetClock() {
    return s_clock;
}

IAgentView::CTrigger* AvTriggerCreateForView(uint32_t type, float delay, uintptr_t data, uintptr_t value, uint32_t agentId) {
    return Create(type, delay, data, value, agentId, nullptr);
}

IAgentView::CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t data, uintptr_t value,
                          IAgentView::TriggerCallback callback) {
    return Create(type, delay, data, value, 0, callback);
}

void AvTriggerFire(IAgentView::CTrigger* trigger) {
    // Out of the queue first, so that a handler's new triggers cannot meet it there.
    QueueRemove(trigger);
    Deliver(trigger);
}

void AvTriggerCancel(IAgentView::CTrigger* trigger) {
    if (trigger->firing) {
        QueueRemove(trigger);
        trigger->listLink.Unlink();
        return;
    }
    Destroy(trigger);
}

void AvTriggerUpdate(float elapsed) {
    s_clock += elapsed;
    // The front is read afresh each round because a handler may have added or cancelled triggers.
    while (!s_heap.empty() && double(s_heap.front()->fireTime) <= s_clock) {
        IAgentView::CTrigger* trigger = s_heap.front();
        QueueRemove(trigger);
        Deliver(trigger);
    }
}

uint32_t AvTriggerGetQueued() {
    return uint32_t(s_heap.size());
}

IAgentView::ActionChar* AvActionAlloc() {
    void* memory = SparePoolAlloc(&s_actionPool, sizeof(IAgentView::ActionChar), "IAgentView::ActionChar");
    IAgentView::ActionChar* action = new (memory) IAgentView::ActionChar{};
    // Each list must know which link of its element it threads through before anything is added;
    // sub-entries are actions themselves, joined by subLink.
    action->subEntries.SetLinkOffset(offsetof(IAgentView::ActionChar, subLink));
    action->effects.SetLinkOffset(offsetof(IAgentView::EffectChar, effectLink));
    ++s_actionLive;
    return action;
}

void AvActionFree(IAgentView::ActionChar* action) {
    action->subEntries.UnlinkAll();
    while (IAgentView::EffectChar* effect = action->effects.Head()) {
        // The effect outlives the action, so its back pointer is cleared before the action's
        // memory returns to the pool.
        effect->owner = nullptr;
        action->effects.UnlinkNode(effect);
    }
    action->~ActionChar();  // the links unlink themselves
    SparePoolFree(&s_actionPool, action);
    --s_actionLive;
}

IAgentView::EffectChar* AvEffectAlloc() {
    void* memory = SparePoolAlloc(&s_effectPool, sizeof(IAgentView::EffectChar), "IAgentView::EffectChar");
    ++s_effectLive;
    return new (memory) IAgentView::EffectChar{};
}

void AvEffectFree(IAgentView::EffectChar* effect) {
    effect->~EffectChar();
    SparePoolFree(&s_effectPool, effect);
    --s_effectLive;
}

void AvViewPoolsShutdown() {
    SparePoolFreeAll(&s_actionPool);
    SparePoolFreeAll(&s_effectPool);
    // Records still handed out are gone with their pools, so the counts restart at zero.
    s_actionLive = s_effectLive = 0;
}

uint32_t AvTriggerGetLive() {
    return s_triggerLive;
}
uint32_t AvActionGetLive() {
    return s_actionLive;
}
uint32_t AvEffectGetLive() {
    return s_effectLive;
}
