#include "Ui/Game/HairStyle/HairStyle.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t HairStyleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
