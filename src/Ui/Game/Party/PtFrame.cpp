#include "Ui/Game/Party/PtFrame.h"

uintptr_t PtFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
