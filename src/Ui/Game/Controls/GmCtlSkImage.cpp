#include "Ui/Game/Controls/GmCtlSkImage.h"

uintptr_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
