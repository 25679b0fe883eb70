// The options window "Options": the version line and the tabbed option pages (general,
// graphics, sound, key bindings, window layout and, with gamepad support in the build,
// gamepad). Its opener (the root) adds the dialog frame, the title and the hot-key text.
// Policies:
// - The window keeps nothing of its own: the variant is in its styles (pre-game, opened on
//   the layout page), the page last chosen is one word for the whole process, and its
//   placement is a window preference (one in the game, one before it).
// - Outside the game the key-binding and layout tabs are disabled and never selected.
// - The layout page's placement handles follow UI_MSG_LAYOUT_EDIT_MODE, broadcast with 1
//   whenever the layout page becomes the current page and with 0 when another does.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstdint>

// The layout page is (1) or is not (0) the current page; data: the flag itself. Parked
// here until it moves to the UI message registry.
inline constexpr uint32_t UI_MSG_LAYOUT_EDIT_MODE = FRAME_UI_MSG + 0x178;

// Styles chosen by the opener.
inline constexpr uint32_t DLG_OPTIONS_STYLE_PREGAME = 0x1000;
inline constexpr uint32_t DLG_OPTIONS_STYLE_LAYOUT = 0x2000;

enum : int32_t {
    DLG_OPTIONS_CHILD_VERSION = 0,
    DLG_OPTIONS_CHILD_TABS = 1,
};

// Page codes (the tab index).
enum : int32_t {
    DLG_OPTIONS_PAGE_GENERAL = 0,
    DLG_OPTIONS_PAGE_GRAPHICS = 1,
    DLG_OPTIONS_PAGE_SOUND = 2,
    DLG_OPTIONS_PAGE_KEYS = 3,
    DLG_OPTIONS_PAGE_LAYOUT = 4,
    DLG_OPTIONS_PAGE_GAMEPAD = 5,
};

// Window preferences of the placement.
inline constexpr uint32_t DLG_OPTIONS_PREF_WINDOW = 72;
inline constexpr uint32_t DLG_OPTIONS_PREF_WINDOW_PREGAME = 73;

uintptr_t DlgOptionsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame of a page's own procedure (inside its scroll view where it has one); 0 when absent.
FrameId DlgOptionsGetPage(FrameId options, int32_t page);
// The page the next opening selects (when its tab is enabled).
int32_t DlgOptionsGetRememberedPage();
