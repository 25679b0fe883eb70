#include "Ui/Account/ActDlgConciseSkillTextOffer.h"

uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
