// The invitation editor of the guild windows: a name typed and sent as an invitation of a
// guild into the alliance, of a guest, or of a new member. Invitations that cost gold are
// checked against the gold carried at each click (not while typing) and confirmed first.
// Policies:
// - Short gold shows what is missing and sends nothing.
// - The editor keeps nothing between invitations: a sent name is cleared.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GUILD_INVITE_EDIT_CHILD_BUTTON = 0,
    GUILD_INVITE_EDIT_CHILD_EDIT = 1,
    GUILD_INVITE_EDIT_CHILD_GOLD = 2,     // only for invitations that cost gold
    GUILD_INVITE_EDIT_CHILD_NO_GOLD = 3,  // the shortage dialog while open
    GUILD_INVITE_EDIT_CHILD_CONFIRM = 4,  // the confirmation while open
};
// Invite types.
inline constexpr uint32_t GUILD_INVITE_TYPE_GUILD = 0;
inline constexpr uint32_t GUILD_INVITE_TYPE_GUEST = 1;
inline constexpr uint32_t GUILD_INVITE_TYPE_MEMBER = 2;
inline constexpr uint32_t GUILD_INVITE_TYPES = 3;

// Create parameter: the invite type itself (fatal outside the table).
uintptr_t GuildInviteEditProc(const FrameMsgHdr* hdr, void* data, void* result);
// The face of the invite button: a game button measured 16 wider than its label.
uintptr_t GuildInviteButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
