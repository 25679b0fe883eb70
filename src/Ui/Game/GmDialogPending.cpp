/*
 * Stores a non-null create parameter in the param slot and passes every message on to the base
 * procedure.
 */
#include "Ui/Game/GmDialogPending.h"

uintptr_t GmPendingDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE && data)
        *hdr->param = *static_cast<void* const*>(data);
    return FrameCallBaseProc(hdr, data, result);
}
