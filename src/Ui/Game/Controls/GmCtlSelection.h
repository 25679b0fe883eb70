// The highlight behind a list row: lit while the mouse is over the row, marked while the
// row is selected, both at once when both hold. Rows create it as a child behind their
// other children and forward their hover and selection changes to it; it takes no mouse
// input itself, so the row under it keeps receiving the mouse.
// Also here: the game's edit box that gives up the keyboard focus when it raises one of
// its end notifications, unless its class flags keep the focus for that notification.
#pragma once

#include "Engine/Frame/FrApi.h"

// Control messages of the highlight (data: the flag itself, 0 or 1).
enum : uint32_t {
    GM_CTL_SELECTION_MSG_HOVER = 84,
    GM_CTL_SELECTION_MSG_SELECT = 85,
};
// State bits.
inline constexpr uint32_t GM_CTL_SELECTION_HOVER = 0x1;
inline constexpr uint32_t GM_CTL_SELECTION_SELECTED = 0x2;

uintptr_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);

// Class flags of the focus-releasing edit box: keep the focus on notification 10, 11, 12.
inline constexpr uint32_t EDIT_BOX_KEEP_FOCUS_10 = 0x1;
inline constexpr uint32_t EDIT_BOX_KEEP_FOCUS_11 = 0x2;
inline constexpr uint32_t EDIT_BOX_KEEP_FOCUS_12 = 0x4;

uintptr_t UiCtlEditBoxReleaseFocusProc(const FrameMsgHdr* hdr, void* data, void* result);
