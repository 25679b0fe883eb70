/*
 * Hands each message on to the base procedure unchanged.
 */
#include "Ui/Game/Credits/Credits.h"

uintptr_t CreditsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
