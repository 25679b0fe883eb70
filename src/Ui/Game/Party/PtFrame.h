// The party window (the game view's CONTROL_PARTY_MAIN and its spawned party frames).
// For now a plain frame that takes its create parameter and draws nothing; the window's own
// behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t PtFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
