// The account login control: the account name and password fields of the sign-in dialog and
// the re-authentication dialog, with check buttons that remember the name and the password.
// A saved password is read from the secret store without being shown; a territory suffix
// follows the typed name where the territory calls for one; the parent hears whenever the
// control holds enough to sign in.
// Policies:
// - A saved password is held only while nothing is typed: any change of either field drops
//   it and wipes it.
// - Name-and-password records (ActLoginCredentials) live in wiping buffers and are wiped by
//   whoever asked for them right after use.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Control messages.
enum : uint32_t {
    ACT_CTL_LOGIN_MSG_GET = 1084,  // data: ActLoginCredentials*, zeroed first
    ACT_CTL_LOGIN_MSG_CLEAR = 1085,
    ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD = 1086,
    ACT_CTL_LOGIN_MSG_IS_READY = 1087,  // result: uint32_t
    ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT = 1088,
    ACT_CTL_LOGIN_MSG_FOCUS = 1089,
    ACT_CTL_LOGIN_MSG_SET_TERRITORY = 1090,  // data: the territory value (0-2) itself
};
// Notifications: 7 the ready flag (data: the flag itself), 8 sign in now.
inline constexpr uint32_t ACT_CTL_LOGIN_NOTIFY_READY = 7;
inline constexpr uint32_t ACT_CTL_LOGIN_NOTIFY_LOGIN = 8;

// Styles: the account name is not editable; no remember buttons.
inline constexpr uint32_t ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT = 0x1000;
inline constexpr uint32_t ACT_CTL_LOGIN_STYLE_NO_REMEMBER = 0x4000;

// Children.
enum : int32_t {
    ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT = 0,
    ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT = 1,
    ACT_CTL_LOGIN_CHILD_BTN_REMEMBER = 2,
    ACT_CTL_LOGIN_CHILD_TXT_PASSWORD = 3,
    ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD = 4,
    ACT_CTL_LOGIN_CHILD_BTN_REMEMBER_PASS = 5,
};
// The account edit's suffix label (its child).
inline constexpr int32_t ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX = 0;

// Account edit messages beyond the edit's own.
enum : uint32_t {
    ACT_CTL_LOGIN_EDIT_MSG_GET_NAME = 96,       // data: ActLoginNameMsg*
    ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY = 97,  // data: the territory value itself
};
struct ActLoginNameMsg {
    uint32_t chars;
    char16_t* buffer;
};

// Territory values of the account edit (3: none).
inline constexpr uint32_t ACT_LOGIN_TERRITORIES = 3;
// Suffix kinds: 1, 3, 4, 5 and 6 have a suffix; 7 none.
inline constexpr uint32_t ACT_LOGIN_SUFFIX_NONE = 7;

inline constexpr uint32_t ACT_LOGIN_NAME_CHARS = 64;
inline constexpr uint32_t ACT_LOGIN_PASSWORD_CHARS = 101;
// The account name (characters 0-63) and the password (from character 64).
struct ActLoginCredentials {
    char16_t name[ACT_LOGIN_NAME_CHARS];
    char16_t password[202];
};
static_assert(sizeof(ActLoginCredentials) == 532);

// Create data: a pointer to this record.
struct ActCtlLoginCreate {
    const char16_t* accountName;  // may be null or empty
};

uintptr_t ActCtlLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
// The account edit (base: the game edit box).
uintptr_t ActCtlLoginEditProc(const FrameMsgHdr* hdr, void* data, void* result);

// The suffix text of a kind (null for 7; a kind outside the table is fatal).
const char16_t* ActLoginSuffixText(uint32_t kind);
// The suffix kind for a territory value, text language and server territory.
uint32_t ActLoginSuffixKind(uint32_t territoryValue, uint32_t language, int32_t authTerritory);
// Whether a character may stand in an account name.
bool ActLoginIsNameChar(char16_t ch);
