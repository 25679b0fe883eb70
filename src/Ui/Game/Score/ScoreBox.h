// The current game's score box (child 0 of the mission status panel).
// For now a plain frame that draws nothing, takes no mouse input and needs no room; the
// box's own behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GmScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
