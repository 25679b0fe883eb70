// Property contexts: module state that belongs to a context of execution (an event
// context of the event layer) rather than to the process. A context holds one slot per
// module (numbers in PropSlots.h) plus whether it is interactive. Modules register a
// create and a destroy function for their slot before any context exists; creating a
// context fills the slots in slot order (so a module may use the slots below its own),
// destroying it releases them in reverse order. Code that runs with no context current
// (start-up, worker threads) uses the process's default context. The current context
// is per thread (PropContextGet/PropContextSet; the heap module keeps it with its per-thread state); a context is used
// by one thread at a time.
#pragma once

#include "Base/Os/Assert.h"
#include "Base/Rtl/PropSlots.h"

#include <cstdint>

struct PropContext {
    void* slot[PROP_IDS];  // one module state per slot, null when absent
    uint32_t background;   // 0 for an interactive context, 1 for a background one
};

// The calling thread's current context (null: the default one) and the default context.
// Visible here, rather than kept in their modules, so that the slot fetch every module's
// state accessor makes stays inline; constant-initialised, so the thread-local is read
// directly, without an initialisation wrapper. Set only through PropContextSet.
extern constinit thread_local PropContext* g_propContextCurrent;
extern constinit PropContext g_propDefaultContext;

// The calling thread's current property context; null selects the default one.
inline PropContext* PropContextGet() {
    return g_propContextCurrent;
}
// Makes a context current on the calling thread (null or PROP_CONTEXT_NONE accepted).
void PropContextSet(PropContext* context);
// The all-ones value: no context at all.
inline PropContext* const PROP_CONTEXT_NONE = reinterpret_cast<PropContext*>(~uintptr_t{0});

using PropCreateFn = void* (*)();
using PropDestroyFn = void (*)(void* value);

// PropContextCreate flags.
inline constexpr uint32_t PROP_FLAG_INTERACTIVE = 1;
inline constexpr uint32_t PROP_FLAG_NO_CREATE = 2;  // leave every slot empty

// Registers the function that fills a slot of every new context (null unregisters).
void PropRegisterCreate(uint32_t slot, PropCreateFn create);
// Registers the function that releases a non-null slot value (null unregisters).
void PropRegisterDestroy(uint32_t slot, PropDestroyFn destroy);

// A new context, filled by the create functions unless PROP_FLAG_NO_CREATE is given.
PropContext* PropContextCreate(uint32_t flags);
// Releases every slot through the destroy functions and frees the context. It must not
// be the default context nor stay current.
void PropContextDestroy(PropContext* context);

// A slot of the current (or default) context; null while no context at all is current.
inline void* PropGet(uint32_t slot) {
    ASSERT(slot < PROP_IDS);
    PropContext* context = g_propContextCurrent ? g_propContextCurrent : &g_propDefaultContext;
    return context == PROP_CONTEXT_NONE ? nullptr : context->slot[slot];
}
// Stores into the context PropGet reads.
void PropSet(uint32_t slot, void* value);
// Whether the current (or default) context is interactive.
bool PropIsInteractive();
// True when the calling thread runs in the default context.
inline bool PropIsDefault() {
    return !PropContextGet();
}

// The process's default context.
PropContext* PropDefaultContext();

// Makes sure the registry exists and that the default context is released at exit.
void PropInit();
// Releases the default context as at exit: destroy functions run for its non-null
// slots from the last slot down and are unregistered. No other context may be current.
void PropShutdown();
