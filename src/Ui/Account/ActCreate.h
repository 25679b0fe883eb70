// The account screens of the game frame: account creation (screen 1) and account edit
// (screen 2). Both are page machines: a state chain holds the current page and its links,
// and a table says which children show in which state. Both fade out and raise 7 to the
// game frame when done; creation then resets the session so that the player signs in with
// the new account.
// Policies:
// - Creation is offered only once the four rules of the e-mail page pass.
// - The password is read into a wiping buffer and wiped after the request; the password
//   fields are emptied after a successful creation.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t ACT_SCREEN_NOTIFY_DONE = 7;
// Style of the edit screen that opens on the password reset.
inline constexpr uint32_t ACT_EDIT_STYLE_RESET = 0x2000;

enum : int32_t {
    ACT_CREATE_CHILD_BOTTOM_BAR = 0,
    ACT_CREATE_CHILD_EMAIL = 4,
    ACT_CREATE_CHILD_CANCEL = 6,
    ACT_CREATE_CHILD_CREATE = 7,
    ACT_CREATE_CHILD_LOGIN = 8,
    ACT_CREATE_CHILD_NEXT = 10,
    ACT_CREATE_CHILD_PREV = 12,
    ACT_CREATE_CHILD_TITLE = 13,
    ACT_CREATE_CHILD_WAIT = 15,
    ACT_CREATE_CHILD_ERROR = 17,
    ACT_CREATE_CHILD_NOTICE = 18,
};
enum : uint32_t { ACT_CREATE_STATES = 7, ACT_CREATE_STATE_CHOOSE = 1, ACT_CREATE_STATE_EMAIL = 2 };

// The e-mail and password page.
enum : int32_t {
    ACT_CR_EMAIL_CHILD_EMAIL = 4,
    ACT_CR_EMAIL_CHILD_EMAIL_VERIFY = 6,
    ACT_CR_EMAIL_CHILD_PASSWORD = 8,
    ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY = 10,
    ACT_CR_EMAIL_CHILD_IMAGE = 12,  // 12-15, one per rule
    ACT_CR_EMAIL_CHILD_RULE = 17,   // 17-20
};
inline constexpr uint32_t ACT_CR_EMAIL_RULES = 4;
inline constexpr uint32_t ACT_CR_EMAIL_PASSWORD_MIN = 7;
inline constexpr uint32_t ACT_CR_EMAIL_MSG_GET = 84;  // data: ActLoginCredentials*
inline constexpr uint32_t ACT_CR_EMAIL_NOTIFY_VALID = 7;
inline constexpr uint32_t ACT_CR_EMAIL_NOTIFY_INVALID = 8;
// Status images: image 1 passed, 3 not; 84 answers the image (result: uint32_t).
inline constexpr uint32_t ACT_STATUS_IMAGE_PASSED = 1;
inline constexpr uint32_t ACT_STATUS_IMAGE_FAILED = 3;
inline constexpr uint32_t ACT_STATUS_IMAGE_MSG_GET = 84;

// The edit screen.
enum : int32_t {
    ACT_EDIT_CHILD_BOTTOM_BAR = 2,
    ACT_EDIT_CHILD_CANCEL = 6,
    ACT_EDIT_CHILD_NEXT = 9,
    ACT_EDIT_CHILD_PREV = 10,
    ACT_EDIT_CHILD_RESET = 11,
    ACT_EDIT_CHILD_TITLE = 12,
    ACT_EDIT_CHILD_PASSWORD_RESET = 15,
    ACT_EDIT_CHILD_TYPE_TEXT = 16,
    ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME = 17,
    ACT_EDIT_CHILD_TYPE_PASSWORD = 19,
    ACT_EDIT_CHILD_TYPE_ADDRESS = 20,
    ACT_EDIT_CHILD_BORDER = 21,
    ACT_EDIT_CHILD_EXPLAIN = 22,
    ACT_EDIT_CHILD_ERROR = 27,
    ACT_EDIT_CHILD_NOTICE = 28,
    ACT_EDIT_CHILD_WAIT = 33,
};
inline constexpr uint32_t ACT_EDIT_STATES = 25;
// The password reset page's address field (its child 1).
inline constexpr int32_t ACT_EDIT_RESET_CHILD_EDIT = 1;

// Answers the screen's current state and its next link (result: int32_t[2]).
inline constexpr uint32_t ACT_SCREEN_MSG_GET_STATE = 1201;

uintptr_t ActCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ActEditProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ActCrEmailProc(const FrameMsgHdr* hdr, void* data, void* result);
