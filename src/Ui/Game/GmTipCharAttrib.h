// The attribute tooltip: one attribute of one agent, as its name and description, or in
// any mix of three forms chosen by the tip frame's styles: the base and effective rank,
// what lowering it by a rank gives back and what raising it costs. Installed with
// FrameSetTip and a GmTipCharAttribParam; the text follows the agent's attribute and
// unspent points while the tip shows.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t TIP_CHAR_ATTRIB_STYLE_RANK = 0x1000;
inline constexpr uint32_t TIP_CHAR_ATTRIB_STYLE_LOWER = 0x2000;
inline constexpr uint32_t TIP_CHAR_ATTRIB_STYLE_RAISE = 0x4000;

struct GmTipCharAttribParam {
    uint32_t agent;
    uint32_t attribute;  // below CHAR_ATTRIBS
};

uintptr_t GmTipCharAttribProc(const FrameMsgHdr* hdr, void* data, void* result);
// The tip's coded text for the styles (a scratch string).
const char16_t* GmTipCharAttribText(uint32_t styles, uint32_t agent, uint32_t attribute);
