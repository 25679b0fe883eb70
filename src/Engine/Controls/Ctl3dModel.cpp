// The 3D model view: see Ctl3dModel.h.
#include "Engine/Controls/Ctl3dModel.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"

#include <algorithm>

namespace {

// Shows one lit model inside a frame, through a window procedure with a CCtl3dModel instance for
// each frame and a few functions that wrap its messages. The create message stores the instance in
// the frame's param slot, the CTL_3DMODEL messages set its eye, target, light and model, and the
// render message draws with them. Draw asserts on a missing model or light, so both have to be set
// before the frame is rendered.
constexpr float FIELD_OF_VIEW = 0.5235988f;  // 30 degrees
constexpr float FAR_DISTANCE = 1000;

// The window instance: builds its layout, which this view leaves empty.
class CCtl3dModel {
public:
    virtual ~CCtl3dModel() {
        ReleaseLight();
        HandleCloseSafe(m_model);
    }
    virtual void BuildLayout(Ui::CLayout*) {}

    void ReleaseLight() {
        // The light is closed before the zone it was created in.
        HandleCloseSafe(m_light);
        HandleCloseSafe(m_lightZone);
        // Cleared because SetLight can return without making a new light, and Draw tests the
        // handle.
        m_light = m_lightZone = nullptr;
    }

    FrameId m_frameId = 0;
    Ui::CLayout m_layout;
    float m_eye[3] = {}, m_target[3] = {};
    HGrLight m_light = nullptr;
    HGrLightZone m_lightZone = nullptr;
    HModel m_model = nullptr;
    TArray<HGrModel> m_renderList{64};
};

void SetLight(CCtl3dModel* v, const Ctl3dModelLight& l) {
    v->ReleaseLight();
    // With both intensities at zero the view is left without a light, a state that Draw does not
    // accept.
    if (l.lightIntensity == 0 && l.ambientIntensity == 0)
        return;
    v->m_lightZone = GrLightZoneCreate(1);
    v->m_light = GrLightCreateInZone(v->m_lightZone, GR_LIGHT_DIRECTIONAL, l.lightColor, l.lightIntensity);
    GrLightSetDirection(v->m_light, l.direction, false);
    GrLightSetSecondaryColor(v->m_light, l.ambientColor, l.ambientIntensity);
    // The light stays off between renders; Draw turns it on just around its own render call.
    GrLightDisable(v->m_light);
}

void SetModel(CCtl3dModel* v, const char16_t* filename) {
    HandleCloseSafe(v->m_model);
    v->m_renderList.Grow(0, 0);
    static const float origin[3] = {0, 0, 0};
    v->m_model = ModelCreate(filename, origin, 0x32, nullptr);
    // When creation fails the old model is already closed, so the view has none until another
    // SetModel succeeds.
    if (!v->m_model)
        return;
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // A step of zero seconds fills the render list without moving the animation on, so that there
    // is a first entry to take the world transform.
    ModelAnimate(v->m_model, 0, &v->m_renderList, 0);
    ASSERTMSG(0 < v->m_renderList.Count(), "index < m_count");
    GrModelSetWorldTransform(v->m_renderList[0], 0);
}

void Draw(CCtl3dModel* v) {
    ASSERTMSG(v->m_model, "m_model");
    ASSERTMSG(v->m_light, "m_light");
    HGrDevice device = FrTickGetDevice();
    ASSERTMSG(device, "device");
    // Only seconds is used; the other three are there to receive the rest of what the call
    // returns.
    float seconds = 0, average, carry, pending;
    FrTickGetDeltas(&seconds, &average, &carry, &pending);
    v->m_renderList.Grow(0, 0);
    ModelAnimate(v->m_model, seconds, &v->m_renderList, 0);
    // Both transforms are pushed here and popped in reverse order at the end, so this view's
    // camera does not stay in force for whatever is drawn next.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z in this view.
    static const float up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, v->m_eye, v->m_target, up);
    FrameSetProjection(v->m_frameId, FIELD_OF_VIEW, FAR_DISTANCE, 0);
    const uint32_t count = v->m_renderList.Count();
    GrModelCaptureFrustumArray(count, v->m_renderList.Ptr());
    GrModelSetLightZone(count, v->m_renderList.Ptr(), v->m_lightZone);
    // Clears depth alone: the colours already drawn stay as the background, and their depth cannot
    // hide the model.
    GrDeviceClear(device, DDI_CLEAR_DEPTH, 0);
    GrLightEnable(v->m_light);
    // The haze in force is saved, set to zero for this model and brought back by the pop below.
    GrDevicePushHaze(device);
    GrDeviceSetHaze(device, 0, 0, 0);
    GrDeviceSetHazeHeight(device, 0, 0);
    GrDeviceRenderModels(device, count, v->m_renderList.Ptr(), 0);
    GrLightDisable(v->m_light);
    GrDevicePopHaze(device);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
}

void Send(FrameId frameId, uint32_t msgId, const void* data) {
    // The cast only fits the parameter type: for the messages sent here, Ctl3dModelProc reads data
    // through const pointers.
    FrameSendMsg(frameId, msgId, const_cast<void*>(data), nullptr);
}

}  // namespace

uintptr_t Ctl3dModelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // These messages are handled before the instance is looked up, because it does not exist yet
    // on creation and is gone after destruction.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_CLASS_INIT:
        case FRAME_MSG_CLASS_SHUTDOWN: return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* v = new CCtl3dModel;
            *hdr->param = v;
            ASSERTMSG(CtlInstanceGet<CCtl3dModel>(hdr) == v, "Ptr(hdr) == ptr");
            v->m_frameId = self;
            v->m_layout.SetFrameId(self);
            FrameEnableRender3d(self, 1);
            v->BuildLayout(&v->m_layout);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<CCtl3dModel>(hdr);
            *hdr->param = nullptr;
            // The slot is already null when the base procedure runs, so the deleted instance
            // cannot be reached through it.
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    // From FRAME_MSG_EX on, a header without a param slot is accepted, but a slot that is present
    // must hold the instance. Lower messages need both.
    if (hdr->msgId >= FRAME_MSG_EX)
        ASSERTMSG(hdr->param == nullptr || *hdr->param != nullptr, "hdr.param == NULL || *hdr.param != NULL");
    else
        ASSERTMSG(hdr->param && *hdr->param, "*hdr.param");
    auto* v = CtlInstanceGet<CCtl3dModel>(hdr);
    switch (hdr->msgId) {
        case CTL_3DMODEL_MSG_SET_EYE: std::copy_n(static_cast<const float*>(data), 3, v->m_eye); return 0;
        case CTL_3DMODEL_MSG_SET_TARGET: std::copy_n(static_cast<const float*>(data), 3, v->m_target); return 0;
        case CTL_3DMODEL_MSG_SET_LIGHT: SetLight(v, *static_cast<const Ctl3dModelLight*>(data)); return 0;
        case CTL_3DMODEL_MSG_SET_MODEL: SetModel(v, static_cast<const char16_t*>(data)); return 0;
        case CTL_3DMODEL_MSG_PLAY_SEQUENCE: {
            const auto& s = *static_cast<const Ctl3dModelSequence*>(data);
            // The sequence goes straight to the current model and is not stored, so it has to be
            // sent again after SetModel has made a new one.
            ModelPlaySequence(v->m_model, s.sequenceId, s.playFlags);
            return 0;
        }
        case FRAME_MSG_RENDER_3D: Draw(v); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            v->m_layout.Apply(FrameRect{0, 0, l.width, l.height});
            // Leaves the switch rather than returning, so the base procedure handles the layout
            // message too.
            break;
        }
        case FRAME_MSG_MEASURE: {
            const uintptr_t r = FrameCallBaseProc(hdr, data, result);
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const Coord2f size = v->m_layout.Measure(Coord2f{m.width, m.height});
            // The base procedure has run first; a layout size of 0 by 0 leaves its result
            // standing, and any other size replaces it.
            if (size.x != 0 || size.y != 0)
                *m.size = size;
            return r;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void Ctl3dModelSetEye(FrameId frameId, const float point[3]) {
    Send(frameId, CTL_3DMODEL_MSG_SET_EYE, point);
}

void Ctl3dModelSetTarget(FrameId frameId, const float point[3]) {
    Send(frameId, CTL_3DMODEL_MSG_SET_TARGET, point);
}

void Ctl3dModelSetLight(FrameId frameId, const float direction[3], const uint8_t lightColor[3], float lightIntensity,
                        const uint8_t ambientColor[3], float ambientIntensity) {
    Ctl3dModelLight light{};
    std::copy_n(ambientColor, 3, light.ambientColor);
    light.ambientIntensity = ambientIntensity;
    std::copy_n(direction, 3, light.direction);
    std::copy_n(lightColor, 3, light.lightColor);
    light.lightIntensity = lightIntensity;
    // light lives on this function's stack, so the handler has to be done with the pointer when
    // Send returns.
    Send(frameId, CTL_3DMODEL_MSG_SET_LIGHT, &light);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t* filename) {
    Send(frameId, CTL_3DMODEL_MSG_SET_MODEL, filename);
}

void Ctl3dModelPlaySequence(FrameId frameId, uint32_t sequenceId, uint32_t playFlags) {
    // playFlags comes first in the struct, the reverse of the parameter order.
    Ctl3dModelSequence sequence{playFlags, sequenceId};
    Send(frameId, CTL_3DMODEL_MSG_PLAY_SEQUENCE, &sequence);
}
