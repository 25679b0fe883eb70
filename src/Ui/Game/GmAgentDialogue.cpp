// An agent's speech window: see GmAgentDialogue.h.
#include "Ui/Game/GmAgentDialogue.h"

#include <algorithm>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Services/UiFrameQueue.h"

namespace {

// Runs one entry of a speech queue as a frame: it builds the name, text and portrait children,
// fades the entry in when its turn comes and fades it out when its time is up. The queue talks to
// it through the messages in GmAgentDialogueProc, and it asks the queue back through parent
// notifications. Showing needs both a turn and a known duration, so either OnActive or
// OnChildNotify calls Show, whichever completes the pair. A single timer then leads to Finish, and
// OnWaiting can shorten it.
constexpr uint32_t TEXT_STYLES = 0x300, NAME_TEXT_STYLE = 8, LINE_TEXT_STYLE = 7;
constexpr uint32_t PORTRAIT_STYLES = 0x8000, PORTRAIT_STYLES_ATTACHED = 0x28000;
constexpr uint32_t STYLE_PORTRAIT_RIGHT = 0x1000;
constexpr uint32_t TIMER_SHOW = 0;
constexpr float FADE_SECONDS = 1, PORTRAIT_SIZE = 70, PORTRAIT_GAP = 4;
constexpr uint32_t FADE_FLAG_END = 1;
constexpr uint32_t ZOOM_PRESET = 14, VIEW_PRESET = 3, AGENT_PARTS = 5;

uint32_t (*s_nowMs)() = nullptr;

uint32_t NowMs() {
    return s_nowMs ? s_nowMs() : TimeGetMs();
}

// The window stays at opacity 0 from OnCreate until Show, so an entry can exist and decode its
// text while an earlier one is still speaking.
class CGmAgentDialogue : public CUiCtlInstance {
public:
    // Clock reading taken at the end of Show; OnWaiting measures the time on screen from it.
    uint32_t m_shownMs = 0;
    uint32_t m_agent = 0;
    float m_seconds = 0;  // to show; 0 until known

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The data points to the create parameter, which is itself a pointer to the notice, hence
        // the double indirection. A null at either level ends in the assert.
        const auto* msg = data ? *static_cast<const CharUiNamedNotice* const*>(data) : nullptr;
        ASSERTMSG(msg, "msg.createParam");
        m_agent = msg->agent;
        // Milliseconds become seconds: 2500 gives 2.5. A value of 0 leaves the duration open until
        // the text has been decoded.
        m_seconds = msg->value / 1000.0f;
        const FrameId name = FrameCreate(m_frameId, TEXT_STYLES, GM_AGENT_DIALOGUE_CHILD_NAME, CtlTextMlProc,
                                         const_cast<char16_t*>(msg->name), nullptr);
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        const FrameId text = FrameCreate(m_frameId, TEXT_STYLES, GM_AGENT_DIALOGUE_CHILD_TEXT, CtlTextMlProc,
                                         const_cast<char16_t*>(msg->text), nullptr);
        FrameSetTextStyle(text, LINE_TEXT_STYLE);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        FrameSetOpacity(m_frameId, 0);
        BuildPortrait();
    }

    // Called from OnCreate and again from Show, so a speaker that had no composite at creation
    // gets a second chance. Once the portrait child exists the call does nothing.
    void BuildPortrait() {
        if (Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT))
            return;
        HModel model = nullptr;
        HComposite composite = nullptr;
        if (AgentValidate(m_agent))
            AvCharMakeCopyModel(m_agent, &model, &composite);
        // Without a composite there is nothing to draw. The update broadcast is dropped too, as
        // OnUpdate only serves the portrait.
        if (!composite) {
            HandleCloseSafe(model);
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            return;
        }
        const FrameId doll = FrameCreate(m_frameId, model ? PORTRAIT_STYLES_ATTACHED : PORTRAIT_STYLES,
                                         GM_AGENT_DIALOGUE_CHILD_PORTRAIT, GmDollProc, nullptr, nullptr);
        // The model has only decided which styles the doll gets; it is not handed to the doll, so
        // the handle is closed here.
        HandleCloseSafe(model);
        FrameAddClass(doll, UiCtlPanelProc, UI_PANEL_FLAG_OVERLAY);
        const GmDollZoom zoom{0, 0, ZOOM_PRESET};
        FrameSendMsg(doll, GMDOLL_MSG_ZOOM, const_cast<GmDollZoom*>(&zoom), nullptr);
        if (const uint32_t appearance = CharCliAgentGetCompositeBase(m_agent)) {
            FrameSendMsg(doll, GMDOLL_MSG_SHOW, nullptr, nullptr);
            FrameSendMsg(doll, GMDOLL_MSG_APPEARANCE, reinterpret_cast<void*>(uintptr_t{appearance}), nullptr);
            for (uint32_t part = 0; part < AGENT_PARTS; ++part) {
                // One word carries two values: 0x00020123 is sent as 0x123 and 2. A part whose low
                // half is 0 is skipped, whatever its high half holds.
                const uint32_t word = CharCliAgentGetCompositePartFile(m_agent, part);
                if (!(word & 0xFFFF))
                    continue;
                GmDollCompositeItem item{word & 0xFFFF, word >> 16, CharCliAgentGetCompositePartDye(m_agent, part)};
                FrameSendMsg(doll, GMDOLL_MSG_COMPOSITE_ITEM, &item, nullptr);
            }
        } else {
            FrameSendMsg(doll, GMDOLL_MSG_SHOW, composite, nullptr);
        }
        HandleCloseSafe(composite);
        const GmDollView view{VIEW_PRESET, 1};
        FrameSendMsg(doll, GMDOLL_MSG_VIEW, const_cast<GmDollView*>(&view), nullptr);
        // The doll gets its opacity by message. Sending the window's current value now makes a
        // portrait built in OnCreate start at 0 like its window; OnUpdate keeps the two in step
        // during fades.
        const float opacity = FrameGetOpacity(m_frameId);
        FrameSendMsg(doll, GMDOLL_MSG_OPACITY, const_cast<float*>(&opacity), nullptr);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
    }

    // The answer starts as false, so a parent that does not reply counts as a no.
    bool AskQueue(uint32_t notifyId) {
        bool answer = false;
        FrameNotifyParent(m_frameId, notifyId, nullptr, &answer);
        return answer;
    }

    void Show() {
        BuildPortrait();
        FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, 0);
        // A 10 second line gets 11 seconds when nothing waits and 4 when something does. A 3
        // second line gets 4 either way, because the cap applies only to durations above the
        // limit.
        const float seconds = AskQueue(UI_QUEUE_NOTIFY_SIBLING_WAITS) && m_seconds > GM_AGENT_DIALOGUE_WAITED_SECONDS
                                  ? GM_AGENT_DIALOGUE_WAITED_SECONDS
                                  : m_seconds + 1;
        FrameSetTimer(m_frameId, TIMER_SHOW, seconds);
        if (const GmViewOps* ops = GmViewGetOps(); ops && ops->playSound)
            ops->playSound(GM_AGENT_DIALOGUE_SOUND, 0);
        TArray<char16_t> name, text;
        FrameSendMsg(Child(GM_AGENT_DIALOGUE_CHILD_NAME), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &name);
        FrameSendMsg(Child(GM_AGENT_DIALOGUE_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
        // The line points into the two local arrays, so its strings are valid only until Show
        // returns. An empty array is passed as null.
        CharUiChatNamedLine line{GM_AGENT_DIALOGUE_CHANNEL, text.Count() ? text.Ptr() : nullptr,
                                 name.Count() ? name.Ptr() : nullptr, m_agent, 1};
        FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, &line, nullptr);
        m_shownMs = NowMs();
    }

    void Finish() {
        FrameKillTimer(m_frameId, TIMER_SHOW);
        FrameFadeOpacity(m_frameId, FrameGetOpacity(m_frameId), 0, FADE_SECONDS, FADE_FLAG_END);
        FrameNotifyParent(m_frameId, UI_QUEUE_NOTIFY_SKIP, nullptr, nullptr);
    }

    // With the duration still 0 nothing is shown yet; OnChildNotify does it once the text is
    // decoded and the queue confirms that this entry is active.
    void OnActive() {
        if (m_seconds > 0)
            Show();
    }

    // Fades out like Finish but sends no skip notice, since here the request comes from the queue.
    // The 0 is written before the fade starts.
    void OnMayHide(void* result) {
        if (result)
            *static_cast<uintptr_t*>(result) = 0;
        FrameKillTimer(m_frameId, TIMER_SHOW);
        FrameFadeOpacity(m_frameId, FrameGetOpacity(m_frameId), 0, FADE_SECONDS, FADE_FLAG_END);
    }

    void OnWaiting() {
        if (!AskQueue(UI_QUEUE_NOTIFY_IS_ACTIVE))
            return;
        // The unsigned subtraction stays right when the millisecond counter wraps past 2^32
        // between the two readings.
        const float shown = static_cast<int32_t>(NowMs() - m_shownMs) / 1000.0f;
        if (shown >= GM_AGENT_DIALOGUE_WAITED_SECONDS) {
            Finish();
        } else if (m_seconds > GM_AGENT_DIALOGUE_WAITED_SECONDS) {
            // After 2.5 seconds on screen the timer is set to the remaining 1.5. Shorter lines
            // keep the timer that Show gave them.
            FrameSetTimer(m_frameId, TIMER_SHOW, GM_AGENT_DIALOGUE_WAITED_SECONDS - shown);
        }
    }

    void OnUpdate(void*) override {
        if (const FrameId doll = Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
            const float opacity = FrameGetOpacity(m_frameId);
            FrameSendMsg(doll, GMDOLL_MSG_OPACITY, const_cast<float*>(&opacity), nullptr);
        }
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button == 0)
            FrameDestroy(m_frameId);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // A known duration ends the matter here: a time given at creation is not replaced by the
        // reading time, and a later decode does not show the line again.
        if (notify.childCode != GM_AGENT_DIALOGUE_CHILD_TEXT || notify.notifyId != CTL_TEXTML_NOTIFY_DECODED ||
            m_seconds > 0)
            return;
        TArray<char16_t> decoded;
        FrameSendMsg(notify.frameId, CTL_TEXTML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
        m_seconds = GmGetTextReadTime(decoded.Count() ? decoded.Ptr() : u"");
        if (AskQueue(UI_QUEUE_NOTIFY_IS_ACTIVE))
            Show();
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_SHOW)
            Finish();
    }

    // The portrait at the left (the right with the style), 4 apart; the name at the top,
    // a line below it, the text in the rest.
    Coord2f Arrange(float width, float height, bool place) {
        const FrameId portrait = Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT);
        const bool right = FrameTestStyles(m_frameId, STYLE_PORTRAIT_RIGHT) != 0;
        // x0 and x1 bound the text column. At width 300 a left portrait gives 74 to 300, a right
        // one 0 to 226 with the portrait at 230.
        float x0 = 0, x1 = width;
        if (portrait) {
            if (place)
                FrameSetRect(portrait, Coord2f{right ? width - PORTRAIT_SIZE : 0, height - PORTRAIT_SIZE},
                             Coord2f{PORTRAIT_SIZE, PORTRAIT_SIZE});
            (right ? x1 : x0) += (right ? -1 : 1) * (PORTRAIT_SIZE + PORTRAIT_GAP);
        }
        // Keeps the column at least 1 wide when the window is narrower than the portrait and its
        // gap.
        const float textWidth = std::max(x1 - x0, 1.0f);
        Coord2f name{}, text{};
        FrameMeasure(&name, Child(GM_AGENT_DIALOGUE_CHILD_NAME), Coord2f{textWidth, 0});
        FrameMeasure(&text, Child(GM_AGENT_DIALOGUE_CHILD_TEXT), Coord2f{textWidth, 0});
        const float line = FrameGetFontHeight(m_frameId);
        if (place) {
            FrameSetRect(Child(GM_AGENT_DIALOGUE_CHILD_NAME), Coord2f{x0, height - name.y}, Coord2f{textWidth, name.y});
            // Y grows upwards from the bottom edge. With height 100, a name of 16 and a line of
            // 14, the name sits at 84 and the text gets 0 to 70.
            const float top = height - name.y - line;
            FrameSetRect(Child(GM_AGENT_DIALOGUE_CHILD_TEXT), Coord2f{x0, 0}, Coord2f{textWidth, std::max(top, 0.0f)});
        }
        const float portraitWidth = portrait ? PORTRAIT_SIZE + PORTRAIT_GAP : 0;
        return {portraitWidth + std::max(name.x, text.x),
                std::max(portrait ? PORTRAIT_SIZE : 0.0f, name.y + line + text.y)};
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange(layout.width, layout.height, true);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Arrange(measure.width, measure.height, false);
    }
};

}  // namespace

// Change the clock only while no line is showing: OnWaiting subtracts a start time that was read
// from the previous one.
void GmAgentDialogueSetClock(uint32_t (*nowMs)()) {
    s_nowMs = nowMs;
}

uintptr_t GmAgentDialogueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            UiCtlSetBase(data, UiCtlTipProc);
            *static_cast<FrameClassCreateMsg*>(data)->baseFlags = UI_TIP_FLAG_CLOSE;
            return 0;
        case UI_QUEUE_ITEM_MSG_ACTIVE: UiCtlInstanceGet<CGmAgentDialogue>(hdr)->OnActive(); return 0;
        case UI_QUEUE_ITEM_MSG_MAY_HIDE: UiCtlInstanceGet<CGmAgentDialogue>(hdr)->OnMayHide(result); return 0;
        case UI_QUEUE_ITEM_MSG_WAITING: UiCtlInstanceGet<CGmAgentDialogue>(hdr)->OnWaiting(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmAgentDialogue>(hdr, data, result);
}
