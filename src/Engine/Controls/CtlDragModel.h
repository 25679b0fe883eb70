// The floating frame that follows the mouse during drag and drop: one ready-made model (an
// item's picture, say) on content layer 4 and nothing else. Made with FrameCreateDragFrame.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    CTL_DRAGMODEL_MSG_SET_MODEL = 84,  // data: HGrModel or null; the frame keeps its own reference
};

// Create parameter: a pointer to a model handle, or null.
uintptr_t CtlDragModelProc(const FrameMsgHdr* hdr, void* data, void* result);
