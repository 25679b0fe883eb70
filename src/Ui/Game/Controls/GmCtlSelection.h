// The highlight behind a list entry. For now it only keeps whether it is lit (control
// message GM_CTL_SELECTION_MSG_SET, data 0 or 1) and draws nothing; its art comes later.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t GM_CTL_SELECTION_MSG_SET = 84;

uintptr_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);
