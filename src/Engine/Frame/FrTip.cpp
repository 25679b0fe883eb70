// Tooltips. Only the shown tooltip frame is kept so far: the popup order keeps it
// topmost. Timers, placements and the tooltip's own frame come with the tooltip code.
#include "Engine/Frame/FrFrame.h"

namespace {
Frame* s_tipFrame;
}  // namespace

Frame* FrTipGetFrame() {
    return s_tipFrame;
}

void FrTipSetFrame(Frame* frame) {
    s_tipFrame = frame;
}
