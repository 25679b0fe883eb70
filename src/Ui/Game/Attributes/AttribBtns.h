// The attribute list's lower and raise buttons: a small art button labelled with the points
// a lower gives back or a raise costs, shown and enabled by the attribute's state, the
// agent's unspent points and the map, with the attribute tooltip of its form. A press asks
// the character client for the change. Create parameter: a const AttribRowParam*.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct AttribRowParam {
    uint32_t agent;
    uint32_t attribute;  // below CHAR_ATTRIBS
};

inline constexpr int32_t ATTRIB_BTN_CHILD_BUTTON = 0;
inline constexpr uint32_t ATTRIB_BTN_ART = 109042;  // 128 x 64: 8 images of 32 x 32
// The button's image: state 0 normal, 1 hovered or focused, 2 pushed, 3 disabled; the
// raise button's four follow the lower button's.
uint32_t AttribBtnImage(bool increase, bool enabled, bool pushed, bool lit);

uintptr_t AttribBtnDecProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AttribBtnIncProc(const FrameMsgHdr* hdr, void* data, void* result);
// The class added over the inner button: its image and label placement.
uintptr_t AttribBtnDrawProc(const FrameMsgHdr* hdr, void* data, void* result);
