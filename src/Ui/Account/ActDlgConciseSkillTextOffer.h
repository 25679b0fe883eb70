// The offer of concise skill texts, screen 7 of the game frame after a login. Its
// content comes later: for now it is an empty dialog frame.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result);
