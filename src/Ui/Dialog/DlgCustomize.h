// The window layout page of the options window (in the game only): a check box per movable
// game window to show or hide it, placement handles over the game view with which the
// player moves and sizes the windows, a button that returns every window to its default
// placement and one that restores the placements the windows had when the page opened.
// The set of windows is the game view's answer to UI_MSG_HUD_GET_CUSTOMIZATION; every
// change goes to the windows' preferences at once. The handles go with the page.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    DLG_CUSTOMIZE_DEFAULTS = 0,
    DLG_CUSTOMIZE_REVERT = 1,
    DLG_CUSTOMIZE_HEADER = 4,
    DLG_CUSTOMIZE_LIST = 5,  // a scroll view whose page holds the check boxes, coded by window preference
};

// Entry flags of the game view's answer.
inline constexpr uint32_t DLG_CUSTOMIZE_NO_CHECK = 0x1;
inline constexpr uint32_t DLG_CUSTOMIZE_NO_HANDLE = 0x2;

uintptr_t DlgCustomizeProc(const FrameMsgHdr* hdr, void* data, void* result);
// The check-box list (the page of child DLG_CUSTOMIZE_LIST).
uintptr_t DlgCustomizeListProc(const FrameMsgHdr* hdr, void* data, void* result);
