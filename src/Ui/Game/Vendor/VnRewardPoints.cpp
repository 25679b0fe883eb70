/*
 * Draws one line of text that is either the character's reward point balance or the price of a
 * selected unlock, and answers whether that unlock can be paid. Creation makes the text child,
 * then Update picks the wording, the colour and the layout from the two stored values. Messages
 * from the page change those values through Set, and a broadcast of the points stat leads back to
 * Update. The control and the free function VnUnlockAffordable share one payment rule, in which an
 * allowance is tried before points.
 */
#include "Ui/Game/Vendor/VnRewardPoints.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Vendor/VnAccountFeaturesSummary.h"
#include "Ui/UiApi.h"

namespace {

constexpr uint32_t TEXT_NONE = 3, TEXT_POINTS = 1070, TEXT_COMPONENT_ALLOWANCE = 1074, TEXT_COMPONENT_COST = 1075,
                   TEXT_SKILL_ALLOWANCE = 1080, TEXT_SKILL_COST = 1081;
constexpr uint32_t TEXT_STYLES = 0x380;

uint32_t Points() {
    return CharCliGetStat(VN_REWARD_POINTS_STAT);
}

// The allowance kind that pays for the unlock now (VN_UNLOCK_KINDS: the points pay).
uint32_t PayingKind(uint32_t unlockType) {
    // VnUnlockKindFor may itself give VN_UNLOCK_KINDS or more, so the range test comes before the
    // count is asked for.
    const uint32_t kind = VnUnlockKindFor(unlockType);
    return kind < VN_UNLOCK_KINDS && UiAccountFeatureGetCount(kind) ? kind : VN_UNLOCK_KINDS;
}

class CVnRewardPoints : public CUiCtlInstance {
public:
    // Holds the points balance in the mode that shows points, otherwise the cost of the selection.
    uint32_t m_value = 0;
    uint32_t m_unlockType = VN_UNLOCK_TYPE_NONE;

    FrameId Text() const { return FrameGetChild(m_frameId, VN_REWARD_POINTS_CHILD_TEXT); }
    bool ShowsPoints() const { return FrameTestStyles(m_frameId, VN_REWARD_POINTS_STYLE_SHOW_POINTS); }
    void AssertCost() const {
        ASSERTMSG(!ShowsPoints(), "!FrameTestStyles(m_frameId, REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL)");
    }

    void OnCreate(void*) override {
        const FrameId text = FrameCreate(m_frameId, TEXT_STYLES, VN_REWARD_POINTS_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        if (ShowsPoints())
            m_value = Points();
        Update();
        FrameRegisterBroadcast(m_frameId, UI_MSG_STAT_CHANGED);
    }

    bool Affordable() const { return VnUnlockAffordable(m_unlockType, m_value); }

    const char16_t* CodedText() const {
        if (ShowsPoints())
            return TextEncode(TEXT_POINTS, TEXT_PARAM_NUM1, m_value, TEXT_PARAM_END);
        if (m_unlockType >= VN_UNLOCK_TYPE_NONE)
            return TextEncodeId(TEXT_NONE);
        // Types from VN_UNLOCK_TYPE_SKILL up to just below VN_UNLOCK_TYPE_NONE take the skill
        // wording, lower ones the component wording. The early return above has already taken the
        // rest.
        const bool skill = m_unlockType >= VN_UNLOCK_TYPE_SKILL;
        const uint32_t kind = PayingKind(m_unlockType);
        if (kind < VN_UNLOCK_KINDS) {
            const uint32_t name = UiAccountFeatureGetName(kind);
            ASSERTMSG(name < TEXT_STR_COUNT, "TEXTSTRS != accountUnlockTextStr");
            return TextEncode(skill ? TEXT_SKILL_ALLOWANCE : TEXT_COMPONENT_ALLOWANCE, TEXT_PARAM_NUM1, 1,
                              TEXT_PARAM_CODED1, TextEncodeId(name), TEXT_PARAM_END);
        }
        return TextEncode(skill ? TEXT_SKILL_COST : TEXT_COMPONENT_COST, TEXT_PARAM_NUM1, m_value, TEXT_PARAM_END);
    }

    // Affordability depends on the live allowance counts and points as well as on the members, so
    // this has to run again when the stat changes even if m_value stays the same. With the colour
    // style and no unlock chosen, Affordable is false and the line takes the short colour.
    void Update() {
        CtlTextSetCodedText(Text(), CodedText());
        bool normal = true;
        if (FrameTestStyles(m_frameId, VN_REWARD_POINTS_STYLE_COLOR))
            normal = ShowsPoints() ? m_value != 0 : Affordable();
        const uint32_t colour = normal ? VN_REWARD_POINTS_COLOR : VN_REWARD_POINTS_COLOR_SHORT;
        FrameSendMsg(Text(), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&colour), nullptr);
        FrameUpdateLayout(m_frameId);
    }

    // Shared by both cost messages. An unchanged value returns early, without encoding the text or
    // laying out again.
    void Set(uint32_t* field, uint32_t value) {
        AssertCost();
        if (*field == value)
            return;
        *field = value;
        Update();
    }

    void OnStatChanged(uint32_t stat) {
        if (stat != VN_REWARD_POINTS_STAT)
            return;
        if (ShowsPoints())
            m_value = Points();
        Update();
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(Text(), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        FrameMeasure(measure.size, Text(), Coord2f{measure.width, measure.height});
    }
};

}  // namespace

// An allowance pays whatever the cost is. With a cost of 3 and 2 points, the answer is true if an
// allowance of the right kind is left and false if not. No selection counts as not affordable,
// even at cost 0.
bool VnUnlockAffordable(uint32_t unlockType, uint32_t cost) {
    if (unlockType >= VN_UNLOCK_TYPE_NONE)
        return false;
    return PayingKind(unlockType) < VN_UNLOCK_KINDS || Points() >= cost;
}

uintptr_t VnRewardPointsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_REWARD_POINTS_MSG_AFFORDABLE: {
            auto* self = UiCtlInstanceGet<CVnRewardPoints>(hdr);
            // In the mode that shows points m_value is a balance, so comparing it as a cost would
            // mean nothing.
            self->AssertCost();
            ASSERTMSG(result, "canBeAfforded");
            *static_cast<uintptr_t*>(result) = self->Affordable() ? 1 : 0;
            return 0;
        }
        case VN_REWARD_POINTS_MSG_SET_COST: {
            auto* self = UiCtlInstanceGet<CVnRewardPoints>(hdr);
            self->Set(&self->m_value, FrameWordOf(data));
            return 0;
        }
        case VN_REWARD_POINTS_MSG_SET_UNLOCK: {
            auto* self = UiCtlInstanceGet<CVnRewardPoints>(hdr);
            self->Set(&self->m_unlockType, FrameWordOf(data));
            return 0;
        }
        case UI_MSG_STAT_CHANGED: UiCtlInstanceGet<CVnRewardPoints>(hdr)->OnStatChanged(FrameWordOf(data)); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnRewardPoints>(hdr, data, result);
}
