#include "Ui/Controls/UiCtlAnimSelection.h"

uintptr_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
