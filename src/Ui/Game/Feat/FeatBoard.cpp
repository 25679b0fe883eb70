#include "Ui/Game/Feat/FeatBoard.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t FeatBoardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
