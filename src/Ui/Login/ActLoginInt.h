// What the sign-in screen's modules share among themselves.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

// A coded text that shows the literal text as it stands.
std::u16string ActLoginCodedLiteral(const char16_t* text);

// The bar across the bottom of the sign-in and account screens: the header banner art.
uintptr_t ActLoginBottomBarProc(const FrameMsgHdr* hdr, void* data, void* result);

// Destroys the frame when there is one.
inline void ActLoginDestroy(FrameId frameId) {
    if (frameId)
        FrameDestroy(frameId);
}

// Places a child on the rectangle from (left, bottom) to (right, top) of its parent.
inline void ActLoginPlace(FrameId frameId, float left, float bottom, float right, float top) {
    FrameSetPosition(frameId, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, left, bottom, right, top});
}
