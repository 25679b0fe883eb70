// The skill stat control: one cost or time of a skill (adrenaline, energy, recharge, ...)
// as an icon with its value.
// For now it keeps its create record and measures as a 35 x 20 cell; the drawing comes with
// the skill widgets.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;

// Create record.
struct GmCtlSkStatCreate {
    uint32_t skillId;
    uint32_t statType;  // below GM_CTL_SKILL_STAT_TYPES
};

uintptr_t GmCtlSkStatProc(const FrameMsgHdr* hdr, void* data, void* result);
