// Gamepads: stick shaping, trigger and button conversion, and the reads through the
// provider the Linux part loads.
#include "Base/Os/OsInputGamepad.h"

#include "Base/Os/Assert.h"

#include <cmath>

namespace {

constexpr float kDeadZone = 0.24f;
// Must stay the square of kDeadZone (0.24 * 0.24 = 0.0576). The stick code tests against this one
// and rescales with the other, so a mismatch makes the output jump or change sign at the edge.
constexpr float kDeadZoneSquared = 0.0576f;

float Clamp1(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

// Provider button bits and the program's bits, in table order.
constexpr struct {
    uint16_t raw;
    uint32_t bit;
} kButtons[] = {
    {OS_PAD_RAW_A, OS_GAMEPAD_A},
    {OS_PAD_RAW_B, OS_GAMEPAD_B},
    {OS_PAD_RAW_X, OS_GAMEPAD_X},
    {OS_PAD_RAW_Y, OS_GAMEPAD_Y},
    {OS_PAD_RAW_START, OS_GAMEPAD_START},
    {OS_PAD_RAW_BACK, OS_GAMEPAD_BACK},
    {OS_PAD_RAW_LEFT_SHOULDER, OS_GAMEPAD_LEFT_SHOULDER},
    {OS_PAD_RAW_RIGHT_SHOULDER, OS_GAMEPAD_RIGHT_SHOULDER},
    {OS_PAD_RAW_LEFT_THUMB, OS_GAMEPAD_LEFT_THUMB},
    {OS_PAD_RAW_RIGHT_THUMB, OS_GAMEPAD_RIGHT_THUMB},
    {OS_PAD_RAW_DPAD_DOWN, OS_GAMEPAD_DPAD_DOWN},
    {OS_PAD_RAW_DPAD_LEFT, OS_GAMEPAD_DPAD_LEFT},
    {OS_PAD_RAW_DPAD_UP, OS_GAMEPAD_DPAD_UP},
    {OS_PAD_RAW_DPAD_RIGHT, OS_GAMEPAD_DPAD_RIGHT},
};

}  // namespace

// Implemented by the Linux part: the loaded provider's entry point, or null.
OsGamepadGetStateProc OsInputGamepadProc();

void OsInputGamepadStick(int16_t x, int16_t y, float* outX, float* outY) {
    // The half step makes the uneven 16-bit range symmetric: -32768 gives -1 and 32767 gives 1. A
    // raw 0 becomes a tiny positive value, which the dead zone removes.
    float fx = (static_cast<float>(x) + 0.5f) / 32767.5f;
    float fy = (static_cast<float>(y) + 0.5f) / 32767.5f;
    float s = fx * fx + fy * fy;
    if (s > -kDeadZoneSquared && s < kDeadZoneSquared) {
        *outX = 0.0f;
        *outY = 0.0f;
        return;
    }
    float m = std::sqrt(s);
    // Direction uses the length before the cap below, so a full corner (length about 1.41) comes
    // out as about 0.71, 0.71.
    float dx = fx / m, dy = fy / m;
    if (m > 1.0f)
        m = 1.0f;
    // Rescales 0.24..1 to 0..1, so output starts from zero at the dead zone's edge. With y = 0, x
    // = 20316 has length 0.62 and gives about 0.5.
    float t = (m - kDeadZone) / (1.0f - kDeadZone);
    *outX = Clamp1(dx * t);
    *outY = Clamp1(dy * t);
}

OsInputGamepadState OsInputGamepadConvert(const OsGamepadRawState& raw) {
    OsInputGamepadState state{};
    OsInputGamepadStick(raw.thumbLX, raw.thumbLY, &state.leftX, &state.leftY);
    OsInputGamepadStick(raw.thumbRX, raw.thumbRY, &state.rightX, &state.rightY);
    state.leftTrigger = static_cast<float>(raw.leftTrigger) / 255.0f;
    state.rightTrigger = static_cast<float>(raw.rightTrigger) / 255.0f;
    // Raw bits without a table row are dropped; raw 0x1001 becomes 0x8002.
    for (const auto& b : kButtons)
        if (raw.buttons & b.raw)
            state.buttons |= b.bit;
    // Any nonzero pull counts as pressed, even 1 of 255.
    if (raw.leftTrigger)
        state.buttons |= OS_GAMEPAD_LEFT_TRIGGER;
    if (raw.rightTrigger)
        state.buttons |= OS_GAMEPAD_RIGHT_TRIGGER;
    return state;
}

bool OsInputGamepadRead(uint32_t index, OsInputGamepadState* state) {
    ASSERTMSG(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    OsInputGamepadLoad();
    OsGamepadGetStateProc proc = OsInputGamepadProc();
    // The provider fills a local, so a failed read leaves the caller's state alone.
    OsGamepadRawState raw{};
    if (!proc || proc(index, &raw) != 0)
        return false;
    *state = OsInputGamepadConvert(raw);
    return true;
}

uint32_t OsInputGamepadGetKind(uint32_t index) {
    ASSERTMSG(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    OsInputGamepadLoad();
    // The index does not affect the answer, and 2 does not mean that a pad is connected.
    return OsInputGamepadProc() ? 2 : 1;
}
