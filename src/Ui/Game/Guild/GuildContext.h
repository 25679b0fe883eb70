// The guild windows' state that outlives a window: the page last chosen and the collapsed
// roster and alliance categories. It lives with the game-UI context, which creates,
// resets and destroys it (GmContext.h); closing and reopening the window keeps it.
#pragma once

#include <cstdint>

inline constexpr uint32_t GUILD_PAGES = 4;

struct GuildContext {
    uint32_t selectedPage;    // 0..GUILD_PAGES-1
    uint32_t allianceCollapsed;  // bit n: the alliance category of role n is collapsed
    uint32_t memberCollapsed;    // bit n: the roster category of rank n is collapsed
};

// Makes the context with every word 0 (fatal "!s_context" when one exists).
void GuildContextCreate();
// Ends it (nothing when none exists).
void GuildContextDestroy();
// Every word back to 0.
void GuildContextReset();
// The context (fatal "s_context" when none exists).
GuildContext* GuildContextGet();
