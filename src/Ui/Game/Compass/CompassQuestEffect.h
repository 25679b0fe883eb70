// The quest effect: a one-second burst of two orange shapes spinning apart, swelling and
// shrinking while they fade in and out, after which the frame destroys itself. Its create
// parameter points to the size (a float); its owner places and sizes it. It never takes the
// mouse.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t COMPASS_QUEST_EFFECT_ART = 111831;

// What the burst shows at its current age.
struct CompassQuestEffectValues {
    float age;
    uint32_t alpha;  // of both shapes
    float scale;     // the spring's value (times the size for the outer shape)
};

uintptr_t CompassQuestEffectProc(const FrameMsgHdr* hdr, void* data, void* result);
// The burst's values now (for its owner and the windows' tests).
void CompassQuestEffectGetValues(FrameId frameId, CompassQuestEffectValues* out);
// The alpha at a time t of the burst (seconds, clamped to 0..1).
uint32_t CompassQuestEffectAlpha(float t);
