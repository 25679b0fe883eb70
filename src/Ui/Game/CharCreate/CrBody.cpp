#include "Ui/Game/CharCreate/CrBody.h"

#include "Base/Os/Assert.h"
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

namespace {

constexpr uint32_t TEXT_LABEL = 418, LABEL_STYLE = 0x24000, LABEL_TEXT_STYLE = 8, LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t LABEL_FONT_STYLE = 16;
constexpr uint32_t ART_MARKER = 164463, SOUND_CHANGED = 175332;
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

class CBodyScale : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        m_context = *static_cast<CrContext* const*>(data);
        ASSERTMSG(m_context, "msg.createParam");
        const FrameId label = FrameCreate(m_frameId, LABEL_STYLE, CR_BODY_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), u"Label");
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{LABEL_FONT_STYLE}), nullptr);
        FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
        const CtlSliderRange range{CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};
        FrameCreate(m_frameId, CTL_SLIDER_STYLE_VERTICAL, CR_BODY_CHILD_SLIDER, UiCtlSliderProc,
                    const_cast<CtlSliderRange*>(&range), u"ScaleSlider");
        const FrameId marker = FrameCreate(m_frameId, 0, CR_BODY_CHILD_MARKER, MarkerProc, nullptr, u"SliderMarker");
        FrameSetMouseFlags(marker, 0, 0xFFFFFFFF);
        RefreshValue();
        FrameApplyForm(m_frameId, u"CharCreate-AppearanceBodyScale");
        for (uint32_t msgId : kMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    void OnDestroy() override {
        for (uint32_t msgId : kMessages)
            FrameUnregisterBroadcast(m_frameId, msgId);
    }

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
        m_context->SetField(CHAR_APPEARANCE_HEIGHT, static_cast<uint32_t>(value));
        UiPlaySound(UiArtName(SOUND_CHANGED), false);
    }

    void OnShow(void* data) override {
        if (!reinterpret_cast<uintptr_t>(data))
            return;
        FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, FADE_FROM_SOURCE);
        RefreshValue();
    }

    void OnLayout(void*) override { m_low = m_high = 1; }

    bool Span(float* low, float* high) const {
        float span[2] = {0, 0};
        if (const FrameId scene = m_context->SceneFrame())
            FrameSendMsg(scene, PREGAME_MSG_GET_CREATION_SCREEN_SPAN, nullptr, span);
        *low = span[0];
        *high = span[1];
        return CrBodySpanUsable(span[0], span[1]);
    }

    void OnFramePrepare(void*) override {
        float low = 0, high = 0;
        if (!Span(&low, &high)) {
            RefreshValue();
            Place();
            return;
        }
        const float change = (high - m_high) / m_high;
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
            if (!m_fadedOut)
                FrameFadeOpacity(slider, 1, 0, FADE_SECONDS, FADE_FROM_SOURCE);
            m_fadedOut = true;
            return;
        }
        if (m_fadedOut || FrameGetOpacity(slider) != 1)
            FrameFadeOpacity(slider, 0, 1, FADE_SECONDS, FADE_FROM_SOURCE);
        m_fadedOut = false;
        const float ya = FrameNormalizedToLocal(m_frameId, Coord2f{0, low}).y;
        const float yb = FrameNormalizedToLocal(m_frameId, Coord2f{0, high}).y;
        const float half = FrameGetScreenSize().x / 2;
        FrameSetRect(slider, Coord2f{0, ya - 48}, Coord2f{half, yb - ya + 32});
        FrameSetRect(Child(CR_BODY_CHILD_MARKER), Coord2f{half - 32, ya - 32}, Coord2f{32, yb - ya});
        Coord2f label{};
        FrameMeasure(&label, Child(CR_BODY_CHILD_LABEL), Coord2f{0, 0});
        FrameSetRect(Child(CR_BODY_CHILD_LABEL), Coord2f{half - 144, ya + 82}, label);
    }

    static constexpr uint32_t kMessages[] = {FRAME_MSG_PREPARE, CR_MSG_APPEARANCE, CR_MSG_SEX, CR_MSG_PROFESSION};
    CrContext* m_context = nullptr;
    float m_low = 1, m_high = 1;
    bool m_fadedOut = false;
};

}  // namespace

int32_t CrBodyScaleValue(uint32_t field) {
    return static_cast<int32_t>((field & 0xF) << 28) >> 28;
}

bool CrBodySpanUsable(float low, float high) {
    return !(low == 0 && high == 0) && high <= 1 && low >= -1;
}

uintptr_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CR_MSG_APPEARANCE || hdr->msgId == CR_MSG_SEX || hdr->msgId == CR_MSG_PROFESSION) {
        UiCtlInstanceGet<CBodyScale>(hdr)->RefreshValue();
        return 0;
    }
    return UiCtlInstanceProc<CBodyScale>(hdr, data, result);
}

uintptr_t CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
