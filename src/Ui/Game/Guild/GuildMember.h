// A person in a roster category: the character name, the online status or the time since
// the member was last seen, and a menu button offering exactly the guild actions the
// player's rank allows on that person. Every action but talking is confirmed first and
// then sent as a guild transaction. Hovering shows a tip with the member's details.
// Policies:
// - The menu offers no action the player's rank may not take; the server's other rules are
//   its own (a refusal comes back as a transaction failure).
// - Names, notes and dates from the server are shown as literal text, never as mark-up.
// - An entry whose member record the client no longer holds changes nothing (logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GUILD_MEMBER_CHILD_MENU = 0,
    GUILD_MEMBER_CHILD_NAME = 1,
    GUILD_MEMBER_CHILD_STATUS = 2,  // not for invited characters
    GUILD_MEMBER_CHILD_CONFIRM = 3,
};
enum : int32_t {
    GUILD_MEMBER_TIP_CHILD_HEADING = 0,
    GUILD_MEMBER_TIP_CHILD_MEMBER_NAME = 1,
    GUILD_MEMBER_TIP_CHILD_JOINED = 2,
    GUILD_MEMBER_TIP_CHILD_SECOND_NAME = 3,
    GUILD_MEMBER_TIP_CHILD_NOTE = 4,
    GUILD_MEMBER_TIP_CHILD_STATUS = 5,
};

// Control messages of an entry.
enum : uint32_t {
    GUILD_MEMBER_MSG_GET_STATUS = 86,  // result: uint32_t, the status last shown
    GUILD_MEMBER_MSG_UPDATE = 87,      // data: const GuildCliMember*
    GUILD_MEMBER_MSG_TICK = 88,        // data: the time in ms itself
};
// Notifications of an entry to its list: a press selects it, a double click is passed on.
inline constexpr uint32_t GUILD_MEMBER_NOTIFY_SELECT = 8;
inline constexpr uint32_t GUILD_MEMBER_NOTIFY_DOUBLE_CLICK = 9;

// The menu entries, which are the guild transaction types they run, and talking.
enum : uint32_t {
    GUILD_MEMBER_ACTION_TALK = 19,
};
// The tip's refresh timer.
inline constexpr uint32_t GUILD_MEMBER_TIP_TIMER = 1;
inline constexpr float GUILD_MEMBER_TIP_SECONDS = 30;

// Create parameter: the member record.
uintptr_t GuildMemberProc(const FrameMsgHdr* hdr, void* data, void* result);
// The face of the menu button (base the drop menu's check button).
uintptr_t GuildMemberButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The tip; create parameter: the member's slot.
uintptr_t GuildMemberTipProc(const FrameMsgHdr* hdr, void* data, void* result);

// The text id of an online status (0 offline, 1-3 online states; 100298 for others).
uint32_t GuildMemberStatusText(uint32_t status);
