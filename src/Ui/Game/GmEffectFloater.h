// The effect floater: a copy of an icon's model that plays an appear animation over the
// icon (fading in, overshooting in size, settling) while the real image stays hidden, then
// tells its parent (notification 7). Three key-frame tracks drive it: opacity, position
// and scale; a key's interpolation runs from the previous key's value towards its own.
// Policies: the floater keeps its own model handle and copies of the tracks; sizes and
// positions are fractions of the floater's own size with frame style 0x1000, else pixels.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct HandleRec;
using HGrModel = HandleRec*;
using HFrameImageList = HandleRec*;

enum : uint32_t {
    GM_EFFECT_FLOATER_LINEAR = 1,
    GM_EFFECT_FLOATER_EASE_IN = 2,   // a + (b - a) t^3
    GM_EFFECT_FLOATER_EASE_OUT = 3,  // a + (b - a) t^(1/3)
};
inline constexpr uint32_t GM_EFFECT_FLOATER_NOTIFY_DONE = 7;
inline constexpr uint32_t GM_EFFECT_FLOATER_STYLE_RELATIVE = 0x1000;

// duration: seconds from the previous key (the first key's is ignored); type: the
// interpolation towards this key (any other value holds the previous value).
struct GmEffectFloaterKey {
    float duration;
    uint32_t type;
    float value[2];  // one float for opacity and scale tracks
};

struct GmEffectFloaterCreate {
    HGrModel model;
    float rect[4];  // the model's texture rectangle: left, top, right, bottom
    float baseScale[2];
    const GmEffectFloaterKey* opacity;
    uint32_t opacityCount;
    const GmEffectFloaterKey* position;
    uint32_t positionCount;
    const GmEffectFloaterKey* scale;
    uint32_t scaleCount;
};

// The floater's current values (fatal for another frame).
struct GmEffectFloaterValues {
    float elapsed, duration;
    float opacity, position[2], scale;
};
void GmEffectFloaterGetValues(FrameId frameId, GmEffectFloaterValues* out);

// A track's value at time (component 0 or 1); keys count > 0.
float GmEffectFloaterEval(const GmEffectFloaterKey* keys, uint32_t count, float time, uint32_t component);

// A model of the skill's icon: a quad over {0, 0, 1, 1} (null without an icon texture).
HGrModel GmEffectCreateSkillModel(uint32_t skillId);
// A model of an image-list image: a quad over {0, 0, 1, 1} (null without a list).
HGrModel GmEffectCreateImageModel(HFrameImageList list, uint32_t index);

uintptr_t GmEffectFloaterProc(const FrameMsgHdr* hdr, void* data, void* result);
