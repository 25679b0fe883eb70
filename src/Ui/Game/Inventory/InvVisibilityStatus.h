// The visibility menus of the equipment control: when the cape, the helm and the two costume
// parts of the player's character show. The choice lives in the character's appearance flag
// word, two bits per part, which the character module keeps and sends to the server. Create
// parameter: the part (0 cape, 1 helm, 2 and 3 the costume parts) as the pointer's value.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t INV_VISIBILITY_PARTS = 4;
inline constexpr uint32_t INV_VISIBILITY_NO_STATUS = 7;
inline constexpr int32_t INV_VISIBILITY_CHILD_MENU = 0;

// The status the flag word shows for a part (INV_VISIBILITY_NO_STATUS when no option matches).
uint32_t InvVisibilityGetStatus(uint32_t part, uint32_t flags);

uintptr_t InvVisibilityStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
