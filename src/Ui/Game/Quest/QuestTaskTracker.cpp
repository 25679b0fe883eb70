#include "Ui/Game/Quest/QuestTaskTracker.h"

uintptr_t QuestTaskTrackerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
