/*
 * Passes every message unchanged to GmPendingDialogProc and returns its result.
 */
#include "Ui/Game/Attributes/Attributes.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t AttributesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
