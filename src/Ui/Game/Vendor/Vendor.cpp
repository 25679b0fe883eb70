/*
 * Hands each message unchanged to GmPendingDialogProc and returns its result.
 */
#include "Ui/Game/Vendor/Vendor.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t VendorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
