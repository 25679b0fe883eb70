// The template storage menu: a small button with a drop-down list that windows showing a
// build (the skill window, the equipment control) place beside it. Its entries open the
// template windows for the menu's type and agent: load, save, the manager and the code
// dialog. An entry whose window is open is disabled, and so is load in an explorable map;
// an open list is rebuilt whenever one of those windows opens or closes.
// Policies: a menu of no type offers only the manager; load, save and code need an agent
// (a code dialog opened for no agent would have nothing to show).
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

uintptr_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
// The menu's button (a game button 23 units square).
uintptr_t TemplatesStorageMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
