// The group header: the row above a collapsible group of a list, an expand button (child 0)
// and the group's name (child 1, a text button). Clicking either toggles the group open or
// closed and tells the parent. Create parameter: the coded group name.
// Frame styles: UI_GROUP_HEADER_STYLE_NAME_NO_MOUSE leaves the name without mouse input;
// UI_GROUP_HEADER_STYLE_FIXED hides the button and disables the name (a group that always
// shows).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t UI_GROUP_HEADER_STYLE_FIXED = 0x1000;
inline constexpr uint32_t UI_GROUP_HEADER_STYLE_NAME_NO_MOUSE = 0x2000;

enum : int32_t {
    UI_GROUP_HEADER_CHILD_BUTTON = 0,
    UI_GROUP_HEADER_CHILD_NAME = 1,
};

enum : uint32_t {
    UI_GROUP_HEADER_MSG_IS_OPEN = 84,   // result: uintptr_t, 1 while open
    UI_GROUP_HEADER_MSG_GET_NAME = 85,  // result: TArray<char16_t>, the decoded name and its terminator
    UI_GROUP_HEADER_MSG_SET_OPEN = 86,  // data: the open flag itself
    UI_GROUP_HEADER_MSG_SET_NAME = 87,  // data: the coded name
};

enum : uint32_t {
    UI_GROUP_HEADER_NOTIFY_TOGGLED = 7,  // data: 1 now open, 0 now closed
    UI_GROUP_HEADER_NOTIFY_DECODED = 8,  // data: the name's decode key
};

uintptr_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);
