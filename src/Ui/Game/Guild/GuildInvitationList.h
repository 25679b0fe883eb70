// An invitation list of the guild windows: the invitations received of one kind (alliance,
// guest or membership), with the buttons that answer the selected one. Accepting and
// declining are guild transactions; accepting a guest invitation is a journey to the
// inviting guild's hall instead.
// Policies:
// - At most one accept is pending per list, any number of declines; each row carries the id
//   of the transaction pending on it, and a failed answer clears it so that the player can
//   try again.
// - Alliance invitations are answered only by a guild leader; guest invitations cannot be
//   declined, and are not accepted where no travel is possible.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GUILD_INVITATION_LIST_CHILD_HEADER = 0,
    GUILD_INVITATION_LIST_CHILD_LIST = 1,  // a scroll view whose page lists the rows, item code = slot
    GUILD_INVITATION_LIST_CHILD_ACCEPT = 2,
    GUILD_INVITATION_LIST_CHILD_DECLINE = 3,
};
// Invitation kinds.
inline constexpr uint32_t GUILD_INVITE_KIND_ALLIANCE = 0;
inline constexpr uint32_t GUILD_INVITE_KIND_GUEST = 1;
inline constexpr uint32_t GUILD_INVITE_KIND_MEMBER = 2;

// Create parameter: the kind itself.
uintptr_t GuildInvitationListProc(const FrameMsgHdr* hdr, void* data, void* result);
