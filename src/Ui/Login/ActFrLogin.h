// The sign-in screen: the login frame the pre-game scene shows while the player must sign
// in, and its sign-in dialog. The frame shows the logo, the announcements, an auto-hide
// toggle and an options button, and one dialog at a time; it drives the whole sequence:
// the name and password, the second-factor and game-account steps, the e-mail checks, the
// saved password and the licence, and tells its parent when the player is signed in.
// Policies:
// - Every step that waits for a server or the secret store returns and is resumed by its
//   message event; nothing blocks.
// - Names and passwords travel in one wiping buffer per dialog, wiped after each use.
// - A failed save or delete of the password never stops the sign-in.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Login frame children; the dialogs are 10 plus their index.
enum : int32_t {
    ACT_FR_LOGIN_CHILD_BOTTOM_BAR = 0,
    ACT_FR_LOGIN_CHILD_HIDE_UI = 1,
    ACT_FR_LOGIN_CHILD_RATING = 2,
    ACT_FR_LOGIN_CHILD_RATING_REASON = 3,
    ACT_FR_LOGIN_CHILD_MOTD = 4,
    ACT_FR_LOGIN_CHILD_OPTIONS = 5,
    ACT_FR_LOGIN_CHILD_NOTICE = 6,
    ACT_FR_LOGIN_CHILD_RATING_TEXT = 9,
    ACT_FR_LOGIN_CHILD_DIALOG = 10,
};
enum : uint32_t {
    ACT_LOGIN_DIALOG_EULA = 0,
    ACT_LOGIN_DIALOG_LOGIN = 1,
    ACT_LOGIN_DIALOG_MATRIX_CARD = 2,
    ACT_LOGIN_DIALOG_RENAME = 3,
    ACT_LOGIN_DIALOG_VALIDATION_ERROR = 4,
    ACT_LOGIN_DIALOG_CHOOSE_ACCOUNT = 5,
    ACT_LOGIN_DIALOG_SECOND_FACTOR = 6,
    ACT_LOGIN_DIALOG_ACCOUNT_LINK = 7,
    ACT_LOGIN_DIALOGS = 8,
};
inline constexpr int32_t ActLoginDialogChild(uint32_t dialog) {
    return ACT_FR_LOGIN_CHILD_DIALOG + static_cast<int32_t>(dialog);
}

// Notifications of the login frame to its parent.
inline constexpr uint32_t ACT_FR_LOGIN_NOTIFY_DONE = 7;    // data: const ActLoginDone*
inline constexpr uint32_t ACT_FR_LOGIN_NOTIFY_CREATE = 8;  // data: const int32_t* territory
inline constexpr uint32_t ACT_FR_LOGIN_NOTIFY_PASS = 9;

inline constexpr uint32_t ACT_LOGIN_REPLY_BYTES = 352;
// The reply's fields the screen reads.
inline constexpr uint32_t ACT_LOGIN_REPLY_EMAIL_OFFSET = 68;
inline constexpr uint32_t ACT_LOGIN_REPLY_EULA_OFFSET = 336;
struct ActLoginDone {
    const uint8_t* reply;  // ACT_LOGIN_REPLY_BYTES
};

// Login dialog children.
enum : int32_t {
    ACT_DLG_LOGIN_CHILD_LOGIN = 1,
    ACT_DLG_LOGIN_CHILD_BTN_LOGIN = 2,
    ACT_DLG_LOGIN_CHILD_BTN_CREATE = 3,
    ACT_DLG_LOGIN_CHILD_TERRITORY = 4,
    ACT_DLG_LOGIN_CHILD_TXT_TERRITORY = 5,
    ACT_DLG_LOGIN_CHILD_BTN_FORGOT = 6,
    ACT_DLG_LOGIN_CHILD_SUPPORT = 8,
    ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG = 9,
    ACT_DLG_LOGIN_CHILD_ERROR_3039 = 10,
    ACT_DLG_LOGIN_CHILD_WAIT = 11,
    ACT_DLG_LOGIN_CHILD_ERROR = 12,
    ACT_DLG_LOGIN_CHILD_NET_DIAG_DONE = 13,  // the notice naming the diagnostics' report
};

// Control messages of the login dialog.
enum : uint32_t {
    ACT_DLG_LOGIN_MSG_SUBMIT = 84,  // data: the password
    ACT_DLG_LOGIN_MSG_CLEAR = 85,
    ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 86,
    ACT_DLG_LOGIN_MSG_GET_CREDENTIALS = 87,  // data: ActLoginCredentials*
    ACT_DLG_LOGIN_MSG_ACTIVATE = 88,
};

// Notifications of the login dialog to the frame.
enum : uint32_t {
    ACT_DLG_LOGIN_NOTIFY_DONE = 7,  // data: const ActDlgLoginDone*
    ACT_DLG_LOGIN_NOTIFY_CREATE = 8,
    ACT_DLG_LOGIN_NOTIFY_PASS = 9,
    ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT = 10,
    ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR = 11,  // data: the event's word itself
};
struct ActDlgLoginDone {
    const uint8_t* reply;
    uint32_t emailStatus;
    uint32_t platformFlag;
};

// E-mail validation states that stop the sign-in for the player's answer.
inline constexpr uint32_t NET_MAIL_VALIDATION_REJECTED = 2;
inline constexpr uint32_t NET_MAIL_VALIDATION_RETURNED = 3;

// The error shown for a malformed account name, and the one login code shown as another.
inline constexpr uint32_t ACT_LOGIN_TEXT_BAD_NAME = 1276;
inline constexpr uint32_t ACT_LOGIN_CODE_3039 = 3039;
inline constexpr uint32_t ACT_LOGIN_CODE_3039_SHOWN = 247;
inline constexpr uint32_t ACT_LOGIN_CODE_RESET = 8;

// Create data of the login frame and the dialog: an optional login parameter (the
// remembered account name as its first word).
struct ActLoginParam {
    const char16_t* accountName;
};

uintptr_t ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ActDlgLoginProc(const FrameMsgHdr* hdr, void* data, void* result);

// Signs in on the login frame's dialog with what was given to the program: the account name
// goes into an empty name field, the password is submitted (and not kept).
void ActFrLoginForward(FrameId loginFrame, const char16_t* accountName, const char16_t* password);

// Territory from a territory of the authentication server or the account's region: one of
// 0-6, else -1 (a value outside is logged).
int32_t ActLoginCheckTerritory(int32_t territory, const char* what);
