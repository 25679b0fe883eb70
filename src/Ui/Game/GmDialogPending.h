// The body of a game window that is opened as a floating dialog before its own behaviour is
// built: it keeps its create parameter in its param slot and draws nothing; the dialog frame
// class added over it gives it its frame, title and close button.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GmPendingDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
