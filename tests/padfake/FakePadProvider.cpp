// A fake gamepad provider library for tests: it reports what the test sets through
// KsPadFakeSet (a state and the result code per pad).
#include "Base/Os/OsInputGamepad.h"

namespace {

OsGamepadRawState s_states[OS_INPUT_MAX_GAMEPADS];
uint32_t s_results[OS_INPUT_MAX_GAMEPADS] = {1167, 1167, 1167, 1167};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t KsPadGetState(uint32_t index, OsGamepadRawState* state) {
    if (index >= OS_INPUT_MAX_GAMEPADS || s_results[index])
        return index < OS_INPUT_MAX_GAMEPADS ? s_results[index] : 1167;
    *state = s_states[index];
    return 0;
}

extern "C" __attribute__((visibility("default"))) void KsPadFakeSet(uint32_t index, const OsGamepadRawState* state,
                                                                     uint32_t result) {
    s_states[index] = *state;
    s_results[index] = result;
}
