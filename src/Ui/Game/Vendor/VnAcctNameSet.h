// The merchant page that chooses the name the account is shown under (service
// CHAR_TRANSACTION_ACCOUNT_NAME) from the names of the account's characters. The choice is
// confirmed by typing the name again in a dialog, then sent to the server; on success a
// chat line tells the new name and the merchant window closes.
// Create parameter: the service record (CharUiServiceHead first).
// Policies:
// - Names are compared whole (a prefix of the account's name is another name).
// - A request the character client did not send leaves the page usable.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t VN_ACCT_NAME_CHARS = 20;

enum : int32_t {
    VN_ACCT_NAME_CHILD_HELP = 0,
    VN_ACCT_NAME_CHILD_LIST = 1,  // a scroll view; its page lists the names
    VN_ACCT_NAME_CHILD_CANCEL = 2,
    VN_ACCT_NAME_CHILD_CHOOSE = 3,
    VN_ACCT_NAME_CHILD_CONFIRM = 4,
    VN_ACCT_NAME_CHILD_ERROR = 5,
};

// A name entry (create parameter VnAcctNameEntryParam).
struct VnAcctNameEntryParam {
    uint32_t isAccountName;
    const char16_t* name;
};
enum : int32_t {
    VN_ACCT_NAME_ENTRY_CHILD_SELECTION = 0,
    VN_ACCT_NAME_ENTRY_CHILD_NAME = 1,
    VN_ACCT_NAME_ENTRY_CHILD_TAG = 2,  // only on the account's current name
};
enum : uint32_t {
    VN_ACCT_NAME_ENTRY_MSG_DESELECT = 84,
    VN_ACCT_NAME_ENTRY_MSG_SELECT = 85,
    VN_ACCT_NAME_ENTRY_MSG_GET_NAME = 86,  // result: std::u16string*
};

// The confirmation dialog (create parameter: the name).
enum : int32_t {
    VN_ACCT_CONFIRM_CHILD_PROMPT = 0,
    VN_ACCT_CONFIRM_CHILD_EDIT = 1,
    VN_ACCT_CONFIRM_CHILD_CONFIRM = 2,
    VN_ACCT_CONFIRM_CHILD_CANCEL = 3,
};
enum : uint32_t {
    VN_ACCT_CONFIRM_NOTIFY_CONFIRMED = 7,
    VN_ACCT_CONFIRM_NOTIFY_CANCELLED = 8,
};

uintptr_t VnAcctNameSetProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnAcctNameEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnAcctNameConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
