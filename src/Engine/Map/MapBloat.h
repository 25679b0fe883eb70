// The map loader's processing of downloaded map files (chunk containers of type 3, run
// on the client context) and terrain textures ("ATTX"). Until the map loader exists
// both are stored as received.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// Non-zero on success.
uint32_t MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data);
// Success; newData receives the stored form when one is built (else it stays empty).
uint32_t MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* newData);
