#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrMat.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiIcon.h"

namespace {

// The state query of GmCtlSkImageGetState.
constexpr uint32_t CTL_SKILL_IMAGE_MSG_GET_STATE = 120;
constexpr uint32_t OP = 7, ICON_LAYER_FLAGS = 0x19A, MATERIAL_FLAGS = 0x20003E2, LAYER_ICON = 0;
constexpr uint8_t ALPHA_UNUSABLE = 96, ALPHA_DESATURATED = 160;

uint32_t Word(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

class CSkillImage : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        m_state.skillId = Word(*static_cast<void* const*>(data));
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & (1u << LAYER_ICON)) || !m_state.skillId)
            return;
        HGrTexture texture = UiIconGetSkillTexture(m_state.skillId);
        if (!texture)
            return;
        HGrMaterial material = GrMaterialCreate(1, &texture, &OP, &ICON_LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
        HGrModel icon = FrModelCreateQuad(FrameRect{0, 0, paint.width, paint.height}, Coord2f{0, 0}, Coord2f{1, 1},
                                          material);
        HandleClose(material);
        GrModelSetAlpha(icon, m_state.unusable ? ALPHA_UNUSABLE : m_state.desaturated ? ALPHA_DESATURATED : 255);
        FrameAddContentModels(m_frameId, 1, &icon, LAYER_ICON);
        HandleClose(icon);
    }

    GmCtlSkImageState m_state{};
};

}  // namespace

uintptr_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CTL_SKILL_IMAGE_MSG_GET_STATE) {
        *static_cast<const GmCtlSkImageState**>(result) = &UiCtlInstanceGet<CSkillImage>(hdr)->m_state;
        return 0;
    }
    if (hdr->msgId >= CTL_SKILL_IMAGE_MSG_FLASH && hdr->msgId <= CTL_SKILL_IMAGE_MSG_SET_SKILL) {
        GmCtlSkImageState& s = UiCtlInstanceGet<CSkillImage>(hdr)->m_state;
        const uint32_t value = Word(data);
        switch (hdr->msgId) {
            case CTL_SKILL_IMAGE_MSG_FLASH: ++s.flashes; break;
            case CTL_SKILL_IMAGE_MSG_SET_AGENT: s.agentId = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_ADRENALINE:
                s.hasAdrenaline = data != nullptr;
                s.adrenaline = data ? *static_cast<const CtlSkillImageAdrenaline*>(data) : CtlSkillImageAdrenaline{};
                break;
            case CTL_SKILL_IMAGE_MSG_ADRENALINE_GAIN:
                ASSERTMSG(data, "data");
                s.adrenalineGained += *static_cast<const float*>(data);
                break;
            case CTL_SKILL_IMAGE_MSG_SET_AI_DISABLED: s.aiDisabled = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_DESATURATED: s.desaturated = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_UNUSABLE: s.unusable = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION: s.keyAction = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_HOVER: s.hover = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_PENDING: s.pending = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_ACTIVE: s.active = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_RECHARGE:
                ASSERTMSG(data, "data");
                s.recharge = *static_cast<const CtlSkillImageRecharge*>(data);
                break;
            case CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET: s.dropTarget = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_IN_PLAY: s.inPlay = value; break;
            case CTL_SKILL_IMAGE_MSG_SET_SKILL: s.skillId = value; break;
            default: return 0;
        }
        FrameInvalidate(hdr->frameId);
        return 0;
    }
    return UiCtlInstanceProc<CSkillImage>(hdr, data, result);
}

const GmCtlSkImageState* GmCtlSkImageGetState(FrameId frameId) {
    ASSERTMSG(FrameHasClass(frameId, GmCtlSkImageProc), "FrameHasClass(frameId, GmCtlSkImageProc)");
    const GmCtlSkImageState* state = nullptr;
    FrameSendMsg(frameId, CTL_SKILL_IMAGE_MSG_GET_STATE, nullptr, &state);
    return state;
}
