/*
 * Hands each message of its frame to GmPendingDialogProc and returns its answer.
 */
#include "Ui/Game/Tournament/Tournament.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t AutoTournProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
