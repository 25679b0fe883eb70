#include "Ui/Game/Quest/QuestLog.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t QuestProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
