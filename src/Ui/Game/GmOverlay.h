// The screen colour overlay: a flash of one colour over the whole game view. It takes no
// mouse input, so clicks reach the view beneath it; whoever creates it fades it away.
#pragma once

#include "Engine/Frame/FrApi.h"

// Create parameter: a record whose first word is the ARGB colour.
uintptr_t GmOverlayProc(const FrameMsgHdr* hdr, void* data, void* result);
