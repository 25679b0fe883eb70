#include "Ui/UiNotice.h"

uintptr_t UiNoticeDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiQuestionDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
