// The hero row inside its owner's player row: the hero's member bar and, for a hero of this
// client's player, the numbered commander button (number = the hero's slot in the owner's
// row + 1). Create parameter: the UI message that announced the hero ({party, entry}).
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t PtHeroProc(const FrameMsgHdr* hdr, void* data, void* result);
// The row's slot index (-1 until set) and commander number (0 without a button), for tests
// and the owner's checks.
int32_t PtHeroGetSlot(FrameId heroRow);
