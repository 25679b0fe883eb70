// What the pre-game scene takes from the sound and download layers, as one table of
// operations; tests install a recording one with scripted file arrivals.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

struct PgOps {
    void (*sndStopAll)(uint32_t fadeMs);
    void (*sndPlayFile)(uint32_t fileId, uint32_t flags);
    void (*sndSetListener)(const Coord3f& position, const Coord3f& forward);
    void (*requestFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    bool (*fileExists)(uint32_t fileId);
};
const PgOps& PgGetOps();
// Null restores the program's own.
void PgSetOps(const PgOps* ops);
