/*
 * Passes the PvP item window's messages to the shared pending dialog procedure.
 */
#include "Ui/Game/Inventory/InvDialogs.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t PvpItemCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
