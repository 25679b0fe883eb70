// The credits window (children 2 and 3 of the game view).
// For now a plain frame that takes its create parameter and draws nothing; the window's own
// behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t CreditsProc(const FrameMsgHdr* hdr, void* data, void* result);
