#include "Ui/Game/Help/HelpGuide.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
