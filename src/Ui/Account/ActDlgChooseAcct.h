// The choice of game account: when the portal account holds several game accounts the
// player picks the one to play. The dialog lists the names sorted and hands the chosen one
// to its parent (notification 7 with the name) or reports a cancel (8). One choice per
// dialog: once handed on, the choose button stays disabled.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    ACT_DLG_CHOOSE_ACCT_CHILD_TEXT = 0,
    ACT_DLG_CHOOSE_ACCT_CHILD_LIST = 1,
    ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL = 2,
    ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE = 3,
};
inline constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN = 7;  // data: const char16_t* name
inline constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCEL = 8;
// An item's message: appends its name to a TArray<char16_t>*.
inline constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME = 86;

uintptr_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* data, void* result);
// A list item; create parameter: the game account's name (fatal "msg.createParam" without).
uintptr_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, void* data, void* result);
