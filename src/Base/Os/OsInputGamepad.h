// Gamepads: up to four pads read through a pad provider library, loaded by name at run
// time, and handed over in the program's own form: sticks as floats in -1..1 with a
// round dead zone, triggers 0..1, buttons in the program's own bit order.
// The event layer polls the pads itself; there is no thread or notification here.
// Policies:
// - Without a provider library the kind is 1 and every read is false.
// - All stick arithmetic is single precision, so results are the same bit for bit
//   everywhere.
#pragma once

#include <cstdint>

inline constexpr uint32_t OS_INPUT_MAX_GAMEPADS = 4;

struct OsInputGamepadState {
    float leftX, leftY;    // -1..1
    float rightX, rightY;  // -1..1
    float leftTrigger;     // 0..1
    float rightTrigger;    // 0..1
    uint32_t buttons;      // OS_GAMEPAD_* bits; bit 0 is never set
};

enum : uint32_t {
    OS_GAMEPAD_A = 0x2,
    OS_GAMEPAD_B = 0x4,
    OS_GAMEPAD_X = 0x8,
    OS_GAMEPAD_Y = 0x10,
    OS_GAMEPAD_START = 0x20,
    OS_GAMEPAD_BACK = 0x40,
    OS_GAMEPAD_LEFT_SHOULDER = 0x80,
    OS_GAMEPAD_RIGHT_SHOULDER = 0x100,
    OS_GAMEPAD_LEFT_TRIGGER = 0x200,
    OS_GAMEPAD_RIGHT_TRIGGER = 0x400,
    OS_GAMEPAD_LEFT_THUMB = 0x800,
    OS_GAMEPAD_RIGHT_THUMB = 0x1000,
    OS_GAMEPAD_DPAD_DOWN = 0x2000,
    OS_GAMEPAD_DPAD_LEFT = 0x4000,
    OS_GAMEPAD_DPAD_UP = 0x8000,
    OS_GAMEPAD_DPAD_RIGHT = 0x10000,
};

// What a provider reports for one pad (its own button bits below, 16-bit sticks,
// 8-bit triggers).
struct OsGamepadRawState {
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
enum : uint16_t {
    OS_PAD_RAW_DPAD_UP = 0x0001,
    OS_PAD_RAW_DPAD_DOWN = 0x0002,
    OS_PAD_RAW_DPAD_LEFT = 0x0004,
    OS_PAD_RAW_DPAD_RIGHT = 0x0008,
    OS_PAD_RAW_START = 0x0010,
    OS_PAD_RAW_BACK = 0x0020,
    OS_PAD_RAW_LEFT_THUMB = 0x0040,
    OS_PAD_RAW_RIGHT_THUMB = 0x0080,
    OS_PAD_RAW_LEFT_SHOULDER = 0x0100,
    OS_PAD_RAW_RIGHT_SHOULDER = 0x0200,
    OS_PAD_RAW_A = 0x1000,
    OS_PAD_RAW_B = 0x2000,
    OS_PAD_RAW_X = 0x4000,
    OS_PAD_RAW_Y = 0x8000,
};
// The provider's one export, "KsPadGetState": 0 when the pad delivered a state, else
// an error (such as not connected).
using OsGamepadGetStateProc = uint32_t (*)(uint32_t index, OsGamepadRawState* state);
inline constexpr const char* OS_PAD_GET_STATE_NAME = "KsPadGetState";
// The provider libraries, tried in order; the first that loads serves.
inline constexpr const char* OS_PAD_PROVIDERS[] = {"libkspad.so", "libkspad.so.1"};

// Reads a pad; false when there is no provider or the pad reported an error (the
// output is then unchanged). An index of 4 or more is the assertion.
bool OsInputGamepadRead(uint32_t index, OsInputGamepadState* state);
// 2 when a provider is loaded, 1 otherwise.
uint32_t OsInputGamepadGetKind(uint32_t index);
// Loads the provider once (called by both of the above); Unload forgets it (at exit).
void OsInputGamepadLoad();
void OsInputGamepadUnload();
// The provider list to try instead of OS_PAD_PROVIDERS (null restores it); the next
// load uses it.
void OsInputGamepadSetProviders(const char* const* names, uint32_t count);

// Stick shaping: 16-bit values to -1..1 with the round dead zone of radius 0.24.
void OsInputGamepadStick(int16_t x, int16_t y, float* outX, float* outY);
// The program's state of a provider's raw state.
OsInputGamepadState OsInputGamepadConvert(const OsGamepadRawState& raw);
