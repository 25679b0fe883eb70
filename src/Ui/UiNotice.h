// The game frame's notice and question dialogs (screens 11 and 12): a coded text with an
// OK button, and a coded text with yes and no. Their content comes later: for now they are
// empty dialog frames; the question raises 12 (yes) or 10 (no).
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t UiNoticeDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiQuestionDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
