/*
 * Passes each message straight to the base procedure, adding no behaviour.
 */
#include "Ui/Game/Vendor/StoreClock.h"

uintptr_t StoreClockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
