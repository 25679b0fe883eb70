// The observed parties display (child 98 of the game view, observer mode).
// For now a plain frame that takes its create parameter and draws nothing; the window's own
// behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result);
