/*
 * Forwards the dialog's frame messages unchanged to the shared pending-dialog procedure.
 */
#include "Ui/Game/Observe/ObserveSelect.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t ObserveSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
