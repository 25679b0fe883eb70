#include "Ui/Game/AgentText/AtParty.h"

uintptr_t AtPartyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
