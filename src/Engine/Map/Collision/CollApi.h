// Collision polygons of a map: outlines the path builder turns into edges while a map is
// converted. The client's own load keeps an empty object; only the conversion parses
// the chunk, and a chunk whose polygons claim more vertices than it declares or holds
// is refused whole.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/PathApi.h"

constexpr uint32_t COLL_SIGNATURE = 0xFA9A8550;
constexpr uint8_t COLL_VERSION = 0;

struct CollVertex {
    float x;
    float y;
    uint32_t flags;
};

struct CollPolygon {
    uint32_t index;
    uint32_t vertexCount;
    CollVertex* vertices;  // into MapCollision::vertices, sized once on import
    uint32_t one;
};

struct MapCollision {
    TArray<CollPolygon*> polygons;
    TArray<CollVertex> vertices;
};

// An empty object.
MapCollision* CollCreate();
// Frees the object and its polygons.
void CollDestroy(MapCollision* collision);
// parse 0: an empty object without reading the chunk; parse 1: the chunk's polygons, or
// null when it is bad.
MapCollision* CollImport(uint32_t bytes, const void* data, uint32_t parse);

// Appends the outlines' vertices for the path builder, and to edges the end points of
// each edge that a blocking vertex (flag bit 0 or 1) starts.
void CollGetPathEdges(const MapCollision* collision, TArray<PathVertex>* vertices, TArray<Coord2f>* edges);
