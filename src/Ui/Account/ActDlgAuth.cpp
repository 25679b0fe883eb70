// The re-authentication dialog's minimal body: see ActDlgAuth.h.
#include "Ui/Account/ActDlgAuth.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Controls/GmMsgBox.h"

uintptr_t ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto& create = *static_cast<FrameClassCreateMsg*>(data);
        *create.styles |= DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_STAY_OPEN;
        *create.baseProc = GmMsgBoxProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}
