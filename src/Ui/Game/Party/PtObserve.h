// The observer panel of the party window (watching a game). For now a plain frame; the
// watched parties' rosters and the party switch come with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t PtObserveProc(const FrameMsgHdr* hdr, void* data, void* result);
