// The game message box: the standard message box with game buttons and a body whose
// scroll bars are game scroll bars; the wait and time-out dialogs are added over it.
#pragma once

#include "Engine/Frame/FrApi.h"

// Create parameter: the coded body text, or null (as the standard message box).
uintptr_t GmMsgBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
