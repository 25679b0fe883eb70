// Character creation, screen 3 of the game frame. Its pages come later: for now it is an
// empty full-screen frame that answers nothing; it raises 7 (cancelled), 8 (back without a
// character) and 9 (created, with the new character's record).
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t CharCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
