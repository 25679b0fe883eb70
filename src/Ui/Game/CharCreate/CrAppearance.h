// The appearance page of character creation: the face, hair colour, hair style and skin pickers.
// Minimal bodies for now: empty pages that raise nothing.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter: the creation context.
uintptr_t CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result);
