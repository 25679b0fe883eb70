// The attribute list: an agent's attributes, one row each (the name with the attribute
// tooltip, the level box and the lower and raise buttons, placed by the form
// "Attributes-ListItem"), in the order the character client shows them. The embedding
// window names the agent; the list follows the agent's attributes and professions.
// Style ATTRIB_LIST_STYLE_NO_PANEL: no panel background.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t ATTRIB_LIST_STYLE_NO_PANEL = 0x1000;
inline constexpr int32_t ATTRIB_LIST_CHILD_VIEW = 0;
// Children of a row.
enum : int32_t {
    ATTRIB_ROW_CHILD_DEC = 0,
    ATTRIB_ROW_CHILD_INC = 1,
    ATTRIB_ROW_CHILD_LEVEL = 2,
    ATTRIB_ROW_CHILD_NAME = 3,
};
inline constexpr uint32_t ATTRIB_LIST_MSG_SET_AGENT = 84;  // data: the agent itself (0: none)
inline constexpr uint32_t ATTRIB_LIST_NAME_COLOR = 0xFFFFEAB8;

uintptr_t AttribListProc(const FrameMsgHdr* hdr, void* data, void* result);
// A row; create parameter: a const AttribRowParam* (AttribBtns.h).
uintptr_t AttribListRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame list holding the rows (item code: the attribute).
FrameId AttribListGetItems(FrameId list);
