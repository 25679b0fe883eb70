// The drop menu: a button (child 0, of the caller's procedure) that opens a list of entries
// (child 1) hanging below it. The parent fills the list when asked (notification 7) with
// entries, disabled entries and separators; choosing an entry closes the list and reports
// the entry's id (notification 8). The button is a check button, checked while the list
// shows. The click that closed the list never opens it again in the same tick.
// Policies:
// - A missing create parameter is fatal ("msg.createParam"); adding to a list that is not
//   open (a caller answering late) is ignored with a log line.
// Pieces the menus and other windows use: the entry row, the separator line, the toggle
// icon (an on/off icon drawn by its subclass's elements) and an image that fits its frame.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Create parameter of the menu.
struct UiDropMenuCreate {
    FrameProc buttonProc;
    void* buttonParam;
};

// Create parameter of an entry (what UI_DROP_MENU_MSG_ADD_ENTRY hands the entry).
struct UiDropMenuEntryParam {
    FrameProc entryProc;  // the entry's procedure, null: UiCtlDropMenuEntryProc
    FrameProc iconProc;   // null: no icon
    void* iconParam;
    const char16_t* codedText;  // null: no text
};
// Data of UI_DROP_MENU_MSG_ADD_ENTRY and _ADD_DISABLED_ENTRY.
struct UiDropMenuEntry {
    uint32_t id;
    UiDropMenuEntryParam param;
};

enum : int32_t {
    UI_DROP_MENU_CHILD_BUTTON = 0,
    UI_DROP_MENU_CHILD_LIST = 1,
};

enum : uint32_t {
    UI_DROP_MENU_MSG_ADD_ENTRY = 84,           // data: const UiDropMenuEntry*
    UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY = 85,  // data: const UiDropMenuEntry*
    UI_DROP_MENU_MSG_ADD_SEPARATOR = 86,       // result: const FrameProc* (null or null proc: UiCtlSeparatorProc)
    UI_DROP_MENU_MSG_GET_BUTTON = 87,          // result: FrameId
    UI_DROP_MENU_MSG_REFILL = 88,              // empties an open list and asks for entries again
    UI_DROP_MENU_MSG_SET_BUTTON_CHECKED = 89,  // data: handed to the button's set-checked message
};

enum : uint32_t {
    UI_DROP_MENU_NOTIFY_FILL = 7,    // the list opened (or was emptied): add the entries now
    UI_DROP_MENU_NOTIFY_CHOSEN = 8,  // data: the chosen entry's id itself
};

uintptr_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* data, void* result);

// An entry: an optional icon (child 0; it gets control message 84 with hovered-and-enabled)
// and a text (child 1); highlighted while hovered, grey while disabled; a click raises
// notification 7.
uintptr_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The entry's text colour.
uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered);

// A separator line; styles: UI_SEPARATOR_STYLE_* below. Takes no mouse input.
inline constexpr uint32_t UI_SEPARATOR_STYLE_ALT = 0x1000;       // the second line art
inline constexpr uint32_t UI_SEPARATOR_STYLE_GROOVE = 0x2000;    // a sliced groove instead of a line
inline constexpr uint32_t UI_SEPARATOR_STYLE_VERTICAL = 0x4000;
uintptr_t UiCtlSeparatorProc(const FrameMsgHdr* hdr, void* data, void* result);

// The toggle icon: element 1 (off) or 2 (on) on layer 0, element 5 (off) or 4 (on) with the
// item value on layer 1, element 3 on layer 2 while off and hovered. A left click toggles it
// and raises 8 (now on) or 7 (now off) with the mouse record. Create parameter: the item
// value. Style UI_TOGGLE_ICON_STYLE_STATIC: no mouse, no gamepad, no element 1 or 2.
inline constexpr uint32_t UI_TOGGLE_ICON_STYLE_STATIC = 0x1000;
enum : uint32_t {
    UI_TOGGLE_ICON_MSG_SET_HOVER = 84,  // data: the flag itself
    UI_TOGGLE_ICON_MSG_SET_VALUE = 85,  // data: the item value itself
    UI_TOGGLE_ICON_MSG_SET_ON = 86,     // data: the flag itself
};
uintptr_t UiCtlToggleIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// The fitting image (base CtlImageListProc): create parameter the fit mode itself.
enum : uint32_t {
    UI_FIT_NONE = 0,
    UI_FIT_CENTRE = 1,
    UI_FIT_FILL = 2,  // scaled up to cover the frame
    UI_FIT_FIT = 3,   // scaled down to fit inside the frame
};
uintptr_t UiCtlFitImageProc(const FrameMsgHdr* hdr, void* data, void* result);
// The image's rectangle in a frame for a fit mode, centred.
FrameRect UiCtlFitImageRect(uint32_t mode, Coord2f image, Coord2f frame);
