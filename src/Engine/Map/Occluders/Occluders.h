// The map's occluders. Minimal body until occluders land: an empty set that hides nothing.
#pragma once

#include <cstdint>

struct COccluderSet;

// An empty set.
COccluderSet* OccludersCreate();
// The set of a chunk, or null when it is corrupt; the bytes are not read yet.
COccluderSet* OccludersImport(uint32_t bytes, const void* data);
// Frees the set.
void OccludersDestroy(COccluderSet* set);
