// The expansion step between download and storage: some downloaded files (textures,
// models, maps) are turned into their stored form before the archive store writes them.
// The type of a file comes from its first bytes: a chunk container's type, or the
// "ATEX" / "ATTX" texture signatures. Downloaded bytes are outside input: a container
// type the step does not know, or a server-side map, fails the expansion (the store
// then fetches the file again) instead of stopping the program.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// Expansion types.
inline constexpr uint32_t DNBLOAT_NONE = 0;         // stored as received
inline constexpr uint32_t DNBLOAT_TEXTURE = 1;      // "ATEX"
inline constexpr uint32_t DNBLOAT_SERVER_MAP = 2;   // container type 1
inline constexpr uint32_t DNBLOAT_MAP = 3;          // container type 3
inline constexpr uint32_t DNBLOAT_MODEL = 4;        // container type 2
inline constexpr uint32_t DNBLOAT_MODEL_B = 5;      // container type 5
inline constexpr uint32_t DNBLOAT_TERRAIN_TEX = 6;  // "ATTX"
inline constexpr uint32_t DNBLOAT_STORED = 7;       // container type 8
inline constexpr uint32_t DNBLOAT_INVALID = 8;      // a container type outside the list

// The expansion type of downloaded data.
uint32_t DnBloatGetType(uint32_t bytes, const void* data);
// Class of a downloaded file, the archive store's expansion flags: bit 0 must run on the
// client context, bit 1 may be deferred (3 for maps, else 0).
int32_t DnBloatGetClass(uint32_t bytes, const void* data);
// Expands data of fileId; *failed set on failure; newData receives the expanded bytes
// when the expansion produces any (else the received data is stored). *incrementalState
// (may be null) stays set while an expansion spread over several calls is not finished.
void DnBloatExpand(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                   void** incrementalState);
