// Lights as the model renderer sees them: the ambient colour of a draw batch and the
// gathering of the lights that reach a submodel into the batch's 32 light slots.
// The light module itself (zones, partitions, per-draw selection) is not built yet: until it
// is, no light reaches anything and the ambient colour is black.
#pragma once

#include <cstdint>

struct GrBound;

// The light slots a batch has filled so far.
struct GrLightBatch {
    uint32_t usedSlots = 0;
};

// ARGB ambient colour for the next draw batch.
uint32_t GrLightGetAmbient();
// Gathers the lights of a zone and a local zone (either may be null) that reach the bound
// into the batch and writes the submodel's light set (bit per slot); false when they do
// not fit in the batch.
bool GrLightGather(GrLightBatch* batch, void* zone, void* localZone, const GrBound& bound, uint32_t* lightSet);
