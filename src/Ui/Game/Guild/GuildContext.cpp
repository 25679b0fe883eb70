/*
 * Holds the one heap-allocated GuildContext; a reset clears it in place, so pointers from
 * GuildContextGet stay good until the destroy, after which it can be created again.
 */
#include "Ui/Game/Guild/GuildContext.h"

#include "Base/Os/Assert.h"

namespace {

GuildContext* s_context = nullptr;

}  // namespace

void GuildContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new GuildContext{};
}

void GuildContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void GuildContextReset() {
    if (s_context)
        *s_context = GuildContext{};
}

GuildContext* GuildContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}
