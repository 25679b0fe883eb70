/*
 * Animates an icon's model: opacity, position and scale follow key frames over time. Creation
 * copies the three tracks and evaluates them at time 0, then an update broadcast advances the
 * elapsed time and evaluates them again. Painting reads the stored values and turns them into a
 * world transform and a colour for the model. When the longest track has run out, the broadcast is
 * dropped and the parent is notified. The two model builders at the end make unit quads that can
 * serve as such models.
 */
#include "Ui/Game/GmEffectFloater.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiIcon.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t MSG_GET_VALUES = 120;
constexpr uint32_t LAYER_FLOATER = 5;
constexpr uint32_t ICON_OP = 7, ICON_LAYER_FLAGS = 0x19A, ICON_MATERIAL_FLAGS = 0x20003E2;

// A track with its keys' start times.
struct Track {
    std::vector<GmEffectFloaterKey> keys;
    std::vector<float> start;
    void Set(const GmEffectFloaterKey* k, uint32_t count) {
        ASSERTMSG(k && count, "keyCount");
        keys.assign(k, k + count);
        // Durations become running start times: 0, 0.2 and 0.3 give starts 0, 0.2 and 0.5. The
        // first key's duration is skipped, so a track starts at 0.
        start.resize(count);
        float t = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (i)
                t += keys[i].duration;
            start[i] = t;
        }
    }
    // Needs a filled track: back() on an empty vector is undefined, so Set must have run first.
    float Length() const { return start.back(); }
};

// At t = 0.125, running from 0 to 1, linear gives 0.125, ease-in about 0.002 and ease-out 0.5.
float Interpolate(uint32_t type, float a, float b, float t) {
    switch (type) {
        case GM_EFFECT_FLOATER_LINEAR: return a + (b - a) * t;
        case GM_EFFECT_FLOATER_EASE_IN: return a + (b - a) * (t * t * t);
        case GM_EFFECT_FLOATER_EASE_OUT: return a + (b - a) * std::cbrt(t);
        default: return a;
    }
}

// Holds the first value before the track and the last value after it. With starts 0, 0.2 and 0.5,
// time 0.3 selects key 1, and t is 0.1 / 0.3, a third of the way to key 2.
float Eval(const Track& track, float time, uint32_t component) {
    const auto& keys = track.keys;
    if (time <= track.start.front())
        return keys.front().value[component];
    if (time >= track.start.back())
        return keys.back().value[component];
    // The last key starting at or before the time.
    const size_t i = static_cast<size_t>(std::upper_bound(track.start.begin(), track.start.end(), time) -
                                         track.start.begin()) - 1;
    // The two early returns leave a time before the last start, so key i + 1 exists.
    const float span = track.start[i + 1] - track.start[i];
    const float t = span > 0 ? (time - track.start[i]) / span : 1.0f;
    return Interpolate(keys[i + 1].type, keys[i].value[component], keys[i + 1].value[component], t);
}

class CFloater : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The message data points at the creation parameter, which is itself a pointer, hence the
        // double indirection.
        const auto* create = *static_cast<const GmEffectFloaterCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        const float* r = create->rect;
        ASSERTMSG(r[2] >= r[0] && r[3] >= r[1], "MathRectIsValid(rect)");
        m_model = create->model ? static_cast<HGrModel>(HandleDuplicate(create->model)) : nullptr;
        std::copy(r, r + 4, m_rect);
        m_baseScale[0] = create->baseScale[0], m_baseScale[1] = create->baseScale[1];
        m_opacity.Set(create->opacity, create->opacityCount);
        m_position.Set(create->position, create->positionCount);
        m_scale.Set(create->scale, create->scaleCount);
        // A shorter track holds its last value until the longest one ends.
        m_duration = std::max({m_opacity.Length(), m_position.Length(), m_scale.Length()});
        // Gives a paint that comes before the first update its starting values.
        Evaluate();
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
    }
    void OnDestroy() override {
        if (m_model)
            HandleClose(m_model);
        m_model = nullptr;
    }
    void OnUpdate(void* data) override {
        if (m_done)
            return;
        m_elapsed += static_cast<const FrameUpdateMsg*>(data)->raw;
        if (m_elapsed >= m_duration) {
            // Stopping at the exact end makes each track return its last key's value, however far
            // the update overshot.
            m_elapsed = m_duration;
            m_done = true;
        }
        Evaluate();
        FrameInvalidate(m_frameId);
        // No member is used after the notification, since the parent may remove the floater in
        // response.
        if (m_done) {
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            FrameNotifyParent(m_frameId, GM_EFFECT_FLOATER_NOTIFY_DONE, nullptr, nullptr);
        }
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & (1u << LAYER_FLOATER)))
            return;
        ASSERTMSG(m_rect[2] >= m_rect[0] && m_rect[3] >= m_rect[1], "MathRectIsValid(rect)");
        if (!m_model)
            return;
        float width = m_values.scale * m_baseScale[0], height = m_values.scale * m_baseScale[1];
        float x = m_values.position[0], y = m_values.position[1];
        if (FrameTestStyles(m_frameId, GM_EFFECT_FLOATER_STYLE_RELATIVE)) {
            width *= paint.width, x *= paint.width;
            height *= paint.height, y *= paint.height;
        }
        const float rw = m_rect[2] - m_rect[0], rh = m_rect[3] - m_rect[1];
        const float at[3] = {x, y, 0};
        const float scale[3] = {rw > 0 ? width / rw : 0, rh > 0 ? height / rh : 0, 1};
        // Moves the rectangle's centre to the origin, so scaling grows the model about its middle
        // and the position says where that middle lands.
        const float centre[3] = {-(m_rect[0] + m_rect[2]) / 2, -(m_rect[1] + m_rect[3]) / 2, 0};
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, at);
        GrTransScale(GR_TRANSFORM_WORLD, scale);
        GrTransTranslate(GR_TRANSFORM_WORLD, centre);
        GrModelSetWorldTransform(m_model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        // Opacity outside 0 to 1 is clamped before it is packed into the top byte: 0.5 gives 128,
        // so the colour is 0x80FFFFFF.
        const auto alpha = static_cast<uint32_t>(std::lround(std::clamp(m_values.opacity, 0.0f, 1.0f) * 255));
        GrModelSetColor(m_model, (alpha << 24) | 0xFFFFFFu);
        FrameAddContentModels(m_frameId, 1, &m_model, LAYER_FLOATER);
    }

    void Evaluate() {
        m_values.elapsed = m_elapsed, m_values.duration = m_duration;
        m_values.opacity = Eval(m_opacity, m_elapsed, 0);
        m_values.position[0] = Eval(m_position, m_elapsed, 0);
        m_values.position[1] = Eval(m_position, m_elapsed, 1);
        m_values.scale = Eval(m_scale, m_elapsed, 0);
    }

    HGrModel m_model = nullptr;
    float m_rect[4]{}, m_baseScale[2]{};
    Track m_opacity, m_position, m_scale;
    float m_elapsed = 0, m_duration = 0;
    bool m_done = false;
    // Written by Evaluate; read by OnPaint and by the values message.
    GmEffectFloaterValues m_values{};
};

}  // namespace

float GmEffectFloaterEval(const GmEffectFloaterKey* keys, uint32_t count, float time, uint32_t component) {
    Track track;
    track.Set(keys, count);
    return Eval(track, time, component);
}

void GmEffectFloaterGetValues(FrameId frameId, GmEffectFloaterValues* out) {
    ASSERTMSG(FrameHasClass(frameId, GmEffectFloaterProc), "FrameHasClass(frameId, GmEffectFloaterProc)");
    FrameSendMsg(frameId, MSG_GET_VALUES, nullptr, out);
}

// Skill 0 gives null. The material handle is closed once the quad is made, and the returned model
// handle belongs to the caller.
HGrModel GmEffectCreateSkillModel(uint32_t skillId) {
    HGrTexture texture = skillId ? UiIconGetSkillTexture(skillId) : nullptr;
    if (!texture)
        return nullptr;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &ICON_OP, &ICON_LAYER_FLAGS, nullptr, nullptr, ICON_MATERIAL_FLAGS, 0);
    HGrModel model = FrModelCreateQuad(FrameRect{0, 0, 1, 1}, Coord2f{0, 0}, Coord2f{1, 1}, material);
    HandleClose(material);
    return model;
}

HGrModel GmEffectCreateImageModel(HFrameImageList list, uint32_t index) {
    if (!list)
        return nullptr;
    Coord2f texDims{}, texPos{};
    HGrMaterial material = FrameImageListGetImage(list, index, &texDims, &texPos);
    HGrModel model = FrModelCreateQuad(FrameRect{0, 0, 1, 1}, texPos,
                                       Coord2f{texPos.x + texDims.x, texPos.y + texDims.y}, material);
    HandleClose(material);
    return model;
}

uintptr_t GmEffectFloaterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == MSG_GET_VALUES) {
        *static_cast<GmEffectFloaterValues*>(result) = UiCtlInstanceGet<CFloater>(hdr)->m_values;
        return 0;
    }
    return UiCtlInstanceProc<CFloater>(hdr, data, result);
}
