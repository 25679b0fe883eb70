#include "Ui/Game/Score/ScoreBox.h"

uintptr_t GmScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    return FrameCallBaseProc(hdr, data, result);
}
