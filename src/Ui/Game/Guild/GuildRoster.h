// The roster page of the guild window: the guild's emblem and one list of everybody who
// belongs to the guild or is on the way in, grouped into collapsible categories by guild
// rank (leader, officers, members, then invited characters and guests), each with a count
// line. Officers and the leader (not while observing) also see the invited and guest
// categories with their information lines and invitation editors.
// Policies:
// - The roster follows the guild client's member messages; a message naming a member the
//   client does not hold, a rank outside the table or a count that would go below zero is
//   logged and ignored.
// - Collapsed categories are kept in the guild context.
// - Within a category: online members first, by character name; then the offline ones,
//   those with a known offline time first, the shortest first (by display unit, then count).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Mission/Guild/GuCliApi.h"

enum : int32_t {
    GUILD_ROSTER_CHILD_MEMBERS = 0,
    GUILD_ROSTER_CHILD_TABARD = 1,
};
enum : int32_t {
    GUILD_MEMBER_LIST_CHILD_VIEW = 0,  // a scroll view whose page lists the categories by rank
};
enum : int32_t {
    GUILD_CATEGORY_CHILD_HEADER = 0,
    GUILD_CATEGORY_CHILD_EDITOR = 1,
    GUILD_CATEGORY_CHILD_ENTRIES = 2,  // the entries, item code = the member's slot
    GUILD_CATEGORY_CHILD_INFO = 3,
};

// Control messages of the member list.
enum : uint32_t {
    GUILD_MEMBER_LIST_MSG_ADD = 84,           // data: const GuildCliMember*
    GUILD_MEMBER_LIST_MSG_BATCH_ADD = 85,     // data: const GuildCliMember*
    GUILD_MEMBER_LIST_MSG_END_BATCH = 86,
    GUILD_MEMBER_LIST_MSG_REMOVE = 87,        // data: the slot itself
    GUILD_MEMBER_LIST_MSG_UPDATE = 88,        // data: const GuildCliMember*
    GUILD_MEMBER_LIST_MSG_CLEAR = 89,
    GUILD_MEMBER_LIST_MSG_OFFICER_VIEW = 90,  // data: the flag itself
    GUILD_MEMBER_LIST_MSG_SELECT_FIRST = 91,  // result: uintptr_t, the slot selected (0: none)
    GUILD_MEMBER_LIST_MSG_TICK = 92,
};
// Control messages of a category.
enum : uint32_t {
    GUILD_CATEGORY_MSG_CLEAR_SELECTION = 84,
    GUILD_CATEGORY_MSG_IS_EMPTY = 86,    // result: uintptr_t
    GUILD_CATEGORY_MSG_ADD = 87,         // data: const GuildCliMember*
    GUILD_CATEGORY_MSG_BATCH_ADD = 88,   // data: const GuildCliMember*
    GUILD_CATEGORY_MSG_COUNT_LINE = 89,
    GUILD_CATEGORY_MSG_REMOVE = 90,      // data: the slot itself; result: uintptr_t, removed
    GUILD_CATEGORY_MSG_UPDATE = 91,      // data: const GuildCliMember*; result: uintptr_t, handled
    GUILD_CATEGORY_MSG_SELECT_FIRST = 92,  // result: uintptr_t, the slot selected (0: none)
    GUILD_CATEGORY_MSG_TICK = 93,        // data: the time in ms itself
};
// Notifications of a category to the member list and of the member list to the roster.
inline constexpr uint32_t GUILD_CATEGORY_NOTIFY_CLEAR = 8;
inline constexpr uint32_t GUILD_CATEGORY_NOTIFY_DOUBLE_CLICK = 9;
inline constexpr uint32_t GUILD_CATEGORY_NOTIFY_SELECTED = 10;  // data: the slot itself
inline constexpr uint32_t GUILD_MEMBER_LIST_NOTIFY_DOUBLE_CLICK = 7;
inline constexpr uint32_t GUILD_MEMBER_LIST_NOTIFY_SELECTION = 8;  // data: the slot itself (0: none)

// The roster's timer and its period: the offline times are refreshed once a minute.
inline constexpr uint32_t GUILD_ROSTER_TIMER = 1;
inline constexpr float GUILD_ROSTER_TICK_SECONDS = 60;

uintptr_t GuildRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GuildMemberListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the rank itself.
uintptr_t GuildMemberCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);

// True when member a sorts after member b at the time nowMs (the receipt times' clock).
bool GuildMemberAfter(const GuildCliMember& a, const GuildCliMember& b, uint32_t nowMs);
// The entry lists' sort handler: GuildMemberAfter of the entries' members.
bool GuildMemberCompare(FrameId a, FrameId b);
// The seconds a member has been offline at nowMs (0 when the server gave no time).
uint32_t GuildMemberOfflineSeconds(const GuildCliMember& member, uint32_t nowMs);
