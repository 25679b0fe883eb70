#include "Ui/Game/CharCreate/CrBody.h"

uintptr_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
