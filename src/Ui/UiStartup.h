// The interface's start and end as the client start-up drives them. Start-up creates the
// graphics device in the saved display mode (falling back through smaller modes), warns
// about unsupported adapters, starts the frame system, picks the languages, installs the
// gamepad map and settings, pushes the saved graphics and sound settings into the engine,
// registers fonts and text styles and loads the forms; shutdown undoes it in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Gr/GrDev.h"

struct LogQueue;

// The start-up parameters: every number a 32-bit word, every text UTF-16 and
// zero-terminated. The password field stays empty here: the password never travels in
// the record (it is read from standard input into a wiping buffer instead).
struct LoginRecord {
    uint32_t flags;
    uint32_t soundEax;
    uint32_t soundOptimizeStereo;
    char16_t email[256];
    uint32_t resetDisplayMode;  // Alt, Ctrl and Shift were all held at launch
    uint32_t postProcess;
    uint32_t soundGlobalFocus;
    uint32_t soundHardware3d;
    uint32_t soundSoftware3d;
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
static_assert(offsetof(LoginRecord, email) == 12 && offsetof(LoginRecord, resetDisplayMode) == 524);
static_assert(offsetof(LoginRecord, password) == 544 && offsetof(LoginRecord, securityCharacterName) == 1056);
static_assert(offsetof(LoginRecord, soundQuality) == 1140);

// The gamepad cursor's settings, read from the gamepad form file.
struct UiGamepadSettings {
    float autorunCancel;  // the cosine of the angle
    float cursorAccelerationTime;
    float cursorMaxSnapArea;
    uint32_t cursorDiameter;
    uint32_t cursorOverlaySize;
    float cursorSpeeds[3];
    float xDeadzone, yDeadzone;
    float flickThreshold;
    float flickTimeout;
};
static_assert(sizeof(UiGamepadSettings) == 48);

// Archive files of the interface.
inline constexpr uint32_t UI_FILE_FORMS = 96337;
inline constexpr uint32_t UI_FILE_GAMEPAD_FORM = 382125;
inline constexpr uint32_t UI_FILE_GAMEPAD_CURSOR = 382127;

// Starts the interface (once); false after the event loop was told to quit.
bool UiStartup(LogQueue* logQ, const LoginRecord* record);
// The root frame "Root"; the form application result.
uint32_t UiCreateRootFrame();
// Ends what UiStartup and UiCreateRootFrame made.
void UiShutdown();
// Sets the frame-rate cap for a requested rate (0: none requested).
void UiSetFrameRateLimit(uint32_t requested);
// The cap UiSetFrameRateLimit sets (0: none).
uint32_t UiComputeFrameRateLimit(uint32_t requested);
const UiGamepadSettings* UiGetGamepadSettings();
const LoginRecord* UiGetLoginRecord();
// The device's mode (GR_MODES before start-up).
uint32_t UiGetDeviceMode();

// ---- Steps of start-up, for the start-up itself and its tests ----
// The device in the chosen display mode; null when no mode validates (the device closed).
HGrDevice UiCreateGraphicsDevice(const LoginRecord* record);
// Adapter warnings: the always-warn list, and the warn-once list (used when the device
// differs from the last one seen).
bool UiAdapterAlwaysWarns(uint32_t vendor, uint32_t device);
bool UiAdapterWarnsOnce(uint32_t vendor, uint32_t device);
// Warns about the device's adapter when a list names it; false when the user declined
// or the device did not validate afterwards.
bool UiCheckAdapter(HGrDevice device);
// Reads a form file's gamepad settings (a missing file is logged and changes nothing)
// and passes them to the frame system's gamepad layer.
void UiLoadFormFile(const char16_t* name);
// The gamepad cursor's speed and acceleration per second: the "GamepadCursorSpeed"
// percent preference when set, else speed 1 of the settings.
void UiGamepadCursorMotion(const UiGamepadSettings& settings, uint32_t percent, float* speed, float* acceleration);
// The default gamepad map's entry of a modifier slot and button.
void UiGetDefaultGamepadEntry(uint32_t slot, uint32_t button, uint32_t entry[3]);
// The text size the screen's mode asks for (-1: automatic).
int32_t UiScreenTextSize(uint32_t width, uint32_t height);
