#include "Ui/Game/Observe/ObserveAuto.h"

uintptr_t ObserveAutoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
