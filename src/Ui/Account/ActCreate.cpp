#include "Ui/Account/ActCreate.h"

uintptr_t ActCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t ActEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
