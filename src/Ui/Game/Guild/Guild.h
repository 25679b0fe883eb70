// The guild window, a floating dialog of the game view: the own guild's name, tag and
// statistics, the travel button to the guild hall and four pages (roster, status,
// invitations, alliance); a player without a guild sees only the invitations received.
// The window owns the guild transaction queue while it exists and hands it the answers.
// Policies:
// - Nothing is kept of the game: every page re-reads the guild client; the content is
//   rebuilt whole when the player joins or leaves a guild and when the guild data is ready.
// - The page chosen last is kept in the guild context and restored on every rebuild.
// - One travel request per page life: the button stays disabled after its click.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Children of the dialog's content, of the guild page and of the invitations page.
enum : int32_t {
    GUILD_CHILD_CONTENT = 0,
};
enum : int32_t {
    GUILD_NAV_CHILD_NAME = 0,
    GUILD_NAV_CHILD_STATUS = 1,
    GUILD_NAV_CHILD_TRAVEL = 2,
    GUILD_NAV_CHILD_PAGES = 3,
};
enum : int32_t {
    GUILD_INVITES_CHILD_CREATE_TITLE = 0,
    GUILD_INVITES_CHILD_CREATE_TEXT = 1,
    GUILD_INVITES_CHILD_MEMBER = 2,
    GUILD_INVITES_CHILD_GUEST = 3,
};
// The pages, in tab order.
enum : int32_t {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITATIONS = 2,
    GUILD_PAGE_ALLIANCE = 3,
};

// The dialog's content.
uintptr_t GuildProc(const FrameMsgHdr* hdr, void* data, void* result);
// The guild page: name line, status text, travel button and the page control.
uintptr_t GuildNavProc(const FrameMsgHdr* hdr, void* data, void* result);
// The invitations page, also the whole content for a player without a guild.
uintptr_t GuildInviteIncomingProc(const FrameMsgHdr* hdr, void* data, void* result);

// Whether the guild's travel goes back (text 512, UI_MSG_TRAVEL_RETURN) instead of to the
// hall: on a kind-4 map, unless the own guild is flagged.
bool GuildTravelReturns();
// The region of the map the player is on (or observes); region 1 has no guild travel.
uint32_t GuildMapRegion();
// The coded line that names a guild in every guild window: its name and tag as literals.
const char16_t* GuildNameLine(const char16_t* name, const char16_t* tag);
