// Event handlers and timers of one event context. Per event id an ordered list of
// handler procedures (higher priority first, equal priorities in registration
// order); a dispatch walks the list with a marker node, so handlers may register,
// unregister or dispatch again while it runs. Timers are one-shot and fire at render
// ticks on the context clock. Both belong to their context's thread.
#pragma once

#include "Engine/Event/EvtIds.h"

#include <cstdint>

inline constexpr uint32_t EVT_HDR_REPLAYED = 1;  // replayed from a playback stream
inline constexpr uint32_t EVT_HDR_SOURCE = 2;    // produced live by this run

struct EvtMsgHdr {
    uint32_t flags;
    uint32_t id;
    uint32_t bytes;
    uint32_t* stop;    // set non-zero to end the dispatch after this handler; null for timers
    uint32_t* result;  // the two render-result values for event 2, else null
};

// A handler: the dispatch's header and the event's payload (null when it has none).
using EvtHandler = void (*)(const EvtMsgHdr* hdr, const void* data);

struct EvtDispatch;
struct EvtTimers;

// ---- Used by the context (EvtApi) ------------------------------------------------

EvtDispatch* EvtDispatchCreate();
// Frees every handler node.
void EvtDispatchDestroy(EvtDispatch* dispatch);
void EvtDispatchRegister(EvtDispatch* dispatch, uint32_t id, EvtHandler handler, int32_t priority);
void EvtDispatchUnregister(EvtDispatch* dispatch, uint32_t id, EvtHandler handler);
// Calls the handlers of id in order until one sets the stop flag.
void EvtDispatchCall(EvtDispatch* dispatch, uint32_t hdrFlags, uint32_t id, uint32_t bytes, const void* data,
                     uint32_t* result);

EvtTimers* EvtTimersCreate();
// Frees every pending timer without calling it.
void EvtTimersDestroy(EvtTimers* timers);
void EvtTimersAdd(EvtTimers* timers, uint32_t clock, float seconds, EvtHandler handler, uint32_t key);
void EvtTimersRemove(EvtTimers* timers, EvtHandler handler, uint32_t key);
// Fires every timer due at clock, earliest first; timers made by handlers that are
// already due fire in the same call.
void EvtTimersRun(EvtTimers* timers, uint32_t clock);

// ---- On the calling thread's current event context --------------------------------

// Registers handler for id with priority (higher first).
void EvtRegisterHandler(uint32_t id, EvtHandler handler, int32_t priority);
// Removes the first registration of handler for id; none is fine.
void EvtUnregisterHandler(uint32_t id, EvtHandler handler);
// Starts a one-shot timer firing after seconds, called with {key, seconds since creation}.
void EvtTimerCreate(float seconds, EvtHandler handler, uint32_t key);
// Removes the first pending timer with this handler and key; none is fine.
void EvtTimerDestroy(EvtHandler handler, uint32_t key);
