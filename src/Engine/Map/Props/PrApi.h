// The props of a map (placed models with their path layers). Minimal body until the
// props land: an empty props object; imports keep no data and bloats copy the chunk.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct CProps;
struct MapParams;
struct MsProgress;

// New empty props over the map's rectangle.
CProps* PrCreate(const MapParams* params);
// The props of a chunk (bloated 1: made by PrBloat), or null when it is corrupt.
CProps* PrImport(const MapParams* params, uint32_t bytes, const void* data, const char16_t* names, uint32_t bloated);
// Appends the chunk's Bloated form; false when it is corrupt.
bool PrBloat(uint32_t bytes, const void* data, const char16_t* names, MsProgress* progress, TArray<uint8_t>* output);
// Frees the props.
void PrDestroy(CProps* props);
