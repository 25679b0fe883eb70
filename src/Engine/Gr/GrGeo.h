// Geosets: static geometry (vertices in one vertex format, 16-bit triangle indices, vertex
// groups each drawn with its own transforms) and the ray, cone and cylinder tests against it.
// A geoset is an id object of DDI type 4 holding one reference to a data object that never
// changes once installed: a copy or an index change builds new data (and releases the DDI
// id so back ends rebuild it), while old data lives on with whoever still holds it.
// Vertices are stored group after group; the group of a vertex is the u32 after its position.
// Device thread only; reference counts are atomic; bad arguments are fatal.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct GrBound;
struct GrMatrix;
class CGrGeoset;

using HGrGeoset = HandleRec*;

// Creation flags: the caller's heap block (MemAlloc) is taken over instead of copied.
enum : uint32_t {
    GR_GEOSET_ADOPT_INDICES = 0x1,
    GR_GEOSET_ADOPT_VERTICES = 0x2,
};

// ---- Public ----
// One group.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags);
// groupCount groups (more than one needs GR_FVF_GROUP); transforms per group (each > 0; null:
// all 1); transformIndexCount transform indices (null: zeros), padded with zeros to groupCount.
HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                                const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCount,
                                uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
// A new geoset (new DDI id) with the source's contents and other indices.
HGrGeoset GrGeosetCopy(HGrGeoset source, uint32_t indexCount, const uint16_t* indices, uint32_t flags);
// New indices and active vertex count; groups are counted while they fit in the active vertices.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t activeVertexCount,
                        uint32_t flags);

// Nearest hit along the ray from origin along direction (distances measured as (p - origin) .
// direction) with the current world transform: r 0 the ray, r > 0 a cone of slope r. True
// when a hit nearer than *distance lowered it.
bool GrGeosetIntersect(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction, float r, float* distance);
// The same with a cylinder of radius r (r 0: the ray).
bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction, float r,
                               float* distance);
// Appends the stored positions (three per triangle, in index order) of every triangle the ray
// (r 0) or the cylinder of radius r hits at any distance.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction, float r,
                              TArray<Coord3f>* positions);

// ---- Internal: models and fonts ----
CGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);
// As GrGeosetCreateGrouped, the object with one reference for the caller (IGrIdObjectRelease).
CGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCount,
                           uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
uint32_t IGrGeosetGetGroupCount(const CGrGeoset* geoset);
uint32_t IGrGeosetGetIndexCount(const CGrGeoset* geoset);
// The active vertex count.
uint32_t IGrGeosetGetVertexCount(const CGrGeoset* geoset);
uint32_t IGrGeosetGetFvf(const CGrGeoset* geoset);
// 1 + the largest transform index.
uint32_t IGrGeosetGetTransformCount(const CGrGeoset* geoset);
// Transforms per group and the transform indices.
void IGrGeosetGetTransforms(const CGrGeoset* geoset, const uint32_t** groupTransformCount,
                            const uint32_t** transformIndices);
// A bound of each group's positions (groupCount of them).
void IGrGeosetGetGroupBounds(const CGrGeoset* geoset, GrBound* bounds);
// Appends the vertices (converted to destFvf, through world when given: one matrix per group
// index the vertices use) at *vertexBase, set 0 through texMatrix when given, and the indices
// plus the vertex base at *indexBase; both bases advance. False (logged, nothing written) when
// the combined vertices would not fit 16-bit indices.
bool IGrGeosetAppend(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint16_t* destIndices,
                     uint32_t* vertexBase, uint32_t* indexBase, const GrMatrix* world, const GrMatrix* texMatrix);
// Writes (u, v) into set texCoord of the geoset's vertex count of destination vertices (stride
// bytes apart), unless the geoset's own format supplies that set.
void IGrGeosetFillTexCoord(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t stride, float u,
                           float v, uint32_t texCoord);
void IGrGeosetClearTexCoord(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t stride,
                            uint32_t texCoord);
// The ray test with one caller matrix per vertex group instead of the world transform.
bool IGrGeosetIntersectRay(const CGrGeoset* geoset, const GrMatrix* groupMatrices, const Coord3f& origin,
                           const Coord3f& direction, float r, float* distance);

// ---- Callback slots 16 and 17 (by DDI id) ----
void IGrGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* activeVertexCount);
void IGrGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices, uint32_t* fvf);
