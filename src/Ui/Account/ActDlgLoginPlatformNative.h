// The storefront platform's sign-in. Under the storefront, with its native sign-in on, the
// login frame shows this dialog in place of the login dialog: it first signs in with the
// platform's own ticket; when that finds no game account the player chooses between an
// existing account (name and password) and a new account tied to the platform, for which
// a display name may be asked. A finished sign-in is reported as the login dialog reports
// it. The account link dialog offers to link the platform account to an account signed in
// with name and password.
// Policies:
// - Each state's page is made anew on entering it; every request resumes by its event.
// - A successful reply may be held while the player decides; it is dropped on any result.
// - Names and passwords travel in one wiping buffer, wiped after each use.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    ACT_PLATFORM_STATE_TICKET = 0,
    ACT_PLATFORM_STATE_SAVED_CREDENTIAL = 1,
    ACT_PLATFORM_STATE_SAVED_LOGIN = 2,
    ACT_PLATFORM_STATE_TICKET_LOGIN = 3,
    ACT_PLATFORM_STATE_CHOOSE_TYPE = 4,
    ACT_PLATFORM_STATE_EXISTING = 5,
    ACT_PLATFORM_STATE_CREATING = 6,
    ACT_PLATFORM_STATE_DISPLAY_NAME = 7,
    ACT_PLATFORM_STATES = 8,
};
enum : int32_t {
    ACT_PLATFORM_CHILD_HEADER = 0,
    ACT_PLATFORM_CHILD_STATE = 1,
    ACT_PLATFORM_CHILD_ERROR = 2,
    ACT_PLATFORM_CHILD_WAIT = 3,
};
// Pages: the choice of login type, the existing account and the display name.
enum : int32_t {
    ACT_PLATFORM_TYPE_CHILD_EXISTING = 0,
    ACT_PLATFORM_TYPE_CHILD_CREATE = 1,
    ACT_PLATFORM_TYPE_CHILD_BOX = 3,
    ACT_PLATFORM_EXISTING_CHILD_LOGIN = 0,
    ACT_PLATFORM_EXISTING_CHILD_CANCEL = 1,
    ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN = 2,
    ACT_PLATFORM_EXISTING_CHILD_FORGOT = 3,
    ACT_PLATFORM_EXISTING_CHILD_SUPPORT = 4,
    ACT_PLATFORM_NAME_CHILD_HEADER = 0,
    ACT_PLATFORM_NAME_CHILD_EDIT = 1,
    ACT_PLATFORM_NAME_CHILD_DESCRIPTION = 2,
    ACT_PLATFORM_NAME_CHILD_CANCEL = 3,
    ACT_PLATFORM_NAME_CHILD_SUBMIT = 4,
};
// Page messages and notifications.
inline constexpr uint32_t ACT_PLATFORM_PAGE_MSG_ENABLE = 84;  // data: the flag
inline constexpr uint32_t ACT_PLATFORM_PAGE_NOTIFY_BACK = 7;
inline constexpr uint32_t ACT_PLATFORM_PAGE_NOTIFY_SUBMIT = 8;  // data: the page's record
inline constexpr uint32_t ACT_PLATFORM_TYPE_NOTIFY_EXISTING = 9;
inline constexpr uint32_t ACT_PLATFORM_TYPE_NOTIFY_CREATE = 10;
// The icon button: 95 shows the platform icon at its left edge; 96 answers whether it does,
// 97 the coded text it was made with.
inline constexpr uint32_t ACT_PLATFORM_BTN_MSG_SHOW_ICON = 95;
inline constexpr uint32_t ACT_PLATFORM_BTN_MSG_HAS_ICON = 96;  // result: uintptr_t
inline constexpr uint32_t ACT_PLATFORM_BTN_MSG_GET_TEXT = 97;  // result: std::u16string*
// Display names the platform account may take.
inline constexpr uint32_t ACT_PLATFORM_NAME_MIN = 3;
inline constexpr uint32_t ACT_PLATFORM_NAME_MAX = 27;
inline constexpr uint32_t ACT_PLATFORM_NAME_READ_CHARS = 32;
// Sign-in codes with a meaning of their own here.
inline constexpr uint32_t ACT_PLATFORM_CODE_NO_ACCOUNT = 11;
inline constexpr uint32_t ACT_PLATFORM_CODE_NEEDS_NAME = 3061;

// Answers the dialog's state (tests and the frame's checks).
inline constexpr uint32_t ACT_PLATFORM_MSG_GET_STATE = 1200;  // result: uint32_t

uintptr_t ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : int32_t {
    ACT_PLATFORM_LINK_CHILD_HEADER = 0,
    ACT_PLATFORM_LINK_CHILD_ICON = 1,
    ACT_PLATFORM_LINK_CHILD_DESCRIPTION = 2,
    ACT_PLATFORM_LINK_CHILD_LINK = 3,
    ACT_PLATFORM_LINK_CHILD_DO_NOT_LINK = 4,
    ACT_PLATFORM_LINK_CHILD_BOX = 5,
    ACT_PLATFORM_LINK_CHILD_ERROR = 6,
};
inline constexpr uint32_t ACT_PLATFORM_LINK_NOTIFY_DONE = 7;  // data: 1 linked, 0 not
uintptr_t ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, void* data, void* result);
