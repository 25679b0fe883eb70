#include "Ui/Loading/LdFrame.h"

uintptr_t LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
