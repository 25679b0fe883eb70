#include "Ui/Game/Compass/Compass.h"

uintptr_t CompassProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
