// The merchant page where a guild member gives 5000 of the character's faction points to the
// guild's alliance (service CHAR_TRANSACTION_GUILD_ADJUST_FACTION). A status text says why
// it cannot be done yet; when it can, the player confirms by typing the character's name.
// Create parameter: the service record (CharUiServiceWords: word[0] the faction, 0 or 1).
// Policies:
// - One contribution outstanding at a time; a request the character client did not send
//   leaves the page usable.
// - Names shown in the status and prompt are literal text, never mark-up.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_GUILD_FACTION_CHILD_STATUS = 0,
    VN_GUILD_FACTION_CHILD_HEADER = 1,
    VN_GUILD_FACTION_CHILD_ACCEPT = 2,
    VN_GUILD_FACTION_CHILD_CANCEL = 3,
    VN_GUILD_FACTION_CHILD_CONFIRM = 4,
    VN_GUILD_FACTION_CHILD_ERROR = 5,
};
inline constexpr uint32_t VN_GUILD_FACTION_COST = 5000;
inline constexpr uint32_t VN_GUILD_FACTION_NAME_CHARS = 20;

// The confirmation panel (create parameter: the faction).
enum : int32_t {
    VN_FACTION_CONFIRM_CHILD_HEADING = 0,
    VN_FACTION_CONFIRM_CHILD_PROMPT = 1,
    VN_FACTION_CONFIRM_CHILD_EDIT = 2,
};
enum : uint32_t {
    VN_FACTION_CONFIRM_MSG_CAN_EXECUTE = 84,  // result: uintptr_t, the typed name matches
    VN_FACTION_CONFIRM_MSG_SET_NAME = 85,     // data: the player's name
};
enum : uint32_t {
    VN_FACTION_CONFIRM_NOTIFY_MATCH = 7,   // data: the new match flag
    VN_FACTION_CONFIRM_NOTIFY_ENTER = 8,   // Enter on a match
    VN_FACTION_CONFIRM_NOTIFY_GET_NAME = 9,  // result: const char16_t**, the player's name
};

uintptr_t VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildFactionConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
