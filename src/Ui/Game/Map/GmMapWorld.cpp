#include "Ui/Game/Map/GmMapWorld.h"

uintptr_t GmMapWorldProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
