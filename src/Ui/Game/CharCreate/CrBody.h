// The body scale and item colour pages of character creation.
// Minimal bodies for now: empty pages that raise nothing.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter: the creation context.
uintptr_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the creation context.
uintptr_t CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result);
