/*
 * Hands each message unchanged to GmPendingDialogProc and returns its result.
 */
#include "Ui/Game/Friends/Friends.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t FriendsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
