#include "Ui/Game/Party/PtObserve.h"

uintptr_t PtObserveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
