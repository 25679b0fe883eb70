// The map's cube-map samples. Minimal body until cube maps land: an empty set.
#pragma once

#include <cstdint>

struct CCubeMapSet;

// An empty set (a map without the chunk).
CCubeMapSet* CubeMapCreate();
// The set of a chunk, or null when it is corrupt; the bytes are not read yet.
CCubeMapSet* CubeMapImport(uint32_t bytes, const void* data, const char16_t* names);
// Frees the set.
void CubeMapDestroy(CCubeMapSet* set);
