/*
 * Forwards every frame message unchanged to GmPendingDialogProc and returns its answer.
 */
#include "Ui/Game/Map/MapWindow.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t MapWindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
