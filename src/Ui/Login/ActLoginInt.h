// What the sign-in screen's modules share among themselves.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

// A coded text that shows the literal text as it stands.
std::u16string ActLoginCodedLiteral(const char16_t* text);

// Destroys the frame when there is one.
inline void ActLoginDestroy(FrameId frameId) {
    if (frameId)
        FrameDestroy(frameId);
}
