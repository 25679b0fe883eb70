// The re-authentication dialog: asks the signed-in player for the account's password again
// when the session must be confirmed (an error of code 14 opens it in an error frame). The
// account name is the signed-in one and cannot be changed; the sign-in is the login
// screen's portal sign-in, and the dialog raises 7 when it succeeded and 8 when the player
// gave up.
// Policies:
// - The name and password travel in one wiping buffer, wiped right after the request.
// - Every failed sign-in shows its error and returns to an enabled dialog once that error
//   is closed; a cancelled one returns at once.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Children.
enum : int32_t {
    ACT_DLG_AUTH_CHILD_TITLE = 0,
    ACT_DLG_AUTH_CHILD_LOGIN = 1,
    ACT_DLG_AUTH_CHILD_BTN_LOGIN = 2,
    ACT_DLG_AUTH_CHILD_BTN_CANCEL = 3,
    ACT_DLG_AUTH_CHILD_WAIT = 4,
    ACT_DLG_AUTH_CHILD_ERROR_PASSWORD = 5,  // code 11
    ACT_DLG_AUTH_CHILD_ERROR_3039 = 6,
    ACT_DLG_AUTH_CHILD_ERROR = 7,  // every other code
};
// Notifications to the parent.
inline constexpr uint32_t ACT_DLG_AUTH_NOTIFY_SIGNED_IN = 7;
inline constexpr uint32_t ACT_DLG_AUTH_NOTIFY_CANCELLED = 8;

uintptr_t ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result);
