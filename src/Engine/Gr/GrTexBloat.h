// The renderer's expansion of downloaded textures ("ATEX" files) into their stored form.
// The texture reader comes with the image library; until then the expansion accepts
// the file and produces nothing, so it is stored as received.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// Non-zero on success; refuses data shorter than 4 bytes or not starting with "ATEX".
// Writes the expanded texture to newData; work left for a later call stays in
// *incrementalState (may be null).
uint32_t GrTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* newData, void** incrementalState);
