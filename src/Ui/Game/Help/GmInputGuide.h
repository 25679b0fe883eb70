// The gamepad input guide: a small panel of what the gamepad buttons do in the current
// context, one row per button with its picture and a short text. The rows follow the
// modifier the player holds and show nothing while the gamepad is not the active input.
// Create parameter: the layout key itself (0 the game map, 1 an outpost, 2 the world map).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t GM_INPUT_GUIDE_ROWS = 7;
inline constexpr uint32_t GM_INPUT_GUIDE_MSG_SET_LAYOUT = 84;  // data: the layout key itself
enum : int32_t {
    GM_INPUT_GUIDE_ROW_CHILD_LEFT_TEXT = 1,   // the text when the picture is on the left
    GM_INPUT_GUIDE_ROW_CHILD_RIGHT_TEXT = 2,  // the text when it is on the right
};

struct GmInputGuideEntry {
    uint32_t button;  // gamepad button id
    uint32_t text;
    uint32_t modifier;  // 0 none, 1, 2
    uint32_t layout;
};

uintptr_t GmInputGuideProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmInputGuideRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The entry row n of the layout shows under the current modifier; null when none.
const GmInputGuideEntry* GmInputGuideFindEntry(uint32_t layout, uint32_t n);
