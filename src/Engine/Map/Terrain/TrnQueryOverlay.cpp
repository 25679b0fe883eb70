/*
 * Builds a geoset of the terrain triangles lying under a circle or quad, for overlays that follow
 * the ground. QueryGeoset clips the shape's bounds to the terrain, then gathers triangles chunk by
 * chunk into the shared s_vertices, from the current mesh where one is built and from single tiles
 * otherwise. TrnGeosetFromVertices hashes that buffer and replaces the caller's geoset when the
 * hash differs from the caller's key. The caller must therefore keep geoset and key together from
 * one query to the next.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

// Allowance factor the queries complete a chunk's triangulation with.
constexpr uint32_t COMPLETE_FACTOR = 3;
// Counts stay below this limit, so every vertex index fits in 16 bits.
constexpr uint32_t MAX_VERTICES = 16 * 1024;

std::vector<Coord3f> s_vertices;  // reused between queries

// Negative when p lies right of the direction s to e: from (0, 0) to (0, 1), the point (1, 0)
// gives -1.
float Cross(Coord2f s, Coord2f e, Coord2f p) {
    return (e.x - s.x) * (p.y - s.y) - (e.y - s.y) * (p.x - s.x);
}

// Strictly to the right of every edge of a clockwise polygon.
bool StrictlyInside(const Coord2f* polygon, uint32_t count, Coord2f p) {
    // A point on an edge gives zero and fails. A polygon listed anticlockwise would reject its own
    // interior.
    for (uint32_t k = 0; k < count; ++k)
        if (!(Cross(polygon[k], polygon[(k + 1) % count], p) < 0.0f))
            return false;
    return true;
}

// Whether segment s..e overlaps the closed rectangle.
bool SegmentMeetsRect(Coord2f s, Coord2f e, float left, float bottom, float right, float top) {
    // Clips the segment to the rectangle's x range, then compares the y span of what is left. From
    // (0, 0) to (10, 10) against x 2 to 4 and y 5 to 8, t runs from 0.2 to 0.4 and y from 2 to 4,
    // so they do not meet.
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = e.x - s.x;
    if (dx != 0.0f) {
        float a = (left - s.x) / dx, b = (right - s.x) / dx;
        t0 = std::max(t0, std::min(a, b));
        t1 = std::min(t1, std::max(a, b));
    } else if (s.x < left || s.x > right) {
        return false;
    }
    if (t0 > t1)
        return false;
    const float y0 = s.y + t0 * (e.y - s.y), y1 = s.y + t1 * (e.y - s.y);
    return std::max(y0, y1) >= bottom && std::min(y0, y1) <= top;
}

// The shape an overlay lies under: a circle, or a quad clockwise seen from above.
struct Shape {
    // Selects which of the two members below is in use.
    bool circle;
    Circle2f c;
    Coord2f quad[4];

    // Quick test for pruning boxes. For a circle it compares bounding squares, so it may accept a
    // box the circle narrowly misses.
    bool Box(float left, float top, float right, float bottom) const {
        if (circle) {
            left -= c.x, right -= c.x, top -= c.y, bottom -= c.y;
            const float r = c.radius;
            if (r == 0.0f)
                return left <= 0.0f && 0.0f <= right && bottom <= 0.0f && 0.0f <= top;
            return std::max(left, -r) < std::min(right, r) && std::max(bottom, -r) < std::min(top, r);
        }
        for (uint32_t k = 0; k < 4; ++k)
            if (SegmentMeetsRect(quad[k], quad[(k + 1) % 4], left, bottom, right, top))
                return true;
        // No quad edge touches the rectangle here, so it is wholly inside the quad or wholly
        // outside, and one corner decides.
        return StrictlyInside(quad, 4, {right, top});
    }

    // Tests a triangle in plan view; heights play no part for the quad. The vertices must be
    // clockwise for the containment test at the end.
    bool Triangle(const Coord3f* p) const {
        if (circle) {
            const Coord3f rel[3] = {{p[0].x - c.x, p[0].y - c.y, p[0].z},
                                    {p[1].x - c.x, p[1].y - c.y, p[1].z},
                                    {p[2].x - c.x, p[2].y - c.y, p[2].z}};
            // The call needs somewhere to put an altitude, but with no query flag set just its
            // overlap result is used.
            float altitude = 0.0f;
            return TrnTriangleUnderCircle(rel[0], rel[1], rel[2], c.radius, 0, &altitude, nullptr) != 0;
        }
        const Coord2f t[3] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}};
        for (uint32_t q = 0; q < 4; ++q) {
            const Coord2f qs = quad[q], qd = {quad[(q + 1) % 4].x - qs.x, quad[(q + 1) % 4].y - qs.y};
            for (uint32_t k = 0; k < 3; ++k) {
                const Coord2f ts = t[k], td = {t[(k + 1) % 3].x - ts.x, t[(k + 1) % 3].y - ts.y};
                if (MathSegmentsIntersect(qs, qd, ts, td))
                    return true;
            }
        }
        // With no edges crossing, one shape may still contain the other, so one point of each is
        // tried against the other.
        return StrictlyInside(t, 3, quad[0]) || StrictlyInside(quad, 4, t[0]);
    }
};

// Takes chunk-local vertex positions, with rows growing downwards. A column equal to CHUNK_SIZE is
// valid and reads the first column of the next chunk, which keeps neighbouring chunks joined at
// the border.
Coord3f Corner(const CTerrain* terrain, Coord2u chunk, Coord2f origin, uint32_t col, uint32_t row) {
    return {origin.x + XY_DIST * float(col), origin.y - XY_DIST * float(row),
            terrain->mapMgr.heightMap.Height(CHUNK_SIZE * chunk.x + col, CHUNK_SIZE * chunk.y + row)};
}

void BoxRect(Coord2f origin, uint32_t box, float* left, float* top, float* right, float* bottom) {
    const Coord2u pos = TrnBoxPos[box];
    const float size = XY_DIST * float(TrnBoxSize[box]);
    *left = origin.x + XY_DIST * float(pos.x), *top = origin.y - XY_DIST * float(pos.y);
    *right = *left + size, *bottom = *top - size;
}

// Walks a chunk's boxes below box 0 that pass the shape's box test: split ones are entered,
// the others handed to leaf.
template <class Split, class Leaf>
void WalkBoxes(Coord2f origin, const Shape& shape, Split split, Leaf leaf) {
    // Box 0 is not tested here; the walk starts with its four children, so a caller whose box 0 is
    // undivided must handle that itself. Pushing in descending order makes the boxes come out in
    // ascending order, which keeps the vertex order, and so the hash, repeatable.
    uint16_t stack[4 * 6];
    uint32_t depth = 0;
    for (uint16_t b : {4, 3, 2, 1})
        stack[depth++] = b;
    while (depth) {
        const uint32_t n = stack[--depth];
        float left, top, right, bottom;
        BoxRect(origin, n, &left, &top, &right, &bottom);
        if (!shape.Box(left, top, right, bottom))
            continue;
        if (split(n)) {
            for (uint32_t k = 4; k >= 1; --k)
                stack[depth++] = uint16_t(4 * n + k);
        } else {
            leaf(n);
        }
    }
}

// A chunk without a record: both triangles of each tile under the shape, clockwise from above.
void GatherCells(const CTerrain* terrain, Coord2u chunk, Coord2f origin, const Shape& shape) {
    // Every box larger than one tile counts as split, so the walk reaches single tiles, dropping
    // whole branches that miss the shape.
    WalkBoxes(
        origin, shape, [](uint32_t n) { return TrnBoxSize[n] != 1; },
        [&](uint32_t n) {
            const Coord2u p = TrnBoxPos[n];
            const Coord3f a = Corner(terrain, chunk, origin, p.x, p.y),
                          b = Corner(terrain, chunk, origin, p.x + 1, p.y),
                          c = Corner(terrain, chunk, origin, p.x, p.y + 1),
                          d = Corner(terrain, chunk, origin, p.x + 1, p.y + 1);
            // Both triangles share the diagonal from b to c. They are added without a triangle
            // test of their own, so one of them may lie outside the shape.
            s_vertices.insert(s_vertices.end(), {a, b, c, b, d, c});
        });
}

// A chunk with a record: the leaf triangles of its current mesh under the shape.
void GatherMesh(const CTerrain* terrain, const CTrnChunk* chunk, const Shape& shape) {
    const CTrnBoxMap* boxes = chunk->curBox;
    uint16_t leaves[TRN_BOXES];
    uint32_t leafCount = 0;
    // WalkBoxes starts below box 0, so an undivided chunk is entered as a leaf by hand.
    if (!TrnBoxIsSplit(boxes, 0))
        leaves[leafCount++] = 0;
    else
        WalkBoxes(
            chunk->origin, shape, [&](uint32_t n) { return TrnBoxIsSplit(boxes, n); },
            [&](uint32_t n) { leaves[leafCount++] = uint16_t(n); });
    for (uint32_t i = 0; i < leafCount; ++i) {
        const uint32_t box = leaves[i];
        // Scales table vertices to the box's size: for a box of 4 tiles in a chunk of 32 the shift
        // is 5 - 2 = 3, turning table column 32 into 4.
        const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(TrnBoxSize[box]));
        const Coord2u pos = TrnBoxPos[box];
        const CTrnTriMap tm = TrnTriMapOf(boxes, box);
        uint32_t stack[2 * 12], depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const uint32_t node = stack[--depth];
            Coord3f p[3];
            for (uint32_t k = 0; k < 3; ++k) {
                const Coord2u v = TrnVertexOrder[TrnTriTable[node][k]];
                p[k] = Corner(terrain, chunk->coord, chunk->origin, (v.x >> shift) + pos.x, (v.y >> shift) + pos.y);
            }
            // Split triangles are tested too, so a miss discards the whole subtree before its
            // children are read.
            if (!shape.Triangle(p))
                continue;
            if (TrnTriIsSplit(tm, node)) {
                stack[depth++] = 2 * node + 3;
                stack[depth++] = 2 * node + 2;
            } else {
                s_vertices.insert(s_vertices.end(), {p[0], p[1], p[2]});
            }
        }
    }
}

// Leaves the caller with no geoset and a key of 0, closing any geoset it held. It reports a change
// even if there was nothing to remove.
void EmptyResult(HandleRec** geoset, uint32_t* key, bool* changed) {
    *key = 0;
    if (*geoset) {
        HandleClose(*geoset);
        *geoset = nullptr;
    }
    *changed = true;
}

// The triangles under the shape within the world box (left, bottom, right, top).
void QueryGeoset(CTerrain* terrain, const Shape& shape, const float box[4], HandleRec** geoset, uint32_t* key,
                 bool* changed) {
    const float* r = terrain->rect;
    const float bounds[4] = {std::max(box[0], r[0]), std::max(box[1], r[1]), std::min(box[2], r[2]),
                             std::min(box[3], r[3])};
    TrnRect chunks;
    // Bounds lying off the terrain come out empty or reversed after clipping, and the old geoset
    // must still be removed.
    if (!(bounds[0] < bounds[2]) || !(bounds[1] < bounds[3]) || !TrnChunkRectOfWorldRect(terrain, bounds, &chunks)) {
        EmptyResult(geoset, key, changed);
        return;
    }
    // Clearing keeps the capacity, so repeated queries seldom allocate. The buffer must stay
    // untouched until TrnGeosetFromVertices has read it.
    s_vertices.clear();
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
            CTrnChunk* chunk = TrnChunkFind(terrain, {cx, cy});
            if (chunk) {
                TrnCompleteChunk(terrain, {cx, cy}, COMPLETE_FACTOR);
                // The pointer from before completion is not reused, as the record may have
                // changed.
                chunk = TrnChunkFind(terrain, {cx, cy});
            }
            // A record never built has no mesh yet: its tiles stand in.
            if (chunk && chunk->FlagTest(CHUNK_FLAG_BUILT))
                GatherMesh(terrain, chunk, shape);
            else
                GatherCells(terrain, {cx, cy}, {r[0] + TRN_CHUNK_DIST * float(cx), r[3] - TRN_CHUNK_DIST * float(cy)},
                            shape);
        }
    if (s_vertices.empty()) {
        EmptyResult(geoset, key, changed);
        return;
    }
    TrnGeosetFromVertices(geoset, key, changed);
}

}  // namespace

// Converts a world rectangle to a half-open range of chunks within the active rectangle, returning
// 0 if that range is empty. Chunk rows count from the terrain's top edge, so the upper bound
// worldRect[3] gives the first row.
int TrnChunkRectOfWorldRect(const CTerrain* terrain, const float worldRect[4], TrnRect* chunkRect) {
    const float* r = terrain->rect;
    const uint32_t* a = terrain->update.activeRect;
    auto clip = [](float v, uint32_t lo, uint32_t hi) {
        // Clamping in signed 64-bit keeps a negative index from wrapping: -1 becomes lo before the
        // cast to unsigned.
        return uint32_t(std::clamp(int64_t(MathFloorToInt(v)), int64_t(lo), int64_t(hi)));
    };
    // Starts round down and ends round up: from 1.2 to 2.5 chunk widths gives 1 to 3, which covers
    // columns 1 and 2.
    chunkRect->x0 = clip(std::floor((worldRect[0] - r[0]) / TRN_CHUNK_DIST), a[0], a[2]);
    chunkRect->y0 = clip(std::floor((r[3] - worldRect[3]) / TRN_CHUNK_DIST), a[1], a[3]);
    chunkRect->x1 = clip(std::ceil((worldRect[2] - r[0]) / TRN_CHUNK_DIST), a[0], a[2]);
    chunkRect->y1 = clip(std::ceil((r[3] - worldRect[1]) / TRN_CHUNK_DIST), a[1], a[3]);
    return chunkRect->x0 < chunkRect->x1 && chunkRect->y0 < chunkRect->y1;
}

// Takes its vertices from s_vertices and owns the exchange of the caller's handle: the old geoset
// is closed before the new one is stored.
void TrnGeosetFromVertices(HandleRec** geoset, uint32_t* key, bool* changed) {
    const auto count = uint32_t(s_vertices.size());
    const uint32_t hash = HashBytes(s_vertices.data(), count * uint32_t(sizeof(Coord3f))) ^ count;
    // The same vertices in the same order give the same key, so the existing geoset is kept and
    // nothing is created.
    if (hash == *key) {
        *changed = false;
        return;
    }
    // So many triangles under one overlay come from a size no game overlay has: it draws nothing.
    if (count >= MAX_VERTICES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Terrain overlay of %u vertices is too large", count);
        EmptyResult(geoset, key, changed);
        return;
    }
    *key = hash;
    if (*geoset)
        HandleClose(*geoset);
    // Vertices are not shared between triangles, so the indices simply count up.
    std::vector<uint16_t> indices(count);
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = uint16_t(i);
    *geoset = GrGeosetCreate(count, GR_FVF_POSITION, s_vertices.data(), count, indices.data(), 0);
    *changed = true;
}

// The z of circle is its radius. A zero radius removes the overlay, although Shape could test it
// as a point.
void TrnQueryCircleGeoset(CTerrain* terrain, const Coord3f& circle, HandleRec** geoset, uint32_t* key, bool* changed) {
    TrnCheckClient(terrain);
    if (circle.z == 0.0f) {
        EmptyResult(geoset, key, changed);
        return;
    }
    Shape shape{true, {circle.x, circle.y, circle.z}, {}};
    const float box[4] = {circle.x - circle.z, circle.y - circle.z, circle.x + circle.z, circle.y + circle.z};
    QueryGeoset(terrain, shape, box, geoset, key, changed);
}

// The corners must run clockwise seen from above, or StrictlyInside fails for boxes and triangles
// wholly within the quad and leaves a hole in the overlay.
void TrnQueryQuadGeoset(CTerrain* terrain, const Coord2f corners[4], HandleRec** geoset, uint32_t* key,
                        bool* changed) {
    TrnCheckClient(terrain);
    Shape shape{false, {}, {corners[0], corners[1], corners[2], corners[3]}};
    // Grows from the first corner to the quad's bounding box, in the order left, bottom, right,
    // top.
    float box[4] = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (int i = 1; i < 4; ++i) {
        box[0] = std::min(box[0], corners[i].x), box[1] = std::min(box[1], corners[i].y);
        box[2] = std::max(box[2], corners[i].x), box[3] = std::max(box[3], corners[i].y);
    }
    QueryGeoset(terrain, shape, box, geoset, key, changed);
}

void TrnGeoVerticesFree() {
    // Swapping with an empty vector gives the storage back, which clear would not do.
    std::vector<Coord3f>().swap(s_vertices);
}
