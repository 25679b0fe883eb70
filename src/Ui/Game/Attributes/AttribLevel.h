// The attribute list's level box: the attribute's effective level (never below 0) on a
// panel, blue above the base level, red below it, with the rank form of the attribute
// tooltip. Create parameter: a const AttribRowParam* (AttribBtns.h).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr int32_t ATTRIB_LEVEL_CHILD_TEXT = 0;
inline constexpr uint32_t ATTRIB_LEVEL_COLOR_BELOW = 0xFFE65046, ATTRIB_LEVEL_COLOR_ABOVE = 0xFF4BB3F6,
                          ATTRIB_LEVEL_COLOR_EQUAL = 0xFFF0F0F0;

uintptr_t AttribLevelProc(const FrameMsgHdr* hdr, void* data, void* result);
