#include "Ui/Dialog/DlgOptions.h"

uintptr_t DlgOptionsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
