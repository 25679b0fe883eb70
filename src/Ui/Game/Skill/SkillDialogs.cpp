#include "Ui/Game/Skill/SkillDialogs.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t SkillCaptureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

uintptr_t SkillPlaceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

uintptr_t SkillTomeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}
