/*
 * Neither procedure acts on a message itself: both hand header, data and result unchanged to the
 * shared GmPendingDialogProc.
 */
#include "Ui/Game/Mission/MissionDialogs.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t AnnouncementProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

uintptr_t VoteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
