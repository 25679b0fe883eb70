#include "Ui/Game/Deck/DeckBuilder.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t DeckBuilderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
