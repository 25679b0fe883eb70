#include "Ui/Game/Guild/Guild.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t GuildProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
