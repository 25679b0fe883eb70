#include "Ui/Game/Party/PtObservedPartiesHud.h"

uintptr_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
