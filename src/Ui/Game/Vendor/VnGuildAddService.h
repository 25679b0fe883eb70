// The merchant page that sells guild services (service CHAR_TRANSACTION_GUILD_ADD_SERVICE):
// a list of the services the merchant offers, owned ones marked, one bought at a time.
// Create parameter: the service record (CharUiServiceWords: word[0] the offered services'
// bits, word[1] the owned ones).
// Policies:
// - One purchase outstanding at a time; the accept button says why it is disabled (the
//   service is owned, or the gold missing).
// - Offered bits of services the game does not have (15 and up) are logged and skipped.
// - A request the character client did not send leaves nothing pending.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_GUILD_SERVICE_CHILD_TEXT = 0,
    VN_GUILD_SERVICE_CHILD_ACCEPT = 1,
    VN_GUILD_SERVICE_CHILD_CANCEL = 2,
    VN_GUILD_SERVICE_CHILD_VIEW = 3,
    VN_GUILD_SERVICE_CHILD_DETAIL = 4,
    VN_GUILD_SERVICE_CHILD_ERROR = 5,
};
// The row of one service (list entry, or the detail view with VN_GUILD_ROW_STYLE_DETAIL).
inline constexpr uint32_t VN_GUILD_ROW_STYLE_DETAIL = 0x1000;
struct VnGuildRowParam {
    uint32_t service, owned;
};
enum : uint32_t {
    VN_GUILD_ROW_MSG_DESELECT = 84,
    VN_GUILD_ROW_MSG_SELECT = 85,
    VN_GUILD_ROW_MSG_SET_OWNED = 86,    // data: the flag
    VN_GUILD_ROW_MSG_SET_SERVICE = 87,  // data: the service
};
enum : int32_t {
    VN_GUILD_ROW_CHILD_ICON = 0,
    VN_GUILD_ROW_CHILD_OWNED = 1,
    VN_GUILD_ROW_CHILD_NAME = 2,
    VN_GUILD_ROW_CHILD_DESC = 3,
    VN_GUILD_ROW_CHILD_GOLD = 4,
    VN_GUILD_ROW_CHILD_SELECTION = 5,
};
inline constexpr uint32_t VN_GUILD_SERVICE_CHAT_CHANNEL = 10;

// A service's texts and icon (TEXT 100298 and icon -1 for a service without them).
struct VnGuildServiceInfo {
    uint32_t nameText, descText;
    int32_t icon;
};
VnGuildServiceInfo VnGuildServiceGetInfo(uint32_t service);

uintptr_t VnGuildAddServiceProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildServiceRowProc(const FrameMsgHdr* hdr, void* data, void* result);
