// The map's stored visibility heights. Minimal body until visibility lands: the object
// exists and keeps no data.
#pragma once

#include <cstdint>

struct CMapVisData;

// The visibility data of a chunk; the bytes are not read yet.
CMapVisData* MapVisDataImport(const float rect[4], uint32_t bytes, const void* data);
// Frees the data.
void MapVisDataDestroy(CMapVisData* visData);
