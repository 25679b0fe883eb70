// Footprints: each footstep lays a small textured quad on the ground, cut along the
// terrain's 96-unit triangle grid so that it follows the ground exactly, and stores it in the
// dynamic vertex set of its 3072-unit terrain chunk; only the 3 x 3 chunks around the eye are
// drawn. Also the trail of visited positions the map window reads.
// Policies: a chunk holds at most 512 vertices and then overwrites its oldest prints as a
// ring; at most 256 chunks live, the least recently laid on or drawn goes first; prints are
// silently skipped outside the map, off the ground plane, on water-like surfaces and
// without a material.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

using HGrDynaset = HandleRec*;
using HGrModel = HandleRec*;

inline constexpr float AV_FOOTPRINT_CELL = 96.0f;
inline constexpr float AV_FOOTPRINT_CHUNK = 3072.0f;
inline constexpr uint32_t AV_FOOTPRINT_CHUNK_VERTICES = 512;
inline constexpr uint32_t AV_FOOTPRINT_CHUNKS = 256;
inline constexpr float AV_FOOTPRINT_SAMPLE_CELL = 1152.0f;
inline constexpr uint32_t AV_FOOTPRINT_LIT_TEXTURE = 191423;
inline constexpr uint32_t AV_FOOTPRINT_TEXTURE = 87548;

// The scratch form of a vertex.
struct AvFootprintVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(AvFootprintVertex) == 20);

// A vertex of the lit material: position, ground normal, tangent, binormal, u, v.
struct AvFootprintLitVertex {
    float x, y, z;
    float nx, ny, nz;
    float tx, ty, tz;
    float bx, by, bz;
    float u, v;
};
static_assert(sizeof(AvFootprintLitVertex) == 56 && offsetof(AvFootprintLitVertex, u) == 48);

inline constexpr uint32_t AV_FOOTPRINT_FVF = 0x101;
inline constexpr uint32_t AV_FOOTPRINT_LIT_FVF = 0x135;

struct AvFootprintChunk {
    uint64_t key;  // the hash key: chunk x in the low word, chunk y in the high one
    HashLink hashLink;
    TLink listLink;
    int32_t x, y;
    HGrDynaset dynaset;
    HGrModel model;
    struct Print {
        uint32_t indexCount, vertexCount;
    };
    std::deque<Print> queue;  // in laying order
    uint32_t freedVertices = 0;
    float minZ = 0.0f, maxZ = 0.0f;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;  // at most 512, fixed once the ring is in use
    uint32_t vertexIndex = 0;  // the ring's next write position
    bool ring = false;         // the ring is in use: vertexCount stays as it is
    uint32_t vertexBytes = 0;  // of one vertex
    std::vector<uint8_t> vertices;  // what the vertex set holds
    std::vector<uint16_t> indices;
};

void AvFootprintInit();
void AvFootprintShutdown();
// A print at point for the agent at position, facing heading (x, y), of the model scale
// size; kind 0..3 (1 and 3 mirrored; 0 and 1 the view-flag 0x200 characters').
void AvFootprintAdd(const MapPosition& position, const Coord3f& point, const float heading[2], float size,
                    uint32_t kind);
// Appends (duplicated) the models of the chunks in the 3 x 3 block around the eye.
void AvFootprintCollectModels(TArray<HandleRec*>* models);
// Records a visited position in the sample grid.
void AvFootprintRegisterSample(float x, float y);
// The sample grid (size: width, height), row-major, 0 for an empty cell.
const uint16_t* AvFootprintGetGrid(uint32_t size[2]);

// ---- Building blocks ----
// Whether the lit material is in use.
bool AvFootprintIsLit();
uint32_t AvFootprintGetChunkCount();
// The chunk of chunk coordinates (x, y), or null.
const AvFootprintChunk* AvFootprintFindChunk(int32_t x, int32_t y);
// Cuts the quad of a print into the (emptied) scratch vertices and (base-offset) indices;
// the number of polygons it became. tangent and binormal receive the print's texture axes.
uint32_t AvFootprintBuild(const Coord3f& point, const Coord3f& normal, const Coord3f& direction, float size,
                          uint32_t kind, uint32_t variant, uint32_t base, Coord3f* tangent, Coord3f* binormal);
const TArray<AvFootprintVertex>& AvFootprintScratchVertices();
const TArray<uint16_t>& AvFootprintScratchIndices();
