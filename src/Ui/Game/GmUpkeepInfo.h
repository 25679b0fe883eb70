// The tooltip of an upkeep icon: the maintained skill's name, whom it lies on (a
// character's name, else a general text) and a hint line.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct GmUpkeepInfoCreate {
    uint32_t buffId;
    uint32_t skillId;
    uint32_t targetAgent;
};
static_assert(sizeof(GmUpkeepInfoCreate) == 12);

enum : uint32_t {
    GM_UPKEEP_TEXT_NOT_CHARACTER = 704,
    GM_UPKEEP_TEXT_HINT = 1114,
};

uintptr_t GmUpkeepInfoProc(const FrameMsgHdr* hdr, void* data, void* result);
