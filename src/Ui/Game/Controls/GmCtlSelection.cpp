#include "Ui/Game/Controls/GmCtlSelection.h"

uintptr_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_CTL_SELECTION_MSG_SET) {
        *hdr->param = data;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}
