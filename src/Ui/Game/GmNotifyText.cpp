// The notification text: see GmNotifyText.h.
#include "Ui/Game/GmNotifyText.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Services/UiFrameQueue.h"

#include <algorithm>

namespace {

constexpr uint32_t TEXT_STYLES = 0x24300;
constexpr uint32_t TEXT_STYLE = 8, FONT_STYLE = 8;
constexpr uint32_t TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t PLACE_LAYOUT = 0x60, PLACE_MEASURE = 0x14;
constexpr float FADE_SECONDS = 1, MEASURE_DEPTH = -10000;
constexpr uint32_t TIMER_END = 0;
constexpr uint32_t FADE_DESTROY = 1;

struct NotifyText {
    FrameId frameId;
    // Doubles as the decoded flag: OnDecoded and the queue's active message both test it against
    // 0.
    float displaySeconds;  // 0 until the text is decoded
};

// The time includes the fade in: a read time of 6.5 gives 7.5 seconds, and one of 2 gives 3,
// raised to 4.
void Show(NotifyText* n) {
    FrameFadeOpacity(n->frameId, 0, 1, FADE_SECONDS, 0);
    // Every showing adds the second of the fade in.
    n->displaySeconds = std::max(GM_NOTIFY_TEXT_MIN_SECONDS, n->displaySeconds + 1);
    // The end timer restarts, so a text shown again gets its full time from now.
    FrameKillTimer(n->frameId, TIMER_END);
    FrameSetTimer(n->frameId, TIMER_END, n->displaySeconds);
}

// Used both when the time runs out and when the queue wants the text gone. The timer is killed
// first, so that it cannot fire during the fade and start a second one.
void FadeAway(FrameId self) {
    FrameKillTimer(self, TIMER_END);
    FrameFadeOpacity(self, 1, 0, FADE_SECONDS, FADE_DESTROY);
}

void OnDecoded(NotifyText* n) {
    // A repeated decode notification must not restart a text that already has its time.
    if (n->displaySeconds != 0)
        return;
    TArray<char16_t> decoded;
    CtlTextGetDecodedText(FrameGetChild(n->frameId, GM_NOTIFY_TEXT_CHILD_TEXT), &decoded);
    n->displaySeconds = GmGetTextReadTime(decoded.Ptr());
    // Stays true if the parent gives no answer, so the text then shows at once. On false it waits,
    // with its time already computed, for UI_QUEUE_ITEM_MSG_ACTIVE.
    bool showNow = true;
    FrameNotifyParent(n->frameId, UI_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &showNow);
    if (showNow)
        Show(n);
}

}  // namespace

uintptr_t GmNotifyTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            // For this message data points to the create parameter, itself a pointer, hence the
            // double indirection.
            const auto* record = data ? *static_cast<const UiMsgMissionNoticeText* const*>(data) : nullptr;
            ASSERTMSG(record, "msg.createParam");
            ASSERTMSG(record->text && record->text[0], "notifyText.codedText && notifyText.codedText[0]");
            *hdr->param = new NotifyText{self, 0};
            // The instance is stored before the child is created, because the child's decode
            // notification looks it up.
            const FrameId text = FrameCreate(self, TEXT_STYLES, GM_NOTIFY_TEXT_CHILD_TEXT, CtlTextProc,
                                             const_cast<char16_t*>(record->text), nullptr);
            FrameSetTextStyle(text, TEXT_STYLE);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{FONT_STYLE}), nullptr);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&TEXT_COLOR), nullptr);
            FrameSetMouseFlags(self, 0, 0xffffffff);
            FrameSetOpacity(self, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<NotifyText*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (static_cast<const FrameNotifyMsg*>(data)->notifyId == CTL_TEXT_NOTIFY_DECODED)
                OnDecoded(CtlInstanceGet<NotifyText>(hdr));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(FrameGetChild(self, GM_NOTIFY_TEXT_CHILD_TEXT), PLACE_LAYOUT, &margins, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The second value lies 10000 below the layout's 0, which gives a long paragraph room
            // to be measured at its full height.
            FrameRect margins{0, MEASURE_DEPTH, measure.width, measure.height};
            FrameMeasureInMargins(FrameGetChild(self, GM_NOTIFY_TEXT_CHILD_TEXT), PLACE_MEASURE, &margins,
                                  measure.size, nullptr);
            return answer;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_END) {
                // The fade starts before the queue is told, so the text is already leaving when
                // the parent reacts.
                FadeAway(self);
                FrameNotifyParent(self, UI_QUEUE_NOTIFY_SKIP, nullptr, nullptr);
            }
            break;
        case UI_QUEUE_ITEM_MSG_ACTIVE:
            // Without a time the text is not decoded yet. Nothing is lost by ignoring the message,
            // as OnDecoded asks the parent again.
            if (CtlInstanceGet<NotifyText>(hdr)->displaySeconds != 0)
                Show(CtlInstanceGet<NotifyText>(hdr));
            return 0;
        case UI_QUEUE_ITEM_MSG_MAY_HIDE:
            // The answer 0 goes with the fade begun here: the item takes itself off the screen
            // over a second.
            FadeAway(self);
            *static_cast<uintptr_t*>(result) = 0;
            return 0;
        default:
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
