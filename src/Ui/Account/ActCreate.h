// The account screens of the game frame: account creation (screen 1) and account edit
// (screen 2). Their pages come later: for now they are empty frames that raise 7 when
// done (edit also 8 for its web page).
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t ActCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ActEditProc(const FrameMsgHdr* hdr, void* data, void* result);
