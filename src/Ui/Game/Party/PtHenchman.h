// The henchman row of a party roster: the henchman's member bar; a click on it asks the
// roster to select or deselect the henchman, and the roster's selection marks the bar.
// Create parameter: the UI message that announced the henchman ({party, entry}).
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t PtHenchmanProc(const FrameMsgHdr* hdr, void* data, void* result);
