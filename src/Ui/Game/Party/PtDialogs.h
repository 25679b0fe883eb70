// The mercenary roster and party search windows, floating dialogs of the game view.
// For now the mercenary roster takes its create parameter and draws nothing
// (GmPendingDialogProc); the dialog frame class gives it its frame and close button until its
// own behaviour lands. The party search is PtSearch's.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t MercenaryRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PartySearchProc(const FrameMsgHdr* hdr, void* data, void* result);
