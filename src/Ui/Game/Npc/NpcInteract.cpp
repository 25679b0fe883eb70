/*
 * Hands each message unchanged to the shared GmPendingDialogProc and returns its answer.
 */
#include "Ui/Game/Npc/NpcInteract.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t NpcInteractProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
