/*
 * Forwards the messages of three template windows unchanged to the shared pending-dialog procedure
 * and returns its answer; no state is kept here.
 */
#include "Ui/Game/Template/Templates.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t TempltLoadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

uintptr_t TempltManageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

uintptr_t TempltSaveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
