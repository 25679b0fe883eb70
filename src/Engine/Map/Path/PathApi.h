// Path-finding data of a map: the path maps built from terrain, props and collision
// outlines, and the path-engine mesh. Minimal body until path-finding lands: empty path
// and mesh objects (no mesh is ever loaded); imports keep no data and strips copy the chunk.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CPath;
struct CPathEngine;
struct CTerrain;
struct CProps;
struct CZones;
struct MapCollision;
struct MapConversionState;
struct MsProgress;

// A vertex of the outlines the path builder reads (collision polygons among them).
struct PathVertex {
    float x;
    float y;
    float z;
    uint32_t reserved0;
    uint32_t flags;  // PATH_VERTEX_* bits
    uint32_t id;     // low 16 bits: the vertex id
};
static_assert(sizeof(PathVertex) == 24);

inline constexpr uint32_t PATH_VERTEX_LAST = 0x2;  // last vertex of its outline

// A new path system with its start points.
CPath* PathCreate(const uint32_t words[4], uint32_t startCount, const Coord2f* starts);
// The path system of a Bloated chunk, or null when it is corrupt.
CPath* PathImport(const uint32_t words[4], uint32_t bytes, const void* data, MsProgress* progress);
// Appends the chunk's converted form; false when it is corrupt.
bool PathStrip(uint32_t level, MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data,
               CTerrain* terrain, CProps* props, CZones* zones, MapCollision* collision, MsProgress* progress,
               TArray<uint8_t>* output);
// Frees the path system.
void PathDestroy(CPath* path);

// An empty path-engine object.
CPathEngine* PeCreate();
// The object with the chunk's mesh, or null when it is corrupt.
CPathEngine* PeCreateFromData(uint32_t bytes, const void* data);
// Frees the object.
void PeDestroy(CPathEngine* engine);
// Whether a mesh is loaded (the map then asks the mesh instead of its path maps).
bool PeHasMesh(const CPathEngine* engine);
