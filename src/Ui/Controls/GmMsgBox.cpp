// The game message box: see GmMsgBox.h.
#include "Ui/Controls/GmMsgBox.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"

// Answers two messages itself, naming DlgMsgProc as the base and handing it UiCtlBtnProc and
// UiCtlViewProc for its parts, and passes each other message to that base.
uintptr_t GmMsgBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, DlgMsgProc); return 0;
        case DLG_MSG_MSG_GET_PROCS: *static_cast<DlgMsgProcs*>(result) = DlgMsgProcs{UiCtlBtnProc, UiCtlViewProc}; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
