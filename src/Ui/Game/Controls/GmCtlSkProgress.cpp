#include "Ui/Game/Controls/GmCtlSkProgress.h"

#include "Base/Os/Assert.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include <algorithm>

namespace {

// The state query of GmCtlSkProgressGetState.
constexpr uint32_t MSG_GET_STATE = 120;
constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t ICON_STYLES = 0x100;

uint32_t Word(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

class CSkillProgress : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        if (!FrameTestStyles(m_frameId, CTL_SKILL_PROGRESS_STYLE_NO_ICON)) {
            const FrameId icon =
                FrameCreate(m_frameId, ICON_STYLES, CTL_SKILL_PROGRESS_CHILD_ICON, GmCtlSkImageProc, nullptr, nullptr);
            FrameSetDepth(icon, 1);
        }
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == FRAME_NOTIFY_MOUSE_DOWN)
            FrameNotifyParent(m_frameId, CTL_SKILL_PROGRESS_NOTIFY_MOUSE_DOWN, n.data, n.result);
    }
    // The icon takes the square of the shorter side at the top-left corner.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        if (const FrameId icon = FrameGetChild(m_frameId, CTL_SKILL_PROGRESS_CHILD_ICON)) {
            const float s = std::min(layout.width, layout.height);
            FrameSetRect(icon, Coord2f{0, layout.height - s}, Coord2f{s, s});
        }
    }
    void SetSkill(uint32_t skill) {
        if (skill == m_state.skillId)
            return;
        m_state.skillId = skill;
        if (FrameTestStyles(m_frameId, CTL_SKILL_PROGRESS_STYLE_NO_ICON))
            return;
        const FrameId icon = FrameGetChild(m_frameId, CTL_SKILL_PROGRESS_CHILD_ICON);
        ASSERTMSG(icon, "iconFrameId");
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t{skill}), nullptr);
    }

    GmCtlSkProgressState m_state{};
};

}  // namespace

uintptr_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case MSG_GET_STATE:
            *static_cast<const GmCtlSkProgressState**>(result) = &UiCtlInstanceGet<CSkillProgress>(hdr)->m_state;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_STOPPED:
            UiCtlInstanceGet<CSkillProgress>(hdr)->m_state.phase = CTL_SKILL_PROGRESS_STOPPED;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_DONE:
            UiCtlInstanceGet<CSkillProgress>(hdr)->m_state.phase = CTL_SKILL_PROGRESS_DONE;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_NO_TIME:
            UiCtlInstanceGet<CSkillProgress>(hdr)->m_state.phase = CTL_SKILL_PROGRESS_INSTANT;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_GET_SKILL:
            ASSERTMSG(result, "out");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CSkillProgress>(hdr)->m_state.skillId;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_SET_SKILL: UiCtlInstanceGet<CSkillProgress>(hdr)->SetSkill(Word(data)); return 0;
        case CTL_SKILL_PROGRESS_MSG_SET_TIME: {
            ASSERTMSG(data, "data");
            GmCtlSkProgressState& s = UiCtlInstanceGet<CSkillProgress>(hdr)->m_state;
            s.seconds = *static_cast<const float*>(data);
            s.phase = CTL_SKILL_PROGRESS_FILLING;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CSkillProgress>(hdr, data, result);
}

const GmCtlSkProgressState* GmCtlSkProgressGetState(FrameId frameId) {
    ASSERTMSG(FrameHasClass(frameId, GmCtlSkProgressProc), "FrameHasClass(frameId, GmCtlSkProgressProc)");
    const GmCtlSkProgressState* state = nullptr;
    FrameSendMsg(frameId, MSG_GET_STATE, nullptr, &state);
    return state;
}
