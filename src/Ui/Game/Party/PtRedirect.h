// The redirect panel (child 100 of the game view): the party leader gets a button that asks
// the server to redirect the party, the other members only a text. The party client sends
// the request once and keeps it pending until the server answers.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PT_REDIRECT_CHILD_BUTTON = 0,
    PT_REDIRECT_CHILD_TEXT = 1,
};

uintptr_t PtRedirectProc(const FrameMsgHdr* hdr, void* data, void* result);
