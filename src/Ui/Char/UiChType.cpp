#include "Ui/Char/UiChType.h"

uintptr_t UiChTypeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
