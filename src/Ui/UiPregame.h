// The pre-game scene "UiPregame", screen 5 of the game frame: the backdrop of the login and
// the character selection. Its scene, login frame and character selection come later; for
// now it shows the status lines (each one also logged and printed), to which the unattended
// sign-in (`autologin`) adds its steps, holds the transfer status indicator, and answers
// the game frame's control messages as the login state.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Control messages of the game frame and character creation.
enum : uint32_t {
    PREGAME_MSG_CREATION_BACK = 84,
    PREGAME_MSG_CREATION_BEGIN = 85,
    PREGAME_MSG_GET_STATE = 92,      // result: the scene state (a UI_STATE_PREGAME_* value)
    PREGAME_MSG_LOGIN_FORWARD = 93,  // data: UiPregameLogin
    PREGAME_MSG_LOGIN_DONE = 94,     // data: the account record
    PREGAME_MSG_REFRESH_CHAR_SELECT = 96,
    PREGAME_MSG_SHOW = 97,  // data: show flag (0 or 1) itself
};

// Child code of the transfer status indicator.
inline constexpr int32_t UI_PREGAME_CHILD_DNSTAT = 3;

class CSecretBuf;
// PREGAME_MSG_LOGIN_FORWARD: the login given on the command line; the password (UTF-8) is
// taken once and wiped.
struct UiPregameLogin {
    const char16_t* email;
    CSecretBuf* password;
    const char16_t* character;
};

uintptr_t UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result);

// Adds a status line (to the scene when it exists, and to the log and standard output).
void UiAddStatusLine(const char16_t* text);
// The status lines so far, oldest first.
const char16_t* UiGetStatusLine(uint32_t index);
uint32_t UiGetStatusLineCount();
