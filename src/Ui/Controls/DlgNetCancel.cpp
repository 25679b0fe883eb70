// The wait dialog: see DlgNetCancel.h.
#include "Ui/Controls/DlgNetCancel.h"

#include "Base/Os/Assert.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStdInt.h"

namespace {

// Hidden, with a cancel button, open until its owner destroys it.
constexpr uint32_t kStyles = FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_STAY_OPEN;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_WAITING = 342;

}  // namespace

// Layers a delayed appearance over the message box. The class message picks the base and styles,
// creation fills in the texts and starts a timer, and the timer makes the dialog visible. An owner
// that destroys it before the timer fires never shows it to the user.
uintptr_t DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.styles |= kStyles;
            *create.baseProc = GmMsgBoxProc;
            // The message box's create parameter is its body text: it is set below.
            *create.baseCreateParam = nullptr;
            // Returned without calling the base, since this message is what names the base.
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The create parameter is a set of flags stored in the pointer value, so it is never
            // dereferenced.
            const auto param = reinterpret_cast<uintptr_t>(*static_cast<void**>(data));
            FrameSendMsg(self, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
            FrameSendMsg(self, DLG_MSG_MSG_SET_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_WAITING)), nullptr);
            // Even an immediate show goes through the timer, with a delay of 0, so there is one
            // path to visibility.
            FrameSetTimer(self, 0, (param & DLG_NET_CANCEL_SHOW_AT_ONCE) == DLG_NET_CANCEL_SHOW_AT_ONCE
                                       ? 0.0f
                                       : DLG_NET_CANCEL_DELAY_SECONDS);
            return 0;
        }
        case FRAME_MSG_CREATED: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // The base runs first and may have ended the frame, hence the validity test; the class
            // test prevents adding the dialog class twice.
            if (FrameIsValid(self) && !FrameHasClass(self, UiCtlDlgProc))
                FrameAddClass(self, UiCtlDlgProc, 0);
            return answer;
        }
        case FRAME_MSG_TIMER:
            ASSERTMSG(static_cast<const FrameTimerMsg*>(data)->timerId == 0,
                      "((FrameMsgTimer const *)msg)->code == 0");
            FrameShow(self, 1);
            FrameSetFocus(self);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
