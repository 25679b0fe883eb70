// The UI shell's start and end as the client start-up drives them, and the login record
// that start-up fills and the shell keeps. For now the shell opens the game device and the
// frame system, applies the record's sound words, and shows the root's status lines (each
// one also logged), which the sign-in steps add to; with `autologin` it signs in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Crypt/SecretBuf.h"

struct LogQueue;

// The start-up parameters: every number a 32-bit word, every text UTF-16 and
// zero-terminated. The password field stays empty here: the password never travels in
// the record (it is read from standard input into a wiping buffer instead).
struct LoginRecord {
    uint32_t flags;
    uint32_t soundEax;
    uint32_t soundOptimizeStereo;
    char16_t email[256];
    uint32_t keysHeld;
    uint32_t postProcess;
    uint32_t soundGlobalFocus;
    uint32_t soundHardware3d;
    uint32_t software3d;
    char16_t password[256];
    char16_t securityCharacterName[20];
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
    uint32_t noLod;
    uint32_t volMaster;
    uint32_t volMusic;
    uint32_t volBackground;
    uint32_t volDialog;
    uint32_t volEffect;
    uint32_t volUi;
    uint32_t soundQuality;
};
static_assert(sizeof(LoginRecord) == 1144);
static_assert(offsetof(LoginRecord, email) == 12 && offsetof(LoginRecord, keysHeld) == 524);
static_assert(offsetof(LoginRecord, password) == 544 && offsetof(LoginRecord, securityCharacterName) == 1056);
static_assert(offsetof(LoginRecord, soundQuality) == 1140);

// The password for the sign-in (read by the start-up, never carried in the record); the
// shell wipes it once the sign-in has taken it, or at shutdown.
void UiSetPassword(CSecretBuf&& password);
// Opens the game device and the frame system and applies the record's sound words;
// false (logged, quit requested) when there is no device.
bool UiStartup(LogQueue* logQ, const LoginRecord* record);
// The root frame "Root" and its first screen (the status lines); starts the sign-in
// under `autologin`.
void UiCreateRoot();
// Adds a status line to the root (and the log).
void UiAddStatusLine(const char16_t* text);
// The status lines so far, oldest first; count gets their number.
const char16_t* UiGetStatusLine(uint32_t index);
uint32_t UiGetStatusLineCount();
// Paces the frame: rate 0 asks for the preferences' cap.
void UiSetFrameRateLimit(uint32_t rate);
// The game device's mode (GR_MODES when there is no device).
uint32_t UiGetDeviceMode();
// Ends what UiStartup started.
void UiShutdown();
