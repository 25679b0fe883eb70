#include "Ui/Game/Guild/GuildInviteEdit.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t GuildInviteEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
