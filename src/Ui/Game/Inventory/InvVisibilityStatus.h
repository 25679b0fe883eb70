// The visibility menus of the equipment control: when the cape, the helm and the two costume
// parts of the player's character show. The choice lives in the character's appearance flag
// word, two bits per part, which the character module keeps and sends to the server. Create
// parameter: the part (0 cape, 1 helm, 2 and 3 the costume parts) as the pointer's value.
// The menu's button shows the status's icon and a tip naming it; the entries offer the
// part's options, each with its icon and text.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t INV_VISIBILITY_PARTS = 4;
inline constexpr uint32_t INV_VISIBILITY_NO_STATUS = 7;
inline constexpr int32_t INV_VISIBILITY_CHILD_MENU = 0;
inline constexpr int32_t INV_VISIBILITY_CHILD_FACE = 0;  // of the menu's button: the status icon

// The status the flag word shows for a part (INV_VISIBILITY_NO_STATUS when no option matches).
uint32_t InvVisibilityGetStatus(uint32_t part, uint32_t flags);
// The coded tip of a part's menu: the part named with the status the flag word shows.
const char16_t* InvVisibilityTipText(uint32_t part, uint32_t flags);
// A status's image in the icon list: statuses of one look share a pair, plain then lit.
uint32_t InvVisibilityIconImage(uint32_t status, bool lit);

uintptr_t InvVisibilityStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// The menu's entries and the button's face (base: the toggle icon, its item value the
// status): two backgrounds (off, on), the highlight and the status's icon; 24 x 24.
uintptr_t InvVisibilityMenuItemProc(const FrameMsgHdr* hdr, void* data, void* result);
