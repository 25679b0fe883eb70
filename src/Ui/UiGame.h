// The game frame "Game", child 2 of the root, whose children are the screens. Its screens
// and their state machine come later; for now it shows the status lines (each one also
// logged), to which the unattended sign-in (`autologin`) adds its steps, and answers the
// interface-state query as the sign-in screen.
#pragma once

#include <cstdint>

#include "Base/Crypt/SecretBuf.h"
#include "Engine/Frame/FrApi.h"

// Interface states (UiGetState).
enum : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME_EMPTY = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// Child code of the game frame under the root.
inline constexpr int32_t UI_ROOT_CHILD_GAME = 2;

// The game frame's procedure (the root creates it).
uintptr_t UiGameProc(const FrameMsgHdr* hdr, void* data, void* result);
// The current state: UI_STATE_NONE while no game frame answers.
uint32_t UiGetState();
// The password for the sign-in (read by the start-up, never carried in the login
// record); the game frame wipes it once the sign-in has taken it, or when it goes.
void UiSetPassword(CSecretBuf&& password);
// Adds a status line to the game frame (and the log and standard output).
void UiAddStatusLine(const char16_t* text);
// The status lines so far, oldest first.
const char16_t* UiGetStatusLine(uint32_t index);
uint32_t UiGetStatusLineCount();
