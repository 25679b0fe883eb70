// An invitation received, as a row of an invitation list: the inviting guild, who invited
// and when, and for a guest invitation the time left before it lapses, recounted every
// half minute on the guild client's clock.
// Policies:
// - Names come from the server and are shown as literal text, never as mark-up.
// - The row reads its invitation by slot; once the guild client no longer holds it, the
//   row keeps what it showed (its list removes it at the client's notice).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GUILD_INVITATION_CHILD_GUILD = 0,
    GUILD_INVITATION_CHILD_INVITER = 1,
    GUILD_INVITATION_CHILD_TIME = 2,  // guest invitations only
    GUILD_INVITATION_CHILD_SELECT = 3,
};
// Control messages: the looks of an unselected and a selected row (the selectable list's own).
enum : uint32_t {
    GUILD_INVITATION_MSG_UNSELECTED = 84,
    GUILD_INVITATION_MSG_SELECTED = 85,
};
// Notifications to the list: a press asks for the selection, a double click accepts.
inline constexpr uint32_t GUILD_INVITATION_NOTIFY_SELECT = 8;
inline constexpr uint32_t GUILD_INVITATION_NOTIFY_DOUBLE_CLICK = 9;
// The time-left timer and its period.
inline constexpr uint32_t GUILD_INVITATION_TIMER = 1;
inline constexpr float GUILD_INVITATION_TICK_SECONDS = 30;
// How long a guest invitation lasts.
inline constexpr uint32_t GUILD_GUEST_INVITE_MINUTES = 480;

// Create parameter: the invitation (const GuildCliInvite*).
uintptr_t GuildInvitationProc(const FrameMsgHdr* hdr, void* data, void* result);

// The time a guest invitation has left at nowMs: whole hours (a started hour counts) from an
// hour on, else minutes; elapsed is its age when it arrived at receiptMs.
struct GuildInviteTimeLeft {
    uint32_t hours;    // 0 below an hour
    uint32_t minutes;  // the minutes left when hours is 0
};
GuildInviteTimeLeft GuildInviteGetTimeLeft(uint32_t minutesElapsed, uint32_t receiptMs, uint32_t nowMs);
// Its coded text: "hours" or "minutes" left.
const char16_t* GuildInviteTimeLeftText(const GuildInviteTimeLeft& left);
