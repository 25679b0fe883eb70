// The game frame's notice and question dialogs (screens 11 and 12): game message boxes of a
// coded text, the notice with an OK button (text 23), the question with yes (text 25) and no
// (text 26). The question tells the game frame its answer (12 yes, 10 no); both close
// themselves on an answer. The game frame adds the dialog frame class over them.
#pragma once

#include "Engine/Frame/FrApi.h"

// Create parameter: the coded text (required).
uintptr_t UiNoticeDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiQuestionDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
