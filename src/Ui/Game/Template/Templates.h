// The template load, manager and save windows, floating dialogs of the game view (the code
// dialog is Templates/TemplatesCode.h).
// For now each takes its create parameter and draws nothing (GmPendingDialogProc); the
// dialog frame class gives it its frame and close button until its own behaviour lands.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t TempltLoadProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t TempltManageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t TempltSaveProc(const FrameMsgHdr* hdr, void* data, void* result);
