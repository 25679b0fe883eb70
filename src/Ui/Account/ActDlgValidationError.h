// The account's e-mail checks after a sign-in. The validation error dialog tells the
// player that mail to the account's address was rejected or returned and offers to change
// the address (notification 7), log out (8), continue (9), or have the validation mail
// sent again (10 once sent). The change of e-mail dialog takes the new address twice and
// the password; it refuses a malformed, unchanged or mismatched address before any
// request, and raises 7 with the change's result record or 8 when cancelled.
// The password is read into a wiping buffer, wiped after the request and cleared from its
// field after a successful change.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Validation error dialog: create data a const ActDlgLoginDone* whose status is 2 or 3.
enum : int32_t {
    ACT_DLG_VALIDATION_CHILD_ADDRESS = 0,
    ACT_DLG_VALIDATION_CHILD_CHANGE = 1,
    ACT_DLG_VALIDATION_CHILD_RESEND = 2,
    ACT_DLG_VALIDATION_CHILD_CONTINUE = 3,
    ACT_DLG_VALIDATION_CHILD_LOGOUT = 4,
    ACT_DLG_VALIDATION_CHILD_ERROR = 5,
    ACT_DLG_VALIDATION_CHILD_WAIT = 6,
};
enum : uint32_t {
    ACT_DLG_VALIDATION_NOTIFY_CHANGE = 7,
    ACT_DLG_VALIDATION_NOTIFY_LOGOUT = 8,
    ACT_DLG_VALIDATION_NOTIFY_CONTINUE = 9,
    ACT_DLG_VALIDATION_NOTIFY_SENT = 10,
};
uintptr_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* data, void* result);

// Change of e-mail dialog.
enum : int32_t {
    ACT_CTL_CHANGE_EMAIL_CHILD_TITLE = 0,
    ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1 = 1,
    ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2 = 2,
    ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD = 3,
    ACT_CTL_CHANGE_EMAIL_CHILD_TEXT1 = 4,
    ACT_CTL_CHANGE_EMAIL_CHILD_TEXT2 = 5,
    ACT_CTL_CHANGE_EMAIL_CHILD_TEXT_PASSWORD = 6,
    ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT = 7,
    ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL = 8,
    ACT_CTL_CHANGE_EMAIL_CHILD_WAIT = 9,
    ACT_CTL_CHANGE_EMAIL_CHILD_ERROR = 10,
};
inline constexpr uint32_t ACT_CTL_CHANGE_EMAIL_NOTIFY_DONE = 7;  // data: const uint8_t* record
inline constexpr uint32_t ACT_CTL_CHANGE_EMAIL_NOTIFY_CANCEL = 8;
// The change's result record: u32 code, the old address (64 UTF-16) at 4, the new at 132.
inline constexpr uint32_t ACT_CHANGE_EMAIL_RECORD_BYTES = 260;
// Error texts of a refused address.
inline constexpr uint32_t ACT_EMAIL_TEXT_MALFORMED = 1276;
inline constexpr uint32_t ACT_EMAIL_TEXT_UNCHANGED = 317;
inline constexpr uint32_t ACT_EMAIL_TEXT_MISMATCH = 316;
uintptr_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* data, void* result);
