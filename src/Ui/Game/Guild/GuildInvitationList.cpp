#include "Ui/Game/Guild/GuildInvitationList.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t GuildInvitationListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
