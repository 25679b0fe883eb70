#include "Ui/Game/CharCreate/CrAppearance.h"

uintptr_t CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
