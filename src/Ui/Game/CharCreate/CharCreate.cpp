#include "Ui/Game/CharCreate/CharCreate.h"

uintptr_t CharCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
