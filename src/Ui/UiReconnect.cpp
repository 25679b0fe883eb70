#include "Ui/UiReconnect.h"

uintptr_t UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
