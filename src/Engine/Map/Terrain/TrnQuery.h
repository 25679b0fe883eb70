// Ground queries over the full-resolution surface: every tile is two flat triangles split
// along the diagonal from its top-right to its bottom-left corner, (a, b, c) and (b, d, c)
// for the corners a top left, b top right, c bottom left, d bottom right. z grows downwards,
// so the highest ground has the least z and up is (0, 0, −1). On terrains with the zero-floor
// flag the plane z = 0 is solid. The queries only read the terrain and allocate nothing.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnMap.h"

inline constexpr uint32_t TRN_QUERY_ALTITUDE = 1;
inline constexpr uint32_t TRN_QUERY_NORMAL = 2;
inline constexpr float TRN_MAX_RAY = 40000.0f;

// ---- Altitude under a circle ----

// Tiles [col0, col1) × [row0, row1) under the circle's bounding square clipped to the
// terrain, and the chunks holding them; 0 when it covers nothing. The radius must not be 0.
int TrnCircleCellRange(const CTerrain* terrain, const Circle2f& circle, TrnRect* cellRect, TrnRect* chunkRect);
// Tests the tiles of one chunk inside the cell rectangle.
int TrnAltitudeChunkCells(const CTerrain* terrain, Coord2u chunk, const TrnRect& cellRect, const Circle2f& circle,
                          uint32_t queryFlags, float* altitude, Coord3f* normal);
// The triangle test, corners relative to the circle's centre: lowers *altitude to the highest
// point under the circle and adds the triangle's normal; 0 when they do not overlap.
int TrnTriangleUnderCircle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float radius,
                           uint32_t queryFlags, float* altitude, Coord3f* normal);
// Approximately unit normal (p2 − p1) × (p0 − p1).
void TrnTriangleNormal(Coord3f* out, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2);

// ---- Altitude over the drawn mesh ----
// The same measure as TrnQueryAltitude on the surface each chunk draws: its leaf boxes and their
// leaf triangles, completing the chunk's triangulation first. Chunks without a record (or never
// built) are measured at full resolution. No normal.

struct CTrnChunk;
int TrnQueryMeshAltitude(CTerrain* terrain, const Coord3f& circle, float* altitude);
int TrnMeshChunkAltitude(CTerrain* terrain, Coord2u coord, const TrnRect& cellRect, const Circle2f& circle,
                         float* altitude);
// One box against the circle: 1 when they may meet; a box wholly inside lowers *altitude to its
// peak (a single tile to its corners) and sets *whollyInside.
int TrnBoxUnderCircle(const CTerrain* terrain, const CTrnChunk* chunk, uint32_t box, const Circle2f& circle,
                      bool* whollyInside, float* altitude);

// ---- Segments ----

// The first hit from above of S..E at or after tMin; *t its fraction (a miss of the terrain
// rectangle leaves *t unwritten).
int TrnIntersectSegment(const CTerrain* terrain, const Coord3f& s, const Coord3f& e, float tMin, float* t);
int TrnIntersectChunk(const CTerrain* terrain, Coord2u chunk, const Coord3f& s, const Coord3f& e,
                      const Coord3f& se, const Coord3f& unit, float tMin, float* t);
// Segment against a plane, hit only from above the plane.
int TrnSegmentPlane(const Plane3f& plane, const Coord3f& s, const Coord3f& e, const Coord3f& unit, float tMin,
                    float* t);

// ---- Grid coordinates ----

// The vertex nearest the point; 0 when it lies half a tile or more outside.
int TrnQueryVertexCoord(const CTerrain* terrain, const Coord3f& point, Coord2u* coord);
// World rectangle (x0, y0, x1, y1) → vertex rectangle, its centre snapped to the tile grid and
// widened to the alignment (a power of two); origin and size optional. 0 when empty.
int TrnQueryVertexRect(const CTerrain* terrain, const float worldRect[4], uint32_t alignment, TrnRect* vertexRect,
                       Coord2u* origin, Coord2u* size);
// (0, 0, dims.x + 1, dims.y + 1).
void TrnGetVertexRect(TrnRect* vertexRect, const CTerrain* terrain);
// World size of element 0 (chunk) or 1 (tile).
void TrnGetElementDims(Coord2f* out, uint32_t element);
// Whether the chunk's light texture is fully opaque at the point.
bool TrnQueryLightAlphaFull(CTerrain* terrain, const Coord3f& point);

// ---- Ground normals ----

// The unit normal of the tile triangle under the point; up outside the terrain.
void TrnQueryGroundNormalAt(const CTerrain* terrainPtr, const Coord3f& point, Coord3f* normal);
