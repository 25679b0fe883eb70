#include "Ui/Game/Guild/GuildHistory.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t GuildStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
