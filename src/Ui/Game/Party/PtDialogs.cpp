/*
 * Forwards each mercenary roster message to GmPendingDialogProc and returns its answer.
 */
#include "Ui/Game/Party/PtDialogs.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t MercenaryRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
