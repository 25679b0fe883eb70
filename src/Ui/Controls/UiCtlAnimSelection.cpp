// The animated selection frame: see UiCtlAnimSelection.h.
#include "Ui/Controls/UiCtlAnimSelection.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/UiArt.h"

namespace {

// Draws a band just inside a frame and scrolls its texture round it. Creation allocates a
// Selection, builds one model in unit coordinates and starts a timer; each tick moves the phase,
// writes it into the model's texture transform and asks for a repaint, and painting scales the
// same model to the frame's size. The Selection hangs on the frame's param slot from create to
// destroy, and the getters at the end reach it by sending MSG_GET.
constexpr uint32_t TIMER = 0;
constexpr uint32_t MSG_GET = FRAME_MSG_EX;  // result: const Selection**
constexpr uint32_t TEXTURE_FLAGS = 0x20, MATERIAL_FLAGS = 0x1e0, SORT_ORDER = 15;
constexpr uint32_t BAND_OPS[2] = {4, 0};
constexpr uint32_t BAND_FLAGS[2] = {0x31a, 0xb1a};
// Each row holds one band's v at the outer and at the inner edge, so the two bands cover the same
// quads with different halves of the texture.
constexpr float BAND_V[2][2] = {{0.5f, 1}, {0, 0.5f}};

struct Selection {
    FrameId frame = 0;
    float phase = 0;
    float speed = 0;
    HGrModel model = nullptr;
};

Selection* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<Selection*>(*hdr->param) : nullptr;
}

HGrModel BuildModel(float thickness) {
    // Each side of the band is one quad from the outer ring to the inner one.
    uint16_t indices[24];
    // Corner k is vertex k on the outer ring and 5 + k on the inner one. For k = 3 the triangles
    // are 3, 8, 4 and 4, 8, 9, ending on the repeated start vertices, so no index wraps round.
    for (uint16_t k = 0; k < 4; ++k) {
        const uint16_t quad[6] = {k, static_cast<uint16_t>(5 + k), static_cast<uint16_t>(k + 1),
                                  static_cast<uint16_t>(k + 1), static_cast<uint16_t>(5 + k),
                                  static_cast<uint16_t>(6 + k)};
        for (int i = 0; i < 6; ++i)
            indices[6 * k + i] = quad[i];
    }
    HGrGeoset geosets[2] = {};
    HGrMaterial materials[2] = {};
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(UI_ANIM_SELECTION_ART), TEXTURE_FLAGS);
    for (int b = 0; b < 2; ++b) {
        FrModelVertex v[10];
        UiCtlAnimSelectionBand(thickness, BAND_V[b][0], BAND_V[b][1], v);
        geosets[b] = GrGeosetCreate(10, FR_MODEL_FVF, v, 24, indices, 0);
        materials[b] = GrMaterialCreate(1, &texture, &BAND_OPS[b], &BAND_FLAGS[b], nullptr, nullptr, MATERIAL_FLAGS,
                                        SORT_ORDER);
    }
    HandleClose(texture);
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    ASSERTMSG(model, "model");
    for (int b = 0; b < 2; ++b) {
        HandleClose(geosets[b]);
        HandleClose(materials[b]);
    }
    GrModelSetOwnerTag(model, FR_MODEL_OWNER_TAG);
    GrModelSetLayer(model, FR_MODEL_RENDER_LAYER);
    return model;
}

// The push and pop leave the texture transform stack as it was found. This has to run after each
// change of phase, since painting sets only the world transform.
void ApplyPhase(const Selection& s) {
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const float offset[3] = {-s.phase, 0, 0};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
    GrModelSetTextureTransform(s.model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

float UiCtlAnimSelectionAdvance(float phase, float speed, float elapsed) {
    // With phase 0.9, speed 0.5 and 0.4 s elapsed, 1.1 becomes 0.1. fmod keeps the sign of its
    // first argument, so the result lies in 0 to 1 only while that sum is not negative.
    return std::fmod(phase + speed * elapsed, 1.0f);
}

void UiCtlAnimSelectionBand(float thickness, float v0, float v1, FrModelVertex out[10]) {
    const float t = thickness;
    const float outer[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const float inner[5][2] = {{t, t}, {1 - t, t}, {1 - t, 1 - t}, {t, 1 - t}, {t, t}};
    for (int i = 0; i < 5; ++i) {
        // The fifth vertex lies on the first but has u = 1 instead of 0; with one shared vertex
        // the last side would run backwards from 0.75 to 0.
        const float u = 0.25f * static_cast<float>(i);
        out[i] = FrModelVertex{outer[i][0], outer[i][1], 0, u, v0};
        out[5 + i] = FrModelVertex{inner[i][0], inner[i][1], 0, u, v1};
    }
}

uintptr_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    Selection* s = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!s, "!obj");
            s = new Selection;
            *hdr->param = s;
            s->frame = hdr->frameId;
            const bool thin = FrameTestStyles(hdr->frameId, UI_ANIM_SELECTION_STYLE_THIN);
            s->speed = thin ? UI_ANIM_SELECTION_SPEED_THIN : UI_ANIM_SELECTION_SPEED;
            s->model = BuildModel(thin ? UI_ANIM_SELECTION_THICKNESS_THIN : UI_ANIM_SELECTION_THICKNESS);
            ApplyPhase(*s);
            FrameSetTimer(hdr->frameId, TIMER, UI_ANIM_SELECTION_TICK);
            break;
        }
        case FRAME_MSG_PAINT:
            if (s && data) {
                const auto& paint = *static_cast<const FramePaintMsg*>(data);
                GrTransPush(GR_TRANSFORM_WORLD);
                GrTransIdentity(GR_TRANSFORM_WORLD);
                // The thickness is scaled per axis: at 10/77 a 154 x 77 frame gets sides 20 wide
                // but a top and bottom 10 high.
                const float scale[3] = {paint.width, paint.height, 1};
                GrTransScale(GR_TRANSFORM_WORLD, scale);
                GrModelSetWorldTransform(s->model, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                FrameAddContentModels(hdr->frameId, 1, &s->model, UI_ANIM_SELECTION_LAYER);
            }
            break;
        case FRAME_MSG_TIMER:
            if (s && data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER) {
                FrameSetTimer(hdr->frameId, TIMER, UI_ANIM_SELECTION_TICK);
                s->phase = UiCtlAnimSelectionAdvance(s->phase, s->speed, static_cast<const FrameTimerMsg*>(data)->elapsed);
                ApplyPhase(*s);
                FrameInvalidate(hdr->frameId);
            }
            break;
        case MSG_GET:
            if (result)
                *static_cast<const Selection**>(result) = s;
            return 0;
        case FRAME_MSG_DESTROY:
            // The slot is cleared before the base sees the message, so a later message finds no
            // Selection and the tests of s skip it.
            if (s) {
                HandleClose(s->model);
                delete s;
                *hdr->param = nullptr;
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

namespace {

const Selection* Find(FrameId frameId) {
    const Selection* s = nullptr;
    // The class check comes first because MSG_GET has this meaning only to UiCtlAnimSelectionProc;
    // for other frames s stays null.
    if (FrameIsValid(frameId) && FrameHasClass(frameId, UiCtlAnimSelectionProc))
        FrameSendMsg(frameId, MSG_GET, nullptr, &s);
    return s;
}

}  // namespace

float UiCtlAnimSelectionGetPhase(FrameId frameId) {
    const Selection* s = Find(frameId);
    return s ? s->phase : 0;
}

HGrModel UiCtlAnimSelectionGetModel(FrameId frameId) {
    const Selection* s = Find(frameId);
    // The handle is lent: no reference is added here, and the frame closes its own when it is
    // destroyed.
    return s ? s->model : nullptr;
}
