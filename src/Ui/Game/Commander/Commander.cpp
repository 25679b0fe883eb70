/*
 * Both procedures pass each message on unchanged to the shared pending-dialog procedure and return
 * its answer.
 */
#include "Ui/Game/Commander/Commander.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t AgentCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

uintptr_t PetCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
