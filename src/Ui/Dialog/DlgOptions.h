// The options window "Options": the host of the option pages. Its opener (the root) adds
// the dialog frame, the title and the hot-key text.
#pragma once

#include "Engine/Frame/FrApi.h"

// For now an empty window: the pages are not built yet.
uintptr_t DlgOptionsProc(const FrameMsgHdr* hdr, void* data, void* result);
