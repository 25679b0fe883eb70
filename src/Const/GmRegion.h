// District regions: which regions the interface treats as one when it chooses or shows a
// district, and which district languages a region offers. Fixed tables, no state.
#pragma once

#include <cstdint>

// Regions 0..6 exist.
inline constexpr int32_t GM_REGION_COUNT = 7;
// An `other` region that matches every region that is not on its own.
inline constexpr int32_t GM_REGION_ANY = -2;

// True when both regions exist and share a group; GM_REGION_ANY matches all but 5 and 6.
bool GmRegionMatch(int32_t region, int32_t other);
// language when region 2 offers it, else 0.
uint32_t GmRegionLanguage(int32_t region, uint32_t language);
// The languages a region offers: the seven of region 2, or the single language 0.
const uint32_t* GmRegionLanguageList(int32_t region, uint32_t* count);
