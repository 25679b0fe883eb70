// The expansion step between download and storage: some downloaded files (textures,
// models, maps) are turned into their stored form before the archive store writes them.
// The expansions themselves come with the renderer, model and map loaders; until then
// every file is stored as received.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// Class of a downloaded file, the archive store's expansion flags: bit 0 must run on the
// client context, bit 1 may be deferred (3 for maps, else 0).
int32_t DnBloatGetClass(uint32_t bytes, const void* data);
// Expands data of fileId; *failed set on failure; newData receives the expanded bytes
// when the expansion produces any (else the received data is stored). *incrementalState
// (may be null) stays set while an expansion spread over several calls is not finished.
void DnBloatExpand(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                   void** incrementalState);
