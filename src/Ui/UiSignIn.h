// The shell's unattended sign-in (the `autologin` switch): signs the record's e-mail
// address in through the account portal with the password the start-up read, reads the
// account's preferences and characters, and with a `character` plays it the way a player
// does: selects it on the character selection screen and presses Play, whose world entry
// looks the game server up and joins it. Every step logs and adds a status line; a failure
// says why; a completed sign-in plays the sign-in sound. Runs on the interactive context,
// driven by the game client layer's events, from the sign-in until the game frame goes.
#pragma once

#include <cstdint>

#include "Base/Crypt/SecretBuf.h"
#include "Const/ConstApi.h"

// The sign-in sound: the first file of the start-up content, so that it is at hand as
// soon as the game starts.
inline constexpr uint32_t UI_SOUND_SIGN_IN_FILE_ID = CONST_MANIFEST_FIRST_FILE_ID;

// What starts the sign-in: the portal's sign-in itself, or the sign-in screen's submit.
// The password is valid during the call only.
using UiSignInSubmitFunc = void (*)(const char16_t* email, const char16_t* password, const char16_t* character,
                                    void* param);
// Starts the sign-in of email (character: the one to play, may be empty) with submit (null:
// the portal's sign-in). The password (UTF-8, zero-terminated) is handed on once and wiped
// here.
void UiSignInBegin(const char16_t* email, CSecretBuf* password, const char16_t* character,
                   UiSignInSubmitFunc submit = nullptr, void* param = nullptr);
// The game client layer's event (EVENT_MESSAGE data: target, message id, bytes, record).
void UiSignInOnEvent(uint32_t msgId, const void* record, uint32_t bytes);
// The selection screen came up: a signed-in account with a character to play plays it.
void UiSignInSelectionShown();
// Forgets the sign-in and stops taking events (the game frame's end).
void UiSignInEnd();
