// The merchant page that founds a guild (service CHAR_TRANSACTION_GUILD_REGISTER): a name
// and a tag entered and paid for. A player who has a guild sees its name instead, and the
// page turns into the founding form when the player leaves the guild while it is open.
// Create parameter: the service record (word 2 the price).
// Policies:
// - One founding request at a time; done closes the page's window, a refusal shows why
//   (a taken name names the name entered).
// - A request the character client did not send leaves the form usable.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_GUILD_REGISTER_CHILD_ACCEPT = 0,
    VN_GUILD_REGISTER_CHILD_CANCEL = 1,
    VN_GUILD_REGISTER_CHILD_FORM = 2,  // a scroll view whose page is the name-and-tag panel
    VN_GUILD_REGISTER_CHILD_GUILD_TEXT = 3,
    VN_GUILD_REGISTER_CHILD_GOLD = 4,
    VN_GUILD_REGISTER_CHILD_ERROR = 5,
};
enum : uint32_t {
    VN_GUILD_REGISTER_MODE_UNINITIALIZED = 0,
    VN_GUILD_REGISTER_MODE_GUILD = 1,
    VN_GUILD_REGISTER_MODE_REGISTER = 2,
};
inline constexpr uint32_t VN_GUILD_NAME_CHARS = 32, VN_GUILD_TAG_CHARS = 5;

// The name-and-tag panel.
enum : int32_t {
    VN_GUILD_NAME_CHILD_NAME = 0,
    VN_GUILD_NAME_CHILD_TAG = 1,
    VN_GUILD_NAME_CHILD_NAME_LABEL = 2,
    VN_GUILD_NAME_CHILD_TAG_LABEL = 3,
};
enum : uint32_t {
    VN_GUILD_NAME_MSG_GET_NAME = 84,  // data: UiNameCreatorText* (at most 32 characters)
    VN_GUILD_NAME_MSG_GET_TAG = 85,   // data: UiNameCreatorText* (at most 5 characters)
    VN_GUILD_NAME_MSG_IS_VALID = 86,  // data: uint32_t*
};
inline constexpr uint32_t VN_GUILD_NAME_NOTIFY_CHANGED = 7;

uintptr_t VnGuildRegisterProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildNamePanelProc(const FrameMsgHdr* hdr, void* data, void* result);
