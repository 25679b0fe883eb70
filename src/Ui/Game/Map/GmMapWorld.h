// The full-screen world map (child 145 of the game view).
// For now a plain frame that takes its create parameter and draws nothing; the window's own
// behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GmMapWorldProc(const FrameMsgHdr* hdr, void* data, void* result);
