#include "Ui/Game/Book/BkMain.h"

uintptr_t BkMainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
