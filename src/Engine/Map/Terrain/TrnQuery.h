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

// ---- Line vertices over the drawn mesh ----
// A horizontal segment draped over the chunks' drawn triangles: the points where it crosses
// their edges, walking triangle to triangle by locating each next point in the box map and
// triangle tree. Chunks without a built record add no points.

struct CTrnBoxMap;
struct TrnEdge {
    Coord3f start, dir;
};
// One chunk's walk: its rectangle, the point and the vector to the segment's end, and the leaf
// box and triangle holding the point.
struct TrnLineState {
    float left = 0, bottom = 0, right = 0, top = 0;
    Coord2u chunk{};
    const MapTileGrid* heights = nullptr;
    const CTrnBoxMap* boxMap = nullptr;
    Coord2f point{}, vector{};
    uint32_t box = 0, triangle = 0;
};
// The polyline along from..to appended to *lineVertices (at least two points: the straight
// line at z 0 when nothing was traced); 0 when the segment misses the terrain.
int TrnQueryLineVertices(CTerrain* terrain, Coord2f from, Coord2f to, TArray<Coord3f>* lineVertices);
int TrnTraceLine(CTerrain* terrain, Coord2f from, Coord2f to, TArray<Coord3f>* list);
// Local points are units from the chunk's top-left corner, y downwards.
uint32_t TrnFindLeafBox(const CTrnBoxMap* boxMap, Coord2f local);
uint32_t TrnFindLeafTriangle(const CTrnBoxMap* boxMap, Coord2f local, uint32_t box);
int TrnTriangleContains(uint32_t box, uint32_t node, Coord2f local);
// 1 to keep walking in this chunk, 0 to move on.
int TrnLineStep(TrnLineState* state, TArray<Coord3f>* list);
void TrnTriangleEdges(const TrnLineState& state, Coord3f vertices[3], TrnEdge edges[3]);
// Edge start + e·dir against point + l·vector (horizontally): the ranges of e and l where they meet.
int TrnSegmentsCross(const Coord3f& edgeStart, const Coord3f& edgeDir, Coord2f point, Coord2f vector,
                     float edgeRange[2], float lineRange[2]);
int TrnCollinearOverlap(const Coord3f& edgeStart, const Coord3f& edgeDir, Coord2f point, Coord2f vector,
                        float edgeRange[2], float lineRange[2]);
// Appends points, dropping one within 0.1 on every axis of the next (lists over two points).
void TrnAppendLineVertices(const Coord3f* points, uint32_t count, TArray<Coord3f>* array);
void TrnLineVerticesFree();

// ---- Overlay geometry over the drawn mesh ----
// The triangles an overlay copies: the drawn leaf triangles (full-resolution tiles for chunks
// without a built record) under a circle (x, y, radius) or a quad (clockwise seen from above),
// within the active chunk rectangle, as a positions-only geoset at world positions. The key
// (a hash of the vertices) keeps the caller's geoset while they do not change: *changed says
// whether *geoset was replaced (possibly by null). Overlays of 16384 vertices or more draw
// nothing (logged).

struct HandleRec;
void TrnQueryCircleGeoset(CTerrain* terrain, const Coord3f& circle, HandleRec** geoset, uint32_t* key, bool* changed);
void TrnQueryQuadGeoset(CTerrain* terrain, const Coord2f corners[4], HandleRec** geoset, uint32_t* key,
                        bool* changed);
// The chunks covering a world rectangle (left, bottom, right, top), clipped to the active
// rectangle; 0 when none.
int TrnChunkRectOfWorldRect(const CTerrain* terrain, const float worldRect[4], TrnRect* chunkRect);
// The geoset of the gathered vertices, kept when their key is the caller's.
void TrnGeosetFromVertices(HandleRec** geoset, uint32_t* key, bool* changed);
void TrnGeoVerticesFree();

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
