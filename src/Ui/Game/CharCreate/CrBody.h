// The body step's pages of character creation: "BodyScale", a vertical slider beside the new
// character on the stage that sets the body scale (-8..7), with its label and a marker over
// the character's height; and "ItemColor", the dye pickers of five equipment slots (an empty
// frame for now). Create parameter: the creation context.
// Policies: the slider follows the character's span on screen as the scene reports it; with
// no usable span it fades out, and comes back when the span is usable again.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    CR_BODY_CHILD_LABEL = 0,
    CR_BODY_CHILD_SLIDER = 1,
    CR_BODY_CHILD_MARKER = 2,
};
inline constexpr int32_t CR_BODY_SCALE_MIN = -8, CR_BODY_SCALE_MAX = 7;

uintptr_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result);

// The slider value of a stored body-scale field (four bits, two's complement).
int32_t CrBodyScaleValue(uint32_t field);
// Whether a span (normalised heights low, high) can place the slider.
bool CrBodySpanUsable(float low, float high);
