// The alliance page of the guild window: the guilds of the own guild's alliance grouped by
// their role in it (leading guild, member guilds, invited guilds), the leading guild's emblem,
// the alliance invitations received, and the alliance actions on the selected guild: remove
// it, leave the alliance, withdraw its invitation, travel to its hall. The alliance leader of
// a guild of level 20 with a faction also finds the editor that invites a guild.
// Policies:
// - One transaction at a time: every action button stays disabled until its answer.
// - The buttons offer only what the player may do to the selected guild; the server's other
//   rules are its own (a refusal comes back as a transaction failure).
// - An entry of a role outside the three is listed nowhere (logged); names and tags from the
//   server are literal text.
// - Collapsed categories are kept in the guild context.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GUILD_ALLIANCE_CHILD_LIST = 0,
    GUILD_ALLIANCE_CHILD_TABARD = 1,
    GUILD_ALLIANCE_CHILD_INVITES = 2,  // while alliance invitations exist
    GUILD_ALLIANCE_CHILD_REMOVE = 3,
    GUILD_ALLIANCE_CHILD_LEAVE = 4,
    GUILD_ALLIANCE_CHILD_RETURN = 5,  // the travel back, made only where the guild's travel goes back
    GUILD_ALLIANCE_CHILD_WITHDRAW = 6,
    GUILD_ALLIANCE_CHILD_TRAVEL = 7,  // made only where travel is possible
    GUILD_ALLIANCE_CHILD_CONFIRM = 8,
};
enum : int32_t {
    GUILD_ALLIANCE_LIST_CHILD_VIEW = 0,  // a scroll view whose page lists the categories, item code = role
};
// A category's children share the roster categories' codes (GuildRoster.h); its entries'
// item code is the guild index.
enum : int32_t {
    GUILD_ALLIANCE_MEMBER_CHILD_SELECTION = 0,
    GUILD_ALLIANCE_MEMBER_CHILD_TABARD = 1,
    GUILD_ALLIANCE_MEMBER_CHILD_FACTION = 2,
    GUILD_ALLIANCE_MEMBER_CHILD_TITLE = 3,
    GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE = 4,
};

// Alliance roles.
inline constexpr uint32_t GUILD_ALLIANCE_ROLE_INVITED = 1;
inline constexpr uint32_t GUILD_ALLIANCE_ROLE_MEMBER = 2;
inline constexpr uint32_t GUILD_ALLIANCE_ROLE_LEADER = 3;

// Control messages of the alliance list.
enum : uint32_t {
    GUILD_ALLIANCE_LIST_MSG_ADD = 84,          // data: const GuildCliAlliance*
    GUILD_ALLIANCE_LIST_MSG_REMOVE = 85,       // data: the guild index itself
    GUILD_ALLIANCE_LIST_MSG_UPDATE = 86,       // data: const GuildCliAlliance*
    GUILD_ALLIANCE_LIST_MSG_CLEAR = 87,
    GUILD_ALLIANCE_LIST_MSG_LEADER_VIEW = 88,  // data: the flag itself
    GUILD_ALLIANCE_LIST_MSG_SELECT_FIRST = 89, // result: uintptr_t, the guild index selected (0: none)
};
// Control messages of a category.
enum : uint32_t {
    GUILD_ALLIANCE_CATEGORY_MSG_CLEAR_SELECTION = 84,
    GUILD_ALLIANCE_CATEGORY_MSG_ADD = 86,           // data: const GuildCliAlliance*
    GUILD_ALLIANCE_CATEGORY_MSG_IS_EMPTY = 87,      // result: uintptr_t
    GUILD_ALLIANCE_CATEGORY_MSG_REMOVE = 88,        // data: the guild index itself; result: uintptr_t, removed
    GUILD_ALLIANCE_CATEGORY_MSG_SELECT_FIRST = 89,  // result: uintptr_t, the guild index selected (0: none)
    GUILD_ALLIANCE_CATEGORY_MSG_UPDATE = 90,        // data: const GuildCliAlliance*; result: uintptr_t, handled
};
// Control messages of an entry: its looks (the selectable list's own) and a refill.
enum : uint32_t {
    GUILD_ALLIANCE_MEMBER_MSG_UNSELECTED = 84,
    GUILD_ALLIANCE_MEMBER_MSG_SELECTED = 85,
    GUILD_ALLIANCE_MEMBER_MSG_REFILL = 86,  // data: const GuildCliAlliance*
};
// Notifications of an entry to its list: a press asks for the selection, a double click is passed on.
inline constexpr uint32_t GUILD_ALLIANCE_MEMBER_NOTIFY_SELECT = 8;
inline constexpr uint32_t GUILD_ALLIANCE_MEMBER_NOTIFY_DOUBLE_CLICK = 9;
// Notifications of the alliance list to the page.
inline constexpr uint32_t GUILD_ALLIANCE_LIST_NOTIFY_DOUBLE_CLICK = 7;
inline constexpr uint32_t GUILD_ALLIANCE_LIST_NOTIFY_SELECTION = 8;  // data: the guild index itself (0: none)

// The page (child 3 of the guild page's tabs).
uintptr_t GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GuildAllianceListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the role itself.
uintptr_t GuildAllianceCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the entry (const GuildCliAlliance*).
uintptr_t GuildAllianceMemberProc(const FrameMsgHdr* hdr, void* data, void* result);

// The categories' sort: true when guild a comes after guild b (by name, when both are known).
bool GuildAllianceCompare(FrameId a, FrameId b);
