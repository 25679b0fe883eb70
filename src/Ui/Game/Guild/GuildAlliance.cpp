#include "Ui/Game/Guild/GuildAlliance.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
