// Timed triggers on the agent-view clock, and the pools of the character view's queued
// actions and attached effects. A trigger is a pooled record with a fire time in one
// min-heap; when it falls due it goes to the view of its agent (OnAgentEvent) or to its
// callback, and is then destroyed. The clock is a double of seconds advanced by every
// frame's elapsed time; a fire time is the clock as a float plus the delay.
// Policies: interactive thread only. Handlers may create and cancel triggers while one is
// being delivered; cancelling the trigger under delivery only unlinks it, its delivery
// frees it. A trigger whose view has gone is dropped silently. Steady use allocates
// nothing: records come back to their pools.
#pragma once

#include <cstdint>

#include "Base/Rtl/List.h"

namespace IAgentView {

struct ActionChar;
struct CTrigger;
using TriggerCallback = void (*)(CTrigger* trigger);

struct CTrigger {
    void* queue;             // the queue holding it, null when not queued
    uint32_t queueIndex;     // heap index while queued
    float fireTime;          // seconds on the agent-view clock
    TLink listLink;          // membership in its owner's trigger list
    uint32_t agentId;        // view to deliver to; 0: the callback
    uint32_t firing;         // 1 while being delivered
    uint32_t type;           // row of the trigger type table
    TriggerCallback callback;
    uintptr_t data;
    uintptr_t value;
    TList<ActionChar> actions;
};

struct EffectChar;

// A queued action of a character view; its arguments mean what its code says.
struct ActionChar {
    uint32_t code;
    uint32_t agentId;
    float createTime;
    TLink queueLink;     // its character's queue or sideline queue
    TLink sidelineLink;
    TLink triggerLink;   // the actions parked behind one trigger
    TList<ActionChar> subEntries;
    TLink subLink;
    TLink sequenceLink;  // the global sequence of every character's actions
    TList<EffectChar> effects;  // the effects bound to it
    uintptr_t args[6];
    float seconds;                          // flight or duration, by code
    void (*callback)(void* argument);       // code 16: run in sequence
    void* argument;
};

// A consequence (damage, stat or status change, floating text) of a character's action,
// applied to the view's presented state when it is its turn.
struct EffectChar {
    TLink viewLink;    // the character's effect list
    TLink effectLink;  // the owning action's effects
    ActionChar* owner; // null: not bound
    uint32_t agentId;
    uint32_t code;
    uint32_t flags;    // 0x10000, 0x20000: marks the damage presentation leaves
    uint32_t words[5];
    float values[3];
    uint8_t bytes[2];
};

// One row of the trigger type table.
struct TriggerTypeInfo {
    uint32_t mask;        // merged into the character view's flags at creation
    uint32_t fireOnFlush; // bit 0: fired instead of dropped when its owner flushes
    uint32_t eventId;     // the animation event that times it in a sequence (0: none)
};
inline constexpr uint32_t TRIGGER_TYPE_COUNT = 22;
inline constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
inline constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_START = 12;
inline constexpr uint32_t TRIGGER_TYPE_SEQUENCE_CHANGE = 17;
const TriggerTypeInfo& TriggerTypeGet(uint32_t type);

}  // namespace IAgentView

// Sets the clock to 0.
void AvTriggerInit();
// Destroys every queued trigger, empties the trigger pool and frees the queue.
void AvTriggerShutdown();
// The agent-view clock in seconds.
double AvTriggerGetClock();
// A trigger for the agent's view, due after delay seconds.
IAgentView::CTrigger* AvTriggerCreateForView(uint32_t type, float delay, uintptr_t data, uintptr_t value,
                                             uint32_t agentId);
// A trigger for the callback (may be null), due after delay seconds.
IAgentView::CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t data, uintptr_t value,
                                      IAgentView::TriggerCallback callback);
// Delivers at once, whatever its time, then destroys it.
void AvTriggerFire(IAgentView::CTrigger* trigger);
// Out of the queue and its owner's list; destroyed unless under delivery.
void AvTriggerCancel(IAgentView::CTrigger* trigger);
// Advances the clock and delivers every due trigger.
void AvTriggerUpdate(float elapsed);
// Triggers waiting in the queue.
uint32_t AvTriggerGetQueued();

// Records with every link and the sub-list empty, and their return (unlinked from every list).
IAgentView::ActionChar* AvActionAlloc();
void AvActionFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* AvEffectAlloc();
void AvEffectFree(IAgentView::EffectChar* effect);
// Empties the action and effect pools.
void AvViewPoolsShutdown();
// Records of each kind handed out and not returned (triggers include queued ones).
uint32_t AvTriggerGetLive();
uint32_t AvActionGetLive();
uint32_t AvEffectGetLive();
