// A party member's name tag over its agent (the game view's per-agent range 0x4000000).
// For now a plain frame that takes its create parameter and draws nothing; the window's own
// behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t AtPartyProc(const FrameMsgHdr* hdr, void* data, void* result);
