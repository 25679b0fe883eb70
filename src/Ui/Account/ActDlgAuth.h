// The re-authentication dialog: asks the player to sign in again when the session needs it.
// For now a minimal body: a game message box whose cancel button raises notification 8; the
// sign-in screen gives it its fields and its sign-in.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result);
