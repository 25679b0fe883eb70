#include "Ui/Game/Party/PtRedirect.h"

uintptr_t PtRedirectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
