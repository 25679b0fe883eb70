// The time-out dialog: see DlgTimeout.h.
#include "Ui/Dialog/DlgTimeout.h"

#include "Base/Os/Assert.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/GmMsgBox.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The dialog's own copy of the message text, in the class's param slot.
struct Prop {
    std::u16string message;
};

// Yes (keep) and no (revert) buttons.
constexpr uint32_t kStyles = DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO;

Prop* PropOf(const FrameMsgHdr* hdr) {
    auto* prop = static_cast<Prop*>(*hdr->param);
    ASSERTMSG(prop, "prop");
    return prop;
}

// The timer's id is the number of seconds still to count, so no counter is stored. With id 10 and
// 0 seconds elapsed the body shows 10 and timer 10 is armed for one second; if that fires after
// 1.02 seconds, 1 is taken off and timer 9 follows. A late timer takes off several at once.
void OnTimer(const FrameMsgHdr* hdr, const FrameTimerMsg& timer) {
    const FrameId self = hdr->frameId;
    const uint32_t count = timer.timerId;
    const float rounded = std::round(std::max(timer.elapsed, 0.0f));
    // Compared as floats before the conversion, so a very long delay can neither convert out of
    // range nor make the subtraction wrap.
    const uint32_t passed = rounded >= static_cast<float>(count) ? count : static_cast<uint32_t>(rounded);
    const uint32_t left = count - passed;
    FrameSendMsg(self, DLG_MSG_MSG_SET_TEXT,
                 const_cast<char16_t*>(TextEncode(DLG_TIMEOUT_TEXT_COUNT, TEXT_PARAM_CODED1,
                                                  PropOf(hdr)->message.c_str(), TEXT_PARAM_NUM1, left,
                                                  TEXT_PARAM_END)),
                 nullptr);
    if (left) {
        FrameSetTimer(self, left, 1.0f);
        return;
    }
    FrameNotifyParent(self, DLG_TIMEOUT_NOTIFY_EXPIRED, nullptr, nullptr);
    // The owner may already have destroyed the dialog while handling the notification.
    if (FrameIsValid(self))
        FrameDestroy(self);
}

}  // namespace

uintptr_t DlgTimeoutProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The message box becomes the base class, so messages not answered below end up there.
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.styles |= kStyles;
            *create.baseProc = GmMsgBoxProc;
            return 0;
        }
        case FRAME_MSG_CREATE:
            if (!*hdr->param)
                *hdr->param = new Prop{};
            if (const auto* text = *static_cast<const char16_t* const*>(data))
                PropOf(hdr)->message = text;
            break;
        case FRAME_MSG_DESTROY: {
            // The base procedure runs first, so the text outlives its handling of the destruction.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            delete static_cast<Prop*>(*hdr->param);
            *hdr->param = nullptr;
            return answer;
        }
        case FRAME_MSG_TIMER: OnTimer(hdr, *static_cast<const FrameTimerMsg*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
