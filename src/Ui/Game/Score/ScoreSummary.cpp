#include "Ui/Game/Score/ScoreSummary.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliChat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Compass/CompassQuestEffect.h"
#include "Ui/Game/Observe/ObGameList.h"

namespace {

constexpr uint32_t SIDE_TEXT_STYLE = 10, CENTRE_TEXT_STYLE = 8;
constexpr uint32_t SIDE_A_STYLES = 0xA2300, SIDE_B_STYLES = 0xA8300, CENTRE_STYLES = 0xA4300, BURST_STYLES = 0x20;
constexpr float BURST_MIN = 24, BURST_INSET = 12;

class CScoreSummary : public CUiCtlInstance {
public:
    std::u16string m_text[2];

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    static uint32_t Color(const CharUiNotice15b& r, uint32_t side) { return r.value[side]; }

    FrameId Side(uint32_t side) {
        const int32_t code = side ? SCORE_SUMMARY_CHILD_B : SCORE_SUMMARY_CHILD_A;
        if (const FrameId made = Child(code))
            return made;
        const FrameId text =
            FrameCreate(m_frameId, side ? SIDE_B_STYLES : SIDE_A_STYLES, code, CtlTextProc, nullptr, nullptr);
        CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, SIDE_TEXT_STYLE);
        return text;
    }

    void Apply(const CharUiNotice15b& r) {
        if (Color(r, 0) || Color(r, 1)) {
            if (const FrameId centre = Child(SCORE_SUMMARY_CHILD_CENTRE))
                FrameDestroy(centre);
            for (uint32_t side = 0; side < 2; ++side) {
                const FrameId text = Side(side);
                if (r.text[side])
                    FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(r.text[side]), nullptr);
                if (const uint32_t color = Color(r, side)) {
                    const uint32_t argb = ConstColorGetArgbLight(ObColorId(color));
                    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&argb), nullptr);
                }
            }
        } else {
            for (int32_t code : {SCORE_SUMMARY_CHILD_A, SCORE_SUMMARY_CHILD_B})
                if (const FrameId side = Child(code))
                    FrameDestroy(side);
            FrameId centre = Child(SCORE_SUMMARY_CHILD_CENTRE);
            if (!centre) {
                centre = FrameCreate(m_frameId, CENTRE_STYLES, SCORE_SUMMARY_CHILD_CENTRE, CtlTextProc, nullptr, nullptr);
                CtlSendMsgArg(centre, CTL_TEXT_MSG_SET_FONT_STYLE, CENTRE_TEXT_STYLE);
            }
            if (r.text[0])
                FrameSendMsg(centre, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(r.text[0]), nullptr);
            const uint32_t white = SCORE_SUMMARY_CENTRE_COLOR;
            FrameSendMsg(centre, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&white), nullptr);
        }
        FrameInvalidateLayout(m_frameId);
    }

    void Store(const CharUiNotice15b& r) {
        for (uint32_t side = 0; side < 2; ++side)
            if (r.text[side])
                m_text[side] = r.text[side];
    }

    void Burst(uint32_t side) {
        const FrameId text = Child(side ? SCORE_SUMMARY_CHILD_B : SCORE_SUMMARY_CHILD_A);
        if (!text)
            return;
        Coord2f offset{}, extent{};
        FrameGetPlacement(text, &offset, &extent, nullptr, nullptr);
        const int32_t code = side ? SCORE_SUMMARY_CHILD_BURST_B : SCORE_SUMMARY_CHILD_BURST_A;
        if (const FrameId old = Child(code))
            FrameDestroy(old);
        float size = 2 * std::max(BURST_MIN, extent.y);
        const FrameId burst = FrameCreate(m_frameId, BURST_STYLES, code, CompassQuestEffectProc, &size, nullptr);
        const float x = side ? offset.x + extent.x - BURST_INSET : offset.x + BURST_INSET;
        FrameSetRect(burst, Coord2f{x, offset.y + extent.y / 2}, Coord2f{1, 1});
    }

    void Update(const CharUiNotice15b& r) {
        Apply(r);
        if (Color(r, 0) || Color(r, 1))
            for (uint32_t side = 0; side < 2; ++side)
                if (r.text[side] && m_text[side] != r.text[side])
                    Burst(side);
        Store(r);
    }

    void OnCreate(void* data) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        const auto* r = *static_cast<const CharUiNotice15b* const*>(data);
        if (!r)
            return;
        Store(*r);
        Apply(*r);
    }

    // The centred text at the top over the full width, the two sides below it.
    float Place(float width, float height, bool measureOnly) {
        float h4 = 0;
        if (const FrameId centre = Child(SCORE_SUMMARY_CHILD_CENTRE)) {
            Coord2f size{};
            FrameMeasure(&size, centre, Coord2f{width, 0});
            h4 = size.y;
            if (!measureOnly)
                FrameSetRect(centre, Coord2f{0, height - h4}, Coord2f{width, h4});
        }
        float sides = 0;
        for (int32_t code : {SCORE_SUMMARY_CHILD_A, SCORE_SUMMARY_CHILD_B})
            if (const FrameId side = Child(code)) {
                Coord2f size{};
                FrameMeasure(&size, side, Coord2f{width / 2, 0});
                sides = std::max(sides, size.y);
            }
        if (!measureOnly)
            for (int32_t code : {SCORE_SUMMARY_CHILD_A, SCORE_SUMMARY_CHILD_B})
                if (const FrameId side = Child(code))
                    FrameSetRect(side, Coord2f{code == SCORE_SUMMARY_CHILD_A ? 0 : width / 2, height - h4 - sides},
                                 Coord2f{width / 2, sides});
        return h4 + sides;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Place(layout.width, layout.height, false);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, Place(measure.width, 0, true)};
    }
};

}  // namespace

uintptr_t ScoreSummaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case SCORE_SUMMARY_MSG_SET:
            if (const auto* r = static_cast<const CharUiNotice15b*>(data))
                UiCtlInstanceGet<CScoreSummary>(hdr)->Update(*r);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CScoreSummary>(hdr, data, result);
}
