// The map's sound sources. Minimal body until map sounds land: an empty set that plays nothing.
#pragma once

#include <cstdint>

struct CMapSound;

// A set with no sources.
CMapSound* MapSoundCreate();
// The set of a chunk, or null when it is corrupt; the bytes are not read yet.
CMapSound* MapSoundImport(uint32_t bytes, const void* data, const char16_t* names);
// Frees the set.
void MapSoundDestroy(CMapSound* sound);
