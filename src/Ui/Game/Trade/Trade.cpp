/*
 * Hands each message unchanged to GmPendingDialogProc and returns its result.
 */
#include "Ui/Game/Trade/Trade.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t TradeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
