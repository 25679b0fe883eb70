// The character statistic: one statistic of the player's character as a stat line (label
// and value) with a tooltip, kept current as the statistic changes. Create parameter: the
// statistic index itself, below CHAR_STATS. Statistics 9 (the level) and 13 have names;
// the tip of 13 also counts against statistic 14 and follows both.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t GM_CHAR_STAT_LABEL_NONE = 3;

uintptr_t GmCharStatProc(const FrameMsgHdr* hdr, void* data, void* result);
// The statistic's label and tip texts (text 3 for a statistic without a name; logged).
uint32_t GmCharStatLabel(uint32_t stat);
const char16_t* GmCharStatTipText(uint32_t stat);
