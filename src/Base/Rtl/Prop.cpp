#include "Base/Rtl/Prop.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"

#include "Base/Os/Assert.h"

#include <cstdlib>
#include <mutex>

namespace {

struct PropRegistry {
    PropCreateFn create[PROP_IDS];
    PropDestroyFn destroy[PROP_IDS];
};

// Built on first use: modules register from their static initialisers, whose order
// across files is unknown.
PropRegistry& Registry() {
    static PropRegistry s_registry{};
    return s_registry;
}

}  // namespace

// Zero at start: interactive, every slot empty. Constant-initialised, so usable from
// any static initialiser.
constinit PropContext g_propDefaultContext{};

// What the calling thread sees: its context, the default one, or PROP_CONTEXT_NONE.
static PropContext* GetContextSafe() {
    PropContext* context = PropContextGet();
    return context ? context : &g_propDefaultContext;
}

void PropInit() {
    static std::once_flag s_exitRegistered;
    Registry();
    std::call_once(s_exitRegistered, [] { std::atexit(PropShutdown); });
}

void PropRegisterCreate(uint32_t slot, PropCreateFn create) {
    ASSERT(slot < PROP_IDS);
    PropInit();
    Registry().create[slot] = create;
}

void PropRegisterDestroy(uint32_t slot, PropDestroyFn destroy) {
    ASSERT(slot < PROP_IDS);
    PropInit();
    Registry().destroy[slot] = destroy;
}

PropContext* PropDefaultContext() {
    return &g_propDefaultContext;
}

PropContext* PropContextCreate(uint32_t flags) {
    auto* context = static_cast<PropContext*>(MEMALLOC(sizeof(PropContext), MEM_FLAG_ZERO));
    context->background = (flags & PROP_FLAG_INTERACTIVE) ? 0 : 1;

    // The create functions find their own and the lower slots through the new context.
    PropContext* previous = PropContextGet();
    PropContextSet(context);
    if (!(flags & PROP_FLAG_NO_CREATE)) {
        const PropRegistry& registry = Registry();
        for (uint32_t slot = 0; slot < PROP_IDS; ++slot) {
            if (registry.create[slot])
                context->slot[slot] = registry.create[slot]();
        }
    }
    PropContextSet(previous);
    return context;
}

void PropContextDestroy(PropContext* context) {
    // A null context would release the default context's module state.
    ASSERT(context);
    PropContext* previous = PropContextGet();
    PropContext* restored = previous == context ? nullptr : previous;
    // The default context is never destroyed: checked before any of its slots is released,
    // so that a caught failure leaves every module's state in place (released later once).
    PropContextSet(restored);
    ASSERTMSG(context != GetContextSafe(), "context != GetContextSafe()");
    PropContextSet(context);
    const PropRegistry& registry = Registry();
    for (uint32_t slot = PROP_IDS; slot-- > 0;) {
        if (registry.destroy[slot] && context->slot[slot])
            registry.destroy[slot](context->slot[slot]);
    }
    PropContextSet(restored);
    MEMFREE(context);
}

void PropSet(uint32_t slot, void* value) {
    ASSERT(slot < PROP_IDS);
    PropContext* context = GetContextSafe();
    ASSERTMSG(context != PROP_CONTEXT_NONE, "");
    context->slot[slot] = value;
}

bool PropIsInteractive() {
    PropContext* context = GetContextSafe();
    // Code running with no context at all (timers) is background work.
    if (context == PROP_CONTEXT_NONE)
        return false;
    return context->background == 0;
}

void PropShutdown() {
    PropContext* context = GetContextSafe();
    ASSERTMSG(context == &g_propDefaultContext, "context == &s_defaultContext");
    PropRegistry& registry = Registry();
    for (uint32_t slot = PROP_IDS; slot-- > 0;) {
        if (PropDestroyFn destroy = registry.destroy[slot]; destroy && g_propDefaultContext.slot[slot]) {
            destroy(g_propDefaultContext.slot[slot]);
            registry.destroy[slot] = nullptr;
        }
    }
}

// Schedule the default context's release even when no module registers.
[[maybe_unused]] static const bool s_propInit = (PropInit(), true);
