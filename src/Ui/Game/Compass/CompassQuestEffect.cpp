/*
 * Animates two tinted quads for one second and then destroys its own frame. The create message
 * allocates the state in the frame's parameter slot and registers for the prepare broadcast; each
 * prepare ages the burst through Step, which sets scale and alpha and has Place write them to the
 * models. Painting only hands the models over, and the destroy message frees everything. The
 * messages in between rely on the state made at creation.
 */
#include "Ui/Game/Compass/CompassQuestEffect.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t MSG_GET_VALUES = FRAME_MSG_EX;
constexpr uint32_t EFFECT_LAYER = 4, EFFECT_OP = 7;
constexpr uint32_t EFFECT_COLOR = 0xFF8019;  // orange, alpha apart
constexpr float PI = std::numbers::pi_v<float>;
// The two shapes' texture rectangles: the outer shape, then the inner one.
constexpr Coord2f SHAPE_UV[2][2] = {{{0, 0}, {0.5f, 1}}, {{0.5f, 0}, {1, 1}}};

struct Effect {
    float size = 0;
    FrameId frame = 0;
    HGrModel shapes[2] = {};
    MathSmoothState scale{0.5f, 0.0001f, 0.0001f, 0};
    float age = 0;
    uint32_t alpha = 0;
};

Effect* Get(const FrameMsgHdr* hdr) {
    return static_cast<Effect*>(*hdr->param);
}

void Place(Effect* e) {
    FrameRect inner;
    FrameGetInnerRect(e->frame, &inner);
    const float centre[3] = {(inner.x1 - inner.x0) / 2, (inner.y1 - inner.y0) / 2, 0};
    const float t = std::min(e->age, 1.0f);
    // The shapes turn in opposite directions, by 162 and 270 degrees over the second; the second
    // shape is also drawn 1.65 times as large.
    const float angles[2] = {-t * PI * 3 / 5 * 1.5f, t * PI * 1.5f};
    const float scales[2] = {e->size * e->scale.value, e->size * e->scale.value * 1.65f};
    const float axis[3] = {0, 0, -1};
    for (int i = 0; i < 2; ++i) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, centre);
        GrTransRotate(GR_TRANSFORM_WORLD, angles[i], axis);
        GrTransScaleUniform(GR_TRANSFORM_WORLD, scales[i]);
        GrModelSetWorldTransform(e->shapes[i], 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetColor(e->shapes[i], e->alpha << 24 | EFFECT_COLOR);
    }
}

void Step(Effect* e, float elapsed) {
    e->age += elapsed;
    const float t = std::min(e->age, 1.0f);
    // The target drops at 0.5 seconds, which makes one spring do both the swelling and the
    // shrinking.
    e->scale.target = t < 0.5f ? 1.0f : 0.0001f;
    MathSmoothDamp(&e->scale, elapsed);
    e->alpha = CompassQuestEffectAlpha(t);
    Place(e);
    // Must come last: destroying the frame leads to FRAME_MSG_DESTROY, which deletes e.
    if (e->age > 1)
        FrameDestroy(e->frame);
}

}  // namespace

uint32_t CompassQuestEffectAlpha(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Fades in over the first tenth and out over the last: t = 0.05 gives about 108, and the
    // middle gives floor(0.85 x 255) = 216. The second clamp absorbs rounding at the ends.
    float a = t <= 0.1f ? t / 0.1f : t <= 0.9f ? 1.0f : 1 - (t - 0.9f) / 0.1f;
    a = std::clamp(a, 0.0f, 1.0f);
    return static_cast<uint32_t>(std::floor(a * 0.85f * 255));
}

uintptr_t CompassQuestEffectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class's own messages
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            auto* e = new Effect;
            *hdr->param = e;
            // data points to the create parameter, which is itself a pointer to the float, hence
            // the two steps. Without one the size is 0 and the shapes have no extent.
            const auto* size = data ? *static_cast<const float* const*>(data) : nullptr;
            e->size = size ? *size : 0;
            e->frame = hdr->frameId;
            HGrMaterial material = FrModelCreateArtMaterial(UiArtName(COMPASS_QUEST_EFFECT_ART), EFFECT_OP, 0);
            for (int i = 0; i < 2; ++i) {
                e->shapes[i] = FrModelCreateQuad(FrameRect{-1, -1, 1, 1}, SHAPE_UV[i][0], SHAPE_UV[i][1], material);
                GrModelSetLayer(e->shapes[i], COMPASS_MODEL_LAYER);
            }
            HandleClose(material);
            // Gives the models a pose and alpha 0 before the first prepare message, so nothing
            // shows too early in full colour.
            Place(e);
            FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_PREPARE);
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (auto* e = Get(hdr)) {
                for (HGrModel model : e->shapes)
                    HandleClose(model);
                delete e;
                *hdr->param = nullptr;
            }
            return 0;
        case FRAME_MSG_PAINT:
            FrameAddContentModels(hdr->frameId, 2, Get(hdr)->shapes, EFFECT_LAYER);
            return 0;
        case FRAME_MSG_PREPARE:
            Step(Get(hdr), data ? *static_cast<const float*>(data) : 0.0f);
            return 0;
        case MSG_GET_VALUES: {
            const Effect* e = Get(hdr);
            *static_cast<CompassQuestEffectValues*>(result) = {e->age, e->alpha, e->scale.value};
            return 0;
        }
        default: return 0;
    }
}

void CompassQuestEffectGetValues(FrameId frameId, CompassQuestEffectValues* out) {
    // The message number belongs to this class; a frame of another class could ignore it or read
    // it differently, leaving out unfilled.
    ASSERTMSG(FrameHasClass(frameId, CompassQuestEffectProc), "FrameHasClass(frameId, CompassQuestEffectProc)");
    FrameSendMsg(frameId, MSG_GET_VALUES, nullptr, out);
}
