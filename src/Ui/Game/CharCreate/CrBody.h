// The body step's "BodyScale" page of character creation: a vertical slider beside the new
// character on the stage that sets the body scale (-8..7), with its label, a marker over the
// character's height and a track strip at the page's right edge. The slider's thumb is one
// stretched model as wide as the slider, whose texture the page sways. Create parameter:
// the creation context.
// Policies: the slider follows the character's span on screen as the scene reports it; with
// no usable span it fades out, and comes back when the span is usable again.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrModel.h"

enum : int32_t {
    CR_BODY_CHILD_LABEL = 0,
    CR_BODY_CHILD_SLIDER = 1,
    CR_BODY_CHILD_MARKER = 2,
};
inline constexpr int32_t CR_BODY_SCALE_MIN = -8, CR_BODY_SCALE_MAX = 7;
// Control message of the page, from its slider: data a new handle on the thumb model (the
// page keeps it and closes the one it held).
inline constexpr uint32_t CR_BODY_MSG_THUMB_MODEL = 85;
// The right part of the thumb art keeps this width; the rest stretches.
inline constexpr float CR_BODY_THUMB_CAP = 87;

uintptr_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result);
// The page's slider class (vertical, over the standard slider).
uintptr_t CrBodySliderProc(const FrameMsgHdr* hdr, void* data, void* result);

// The thumb model's six vertices over rect: the top row (x0, seam, x1), then the bottom row.
// The seam stays CR_BODY_THUMB_CAP left of x1 but not left of x0.
void CrBodyThumbVertices(const FrameRect& rect, FrModelVertex out[6]);
// The thumb texture's sway along u after seconds of animation.
float CrBodyThumbSway(float seconds);

// The slider value of a stored body-scale field (four bits, two's complement).
int32_t CrBodyScaleValue(uint32_t field);
// Whether a span (normalised heights low, high) can place the slider.
bool CrBodySpanUsable(float low, float high);
