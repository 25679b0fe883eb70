#include "Ui/Game/Score/ScoreSummary.h"

uintptr_t ScoreSummaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
