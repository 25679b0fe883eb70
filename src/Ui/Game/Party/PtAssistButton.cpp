#include "Ui/Game/Party/PtAssistButton.h"

#include "Engine/Controls/CtlBtn.h"

uintptr_t PtAssistButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
            return 0;
        case PT_ASSIST_MSG_GET_SIDE:
            *static_cast<uintptr_t*>(result) = FrameGetUserData(hdr->frameId);
            return 0;
        case PT_ASSIST_MSG_SET_SIDE: FrameSetUserData(hdr->frameId, data != nullptr); return 0;
        case PT_ASSIST_MSG_SET_LATEST: return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}
