/*
 * Runs one page of character creation, on which a vertical slider edits the height field of the
 * creation context. A move of the slider is written to the context, and broadcasts about the
 * character send the stored value back to the slider. On frame preparation the page asks the scene
 * where the character stands, places the slider, marker and label again when that has changed
 * enough, and then shifts the thumb's texture. The slider's own procedure builds the thumb model
 * and sends the page a second handle on it, so slider and page each close their own.
 */
#include "Ui/Game/CharCreate/CrBody.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Char/CharData.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiPregame.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t TEXT_LABEL = 418, LABEL_STYLE = 0x24000, LABEL_TEXT_STYLE = 8, LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t LABEL_FONT_STYLE = 16;
constexpr uint32_t ART_THUMB = 164459, ART_TRACK = 164461, ART_MARKER = 164463, SOUND_CHANGED = 175332;
constexpr uint32_t ART_TEXTURE_FLAGS = 0x30, ART_OP = 7, ART_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t THUMB_LAYER_FLAGS = 0x800, TRACK_LAYER_FLAGS = 0;
constexpr float TRACK_WIDTH = 16, TRACK_V_BOTTOM = 0.693359375f;
constexpr float THUMB_HEIGHT = 32, THUMB_SEAM_U = 0.830078125f, THUMB_V_BOTTOM = 0.015625f, THUMB_V_TOP = 0.984375f;
constexpr float SWAY_AMPLITUDE = 0.011021f, SWAY_RATE = 5.737337f;
// The change limit is a ratio of the last placed height, not a distance, and the last value is an
// opacity.
constexpr float FADE_SECONDS = 1, SIGNIFICANT_CHANGE = 0.1f, FADED = 0.2f;
constexpr uint32_t FADE_FROM_SOURCE = 4;

// The marker over the character's height: the marker art over the whole frame.
uintptr_t MarkerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1)
            FrameAddContentNineGridThirds(hdr->frameId, paint.outer, UiArtName(ART_MARKER), Coord2f{32, 32}, 7, 0, 0,
                                          nullptr);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The slider's thumb element: the stretched thumb model over the element's rectangle; the
// slider keeps the model to move it, the page gets a handle of its own to sway its texture.
void AddThumb(FrameId self, const FrameAddElementMsg& add) {
    FrModelVertex vertices[6];
    CrBodyThumbVertices(add.rect, vertices);
    HGrMaterial material = UiArtFileMaterial(ART_THUMB, ART_TEXTURE_FLAGS, ART_OP, THUMB_LAYER_FLAGS, ART_MATERIAL_FLAGS);
    // The 2 stands for two quads side by side, sharing the middle pair of the six vertices.
    HGrModel model = UiArtCreateStrip(vertices, 2, material);
    HandleClose(material);
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const float none[3] = {0, 0, 0};
    // A zero shift gives the model a texture transform from the start, equal to the sway at time
    // 0.
    GrTransTranslate(GR_TRANSFORM_TEXTURE, none);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    FrameAddContentModels(self, 1, &model, add.layer);
    // The duplicate belongs to the page from here on, and KeepThumb closes it later. The original
    // handle goes to the slider through outModel, or is closed below when the slider does not ask
    // for it.
    FrameSendMsg(FrameGetParent(self), CR_BODY_MSG_THUMB_MODEL, HandleDuplicate(model), nullptr);
    if (add.outModel)
        *add.outModel = model;
    else
        HandleClose(model);
}

class CBodyScale : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create parameter is the address of a context pointer, hence the double indirection.
        // The page uses the context without ever releasing it.
        m_context = *static_cast<CrContext* const*>(data);
        ASSERTMSG(m_context, "msg.createParam");
        const FrameId label = FrameCreate(m_frameId, LABEL_STYLE, CR_BODY_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), u"Label");
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{LABEL_FONT_STYLE}), nullptr);
        FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
        // This range lives on the stack, so the slider has to read it while it is being created.
        const CtlSliderRange range{CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};
        FrameCreate(m_frameId, 0, CR_BODY_CHILD_SLIDER, CrBodySliderProc, const_cast<CtlSliderRange*>(&range),
                    u"ScaleSlider");
        const FrameId marker = FrameCreate(m_frameId, 0, CR_BODY_CHILD_MARKER, MarkerProc, nullptr, u"SliderMarker");
        FrameSetMouseFlags(marker, 0, 0xFFFFFFFF);
        // The slider has to exist by now, since the value is sent to it as a message.
        RefreshValue();
        FrameApplyForm(m_frameId, u"CharCreate-AppearanceBodyScale");
        for (uint32_t msgId : kMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    void OnDestroy() override {
        for (uint32_t msgId : kMessages)
            FrameUnregisterBroadcast(m_frameId, msgId);
        // Closes only the page's own handle on the thumb.
        HandleCloseSafe(m_thumb);
        m_thumb = nullptr;
    }

    // Takes over the handle it is given. The slider may build its thumb more than once, so the
    // handle held before is closed first.
    void KeepThumb(HGrModel model) {
        HandleCloseSafe(m_thumb);
        m_thumb = model;
    }

    // The track strip at the page's right edge, up to the root frame's height.
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        const FrameRect strip{paint.width - TRACK_WIDTH, 0, paint.width, FrameGetScreenSize().y};
        HGrMaterial material = UiArtFileMaterial(ART_TRACK, ART_TEXTURE_FLAGS, ART_OP, TRACK_LAYER_FLAGS, ART_MATERIAL_FLAGS);
        HGrModel model = FrModelCreateQuad(strip, Coord2f{0, 0}, Coord2f{1, TRACK_V_BOTTOM}, material);
        HandleClose(material);
        FrameAddContentModels(m_frameId, 1, &model, 0);
        HandleClose(model);
    }

    // The signed value travels inside the message pointer, widened through intptr_t so that -8
    // keeps its sign. OnChildNotify unpacks it the same way.
    void RefreshValue() {
        const int32_t value = CrBodyScaleValue(m_context->Field(CHAR_APPEARANCE_HEIGHT));
        FrameSendMsg(Child(CR_BODY_CHILD_SLIDER), CTL_SLIDER_MSG_SET_VALUE,
                     reinterpret_cast<void*>(static_cast<intptr_t>(value)), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != CR_BODY_CHILD_SLIDER ||
            (n.notifyId != CTL_SLIDER_NOTIFY_CHANGED && n.notifyId != CTL_SLIDER_NOTIFY_RELEASED))
            return;
        const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
        // A negative value is stored as its unsigned pattern: -3 becomes 0xFFFFFFFD, and
        // CrBodyScaleValue needs only the low four bits, 0xD, to get -3 back.
        m_context->SetField(CHAR_APPEARANCE_HEIGHT, static_cast<uint32_t>(value));
        UiPlaySound(UiArtName(SOUND_CHANGED), false);
    }

    void OnShow(void* data) override {
        if (!reinterpret_cast<uintptr_t>(data))
            return;
        FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, FADE_FROM_SOURCE);
        RefreshValue();
    }

    // The page takes the right half of the root frame.
    void OnLayout(void*) override {
        // Follow measures the next change against 1, so a height of 0.6 gives (0.6 - 1) / 1 = -0.4
        // and places the children for the new layout.
        m_low = m_high = 1;
        const Coord2f screen = FrameGetScreenSize();
        FrameSetRect(m_frameId, Coord2f{screen.x / 2, 0}, Coord2f{screen.x / 2, screen.y});
    }

    // Without a scene frame both ends stay 0, which CrBodySpanUsable rejects. The outputs are
    // written even when the result is false.
    bool Span(float* low, float* high) const {
        float span[2] = {0, 0};
        if (const FrameId scene = m_context->SceneFrame())
            FrameSendMsg(scene, PREGAME_MSG_GET_CREATION_SCREEN_SPAN, nullptr, span);
        *low = span[0];
        *high = span[1];
        return CrBodySpanUsable(span[0], span[1]);
    }

    // The message data is the time passed since the last frame, in seconds. It is summed even
    // before a thumb has arrived.
    void OnFramePrepare(void* data) override {
        Follow();
        m_time += *static_cast<const float*>(data);
        if (!m_thumb)
            return;
        // The push and pop leave the shared texture transform as it was; only the thumb model
        // keeps the shift.
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const float sway[3] = {CrBodyThumbSway(m_time), 0, 0};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, sway);
        GrModelSetTextureTransform(m_thumb, 0);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }

    void Follow() {
        float low = 0, high = 0;
        if (!Span(&low, &high)) {
            RefreshValue();
            Place();
            return;
        }
        // Measured against the height at the last placing, so slow drift adds up until it counts.
        // With 0.5 placed, 0.54 is a change of 0.08 and is ignored, while 0.56 is 0.12 and moves
        // the slider.
        const float change = (high - m_high) / m_high;
        // The opacity test brings back a slider that faded out while the character's height stayed
        // the same.
        if (change > SIGNIFICANT_CHANGE || change < -SIGNIFICANT_CHANGE ||
            FrameGetOpacity(Child(CR_BODY_CHILD_SLIDER)) < FADED) {
            m_low = low;
            m_high = high;
            Place();
        }
    }

    void Place() {
        const FrameId slider = Child(CR_BODY_CHILD_SLIDER);
        float low = 0, high = 0;
        if (!Span(&low, &high)) {
            // Follow calls this on every frame while the span is unusable; the flag keeps the fade
            // from starting over each time.
            if (!m_fadedOut)
                FrameFadeOpacity(slider, 1, 0, FADE_SECONDS, FADE_FROM_SOURCE);
            m_fadedOut = true;
            return;
        }
        if (m_fadedOut || FrameGetOpacity(slider) != 1)
            FrameFadeOpacity(slider, 0, 1, FADE_SECONDS, FADE_FROM_SOURCE);
        m_fadedOut = false;
        // The scene reports normalised heights, which are turned into this page's coordinates
        // before the fixed offsets are applied.
        const float ya = FrameNormalizedToLocal(m_frameId, Coord2f{0, low}).y;
        const float yb = FrameNormalizedToLocal(m_frameId, Coord2f{0, high}).y;
        const float half = FrameGetScreenSize().x / 2;
        // With ya 100, yb 500 and half 640, the slider runs from 52 to 484 and the marker from 68
        // to 468. The slider thus reaches 16 units, half the thumb's height, past the marker at
        // both ends.
        FrameSetRect(slider, Coord2f{0, ya - 48}, Coord2f{half, yb - ya + 32});
        FrameSetRect(Child(CR_BODY_CHILD_MARKER), Coord2f{half - 32, ya - 32}, Coord2f{32, yb - ya});
        Coord2f label{};
        FrameMeasure(&label, Child(CR_BODY_CHILD_LABEL), Coord2f{0, 0});
        FrameSetRect(Child(CR_BODY_CHILD_LABEL), Coord2f{half - 144, ya + 82}, label);
    }

    // One list serves both registering and unregistering, so the two stay paired. The CR_MSG
    // entries are answered in CrBodyScaleProc.
    static constexpr uint32_t kMessages[] = {FRAME_MSG_PREPARE, CR_MSG_APPEARANCE, CR_MSG_SEX, CR_MSG_PROFESSION};
    CrContext* m_context = nullptr;
    // m_high is the height the children were last placed for, or 1 after a layout.
    float m_low = 1, m_high = 1, m_time = 0;
    bool m_fadedOut = false;
    HGrModel m_thumb = nullptr;
};

}  // namespace

// For a rectangle from 0 to 640 the seam lies at 553. For one from 0 to 60 it would lie at -27 and
// is held at 0, which leaves the left quad without width.
void CrBodyThumbVertices(const FrameRect& rect, FrModelVertex out[6]) {
    const float w = rect.x1 - rect.x0;
    // A thumb narrower than the fixed part shows only that part, squeezed.
    const float seam = std::max(rect.x0, rect.x1 - CR_BODY_THUMB_CAP);
    const float xs[3] = {rect.x0, seam, rect.x1};
    // The outer edges are drawn in by half a unit of the drawn width, about 0.0008 at 640. The
    // rectangle must have a width above 0.
    const float us[3] = {0.5f / w, THUMB_SEAM_U, 1 - 0.5f / w};
    for (int i = 0; i < 3; ++i) {
        // The two rows share their columns, so vertex i + 3 lies directly below vertex i.
        out[i] = FrModelVertex{xs[i], rect.y1, 0, us[i], THUMB_V_TOP};
        out[i + 3] = FrModelVertex{xs[i], rect.y0, 0, us[i], THUMB_V_BOTTOM};
    }
}

// A sine that starts at 0 and repeats about every 1.1 seconds (2 pi / 5.737).
float CrBodyThumbSway(float seconds) {
    return SWAY_AMPLITUDE * std::sin(SWAY_RATE * seconds);
}

// Changes the standard slider in three places and leaves the rest to the base procedure, which is
// set when the class is created.
uintptr_t CrBodySliderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.styles |= CTL_SLIDER_STYLE_VERTICAL;
            *create.baseProc = CtlSliderProc;
            return 0;
        }
        // Answered here without calling the base procedure, for the thumb and for other elements
        // alike.
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind == CTL_SLIDER_DRAW_THUMB)
                AddThumb(hdr->frameId, add);
            else if (add.outModel)
                *add.outModel = nullptr;  // no track: the page draws its own strip
            return 0;
        }
        case CTL_SLIDER_MSG_GET_METRICS:
            // The thumb spans the slider, which is half the root frame wide.
            *static_cast<CtlSliderMetrics*>(data) = CtlSliderMetrics{TRACK_WIDTH, THUMB_HEIGHT, FrameGetScreenSize().x / 2};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Moves the four bits to the top and shifts them back with the sign: 0xD becomes 0xD0000000 and
// then -3, while 7 stays 7. Higher bits of the field are dropped.
int32_t CrBodyScaleValue(uint32_t field) {
    return static_cast<int32_t>((field & 0xF) << 28) >> 28;
}

// Both ends at 0 mean that no span was reported. A span of -0.5 to 0.4 passes, while a high end of
// 1.2 is off the screen and fails.
bool CrBodySpanUsable(float low, float high) {
    return !(low == 0 && high == 0) && high <= 1 && low >= -1;
}

uintptr_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // CBodyScale has no handler of its own for these broadcasts, so they are routed by hand. Each
    // may mean that the stored height has changed.
    if (hdr->msgId == CR_MSG_APPEARANCE || hdr->msgId == CR_MSG_SEX || hdr->msgId == CR_MSG_PROFESSION) {
        UiCtlInstanceGet<CBodyScale>(hdr)->RefreshValue();
        return 0;
    }
    if (hdr->msgId == CR_BODY_MSG_THUMB_MODEL) {
        UiCtlInstanceGet<CBodyScale>(hdr)->KeepThumb(static_cast<HGrModel>(data));
        return 0;
    }
    return UiCtlInstanceProc<CBodyScale>(hdr, data, result);
}
