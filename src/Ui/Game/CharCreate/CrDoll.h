// The preview doll of character creation: the new character on the stage dressed in the preview items.
// Minimal bodies for now: empty pages that raise nothing.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter: the creation context.
uintptr_t CrDollProc(const FrameMsgHdr* hdr, void* data, void* result);
