// Deleting a character: the dialog asks for the character's name typed in and reports to
// the selection screen (7 with the name, 8 cancelled); the screen sends the request. The
// screen creates it with the name as create parameter and adds the dialog class.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t UiChDeleteProc(const FrameMsgHdr* hdr, void* data, void* result);
