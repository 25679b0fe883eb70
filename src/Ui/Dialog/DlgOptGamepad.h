// The gamepad options page: gamepad support on or off, the cursor speed as one of the three
// preset speeds of the gamepad settings or a custom value on a slider, and the dynamic mode
// of advanced targeting. Changes apply and are stored at once. The speed preference holds
// the speed's percentage plus one (0: not set yet); a stored speed outside the presets'
// span is shown, used and stored again as the nearest preset's.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    DLG_OPT_GAMEPAD_HEADER = 0,
    DLG_OPT_GAMEPAD_SUPPORT = 2,  // drop list: off, on
    DLG_OPT_GAMEPAD_PRESET = 4,   // drop list: the three presets, custom
    DLG_OPT_GAMEPAD_SPEED = 5,    // slider
    DLG_OPT_GAMEPAD_SPEED_TEXT = 6,
    DLG_OPT_GAMEPAD_DYNAMIC = 7,  // check box
};
inline constexpr uint32_t DLG_OPT_GAMEPAD_CUSTOM = 3;

uintptr_t DlgOptGamepadProc(const FrameMsgHdr* hdr, void* data, void* result);
// The preset list's item for a speed value: the first preset of exactly that speed, else custom.
uint32_t DlgOptGamepadMatchPreset(uint32_t value);
