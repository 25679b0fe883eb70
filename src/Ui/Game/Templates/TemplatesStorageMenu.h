// The template storage menu: a small button with a drop-down list that windows showing a
// build (the skill window, the equipment control) place beside it. Its entries open the
// template windows for the menu's type and agent: load, save, the manager and the code
// dialog. An entry whose window is open is disabled, and so is load in an explorable map;
// an open list is rebuilt whenever one of those windows opens or closes.
// Policies: a menu of no type offers only the manager; load, save and code need an agent
// (a code dialog opened for no agent would have nothing to show).
// Each entry shows its icon, and the menu's button its own, drawn by one icon class from
// three image lists shared while the class lives (backgrounds, icons, the highlight).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    TEMPLATES_STORAGE_MSG_SET_AGENT = 84,  // data: the agent id itself
    TEMPLATES_STORAGE_MSG_SET_TYPE = 85,   // data: the template type itself (2: none)
};

inline constexpr int32_t TEMPLATES_STORAGE_CHILD_MENU = 0;

// Entry ids of the list.
enum : uint32_t {
    TEMPLATES_STORAGE_ENTRY_CODE = 0,
    TEMPLATES_STORAGE_ENTRY_LOAD = 1,
    TEMPLATES_STORAGE_ENTRY_MANAGE = 2,
    TEMPLATES_STORAGE_ENTRY_SAVE = 3,
};

// Icons of the entries (the create parameter of their icon class); 0 is the button's.
enum : uint32_t {
    TEMPLATES_STORAGE_ICON_BUTTON = 0,
    TEMPLATES_STORAGE_ICON_LOAD = 1,
    TEMPLATES_STORAGE_ICON_SAVE = 2,
    TEMPLATES_STORAGE_ICON_MANAGE = 3,
    TEMPLATES_STORAGE_ICON_CODE = 4,
    TEMPLATES_STORAGE_ICONS = 5,
};

// The image an element of the icon class draws.
enum : uint32_t {
    TEMPLATES_STORAGE_LIST_NONE = 0,
    TEMPLATES_STORAGE_LIST_BACKGROUNDS = 1,
    TEMPLATES_STORAGE_LIST_ICONS = 2,
    TEMPLATES_STORAGE_LIST_HIGHLIGHT = 3,
};
struct TemplatesStorageImage {
    uint32_t list, index;
};
// Element kinds 1 (off) and 2 (on) draw the background, 3 the highlight, 5 (off) and 4 (on)
// the icon's first or second image; anything else nothing.
TemplatesStorageImage TemplatesStorageMenuImage(uint32_t kind, uint32_t icon);

uintptr_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
// The icon class of the button and the entries (a toggle icon, 23 units square); create
// parameter: the icon itself.
uintptr_t TemplatesStorageMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
