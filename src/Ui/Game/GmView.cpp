#include "Ui/Game/GmView.h"

uintptr_t GmViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
