#include "Ui/Game/Dye/Dye.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t DyeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
