#include "Ui/Game/CharCreate/CrDoll.h"

uintptr_t CrDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
