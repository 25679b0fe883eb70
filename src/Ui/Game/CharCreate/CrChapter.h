// The chapter, profession and sex pages of character creation: cards on a carousel; a
// confirmed card raises 7, which advances one step.
// Minimal bodies for now: empty pages that raise nothing.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter: the creation context.
uintptr_t CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the creation context.
uintptr_t CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the creation context.
uintptr_t CrSexProc(const FrameMsgHdr* hdr, void* data, void* result);
