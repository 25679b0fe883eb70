/*
 * Shows one progress bar per long activation of the controlled agent, driven by three broadcast
 * messages. A start message creates a bar under a fresh child code, and m_code then names the
 * newest bar, so the completion or stop message can find it without being told which skill it
 * belongs to. Ending a bar moves m_code on again, which leaves no current bar until the next long
 * start. Bars left behind keep their own fades and are no longer looked up by code.
 */
#include "Ui/Game/GmSkWarmup.h"

#include "AgentView/AvChar.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/GmSkMonitor.h"

#include <algorithm>

namespace {

constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t ITEM_STYLES = CTL_SKILL_PROGRESS_STYLE_NO_ICON | FRAME_STYLE_FILL_PARENT;
constexpr uint32_t FADE_FROM_SOURCE = 4, FADE_OUT = 5;
constexpr float FADE_IN_SECONDS = 1, DONE_FADE_SECONDS = 1, STOPPED_FADE_SECONDS = 2, FILLED_FADE_SECONDS = 1;
constexpr float HEIGHT_SHARE = 0.08f, MIN_HEIGHT = 20;

class CWarmup : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        for (uint32_t id : {UI_MSG_AV_CHAR_SKILL_DONE, UI_MSG_AV_CHAR_SKILL_END, UI_MSG_AV_CHAR_SKILL_START})
            FrameRegisterBroadcast(m_frameId, id);
    }
    // Whatever is not a start is read as AvUiCharValue and ends the current bar, so registering
    // another broadcast in OnCreate needs its own branch here first.
    void OnUiMessage(uint32_t msgId, const void* data) {
        ASSERTMSG(data, "data");
        const uint32_t own = CharCliAgentGetControlled();
        if (msgId == UI_MSG_AV_CHAR_SKILL_START) {
            const auto& use = *static_cast<const AvUiCharSkill*>(data);
            // The negated comparison also turns away a NaN time. An ignored short activation
            // leaves m_code alone, and its later end message finds no child there unless a longer
            // bar is still current.
            if (use.agentId != own || !(use.impact >= GM_SK_WARMUP_MIN_SECONDS))
                return;
            Advance();
            const FrameId item = FrameCreate(m_frameId, ITEM_STYLES, m_code, GmCtlSkProgressProc, nullptr, nullptr);
            FrameSendMsg(item, CTL_SKILL_PROGRESS_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t{use.skillId}),
                         nullptr);
            float seconds = use.impact;
            FrameSendMsg(item, CTL_SKILL_PROGRESS_MSG_SET_TIME, &seconds, nullptr);
            // The counter only grows, so each new bar gets a greater depth than those still
            // fading.
            FrameSetDepth(item, static_cast<int32_t>(++m_depth));
            FrameFadeOpacity(item, 0, 1, FADE_IN_SECONDS, FADE_FROM_SOURCE);
            return;
        }
        if (static_cast<const AvUiCharValue*>(data)->agentId != own)
            return;
        const bool done = msgId == UI_MSG_AV_CHAR_SKILL_DONE;
        if (const FrameId item = FrameGetChild(m_frameId, m_code)) {
            FrameSendMsg(item, done ? CTL_SKILL_PROGRESS_MSG_DONE : CTL_SKILL_PROGRESS_MSG_STOPPED, nullptr, nullptr);
            FrameFadeOpacity(item, 1, 0, done ? DONE_FADE_SECONDS : STOPPED_FADE_SECONDS, FADE_OUT);
        }
        // Stepping on even when no bar was found means a second end message for the same
        // activation, such as END after DONE, cannot restart the fade.
        Advance();
    }
    void Advance() { m_code = GmSkMonitorNextCode(m_code, GM_SK_WARMUP_ITEM_FIRST, GM_SK_WARMUP_ITEM_TERM); }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == CTL_SKILL_PROGRESS_NOTIFY_FILLED)
            FrameFadeOpacity(n.frameId, 1, 0, FILLED_FADE_SECONDS, FADE_OUT);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        *m.size = GmSkWarmupMeasure(m.width, m.height);
    }

    int32_t m_code = GM_SK_WARMUP_ITEM_FIRST;
    uint32_t m_depth = 0;
};

}  // namespace

Coord2f GmSkWarmupMeasure(float width, float height) {
    // The minimum is applied last and wins over the offer: width 400 gives 32, width 200 gives 16
    // raised to 20, and an offered height of 10 still gives 20.
    return Coord2f{width, std::max(std::min(HEIGHT_SHARE * width, height), MIN_HEIGHT)};
}

uintptr_t GmSkWarmupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= FRAME_UI_MSG)
        UiCtlInstanceGet<CWarmup>(hdr)->OnUiMessage(hdr->msgId, data);
    return UiCtlInstanceProc<CWarmup>(hdr, data, result);
}
