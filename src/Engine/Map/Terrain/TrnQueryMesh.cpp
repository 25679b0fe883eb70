/*
 * Finds the smallest z of the terrain's current mesh under a circle, smaller z being the higher
 * ground. TrnQueryMeshAltitude picks the chunks and passes one running minimum through them all.
 * In each chunk TrnMeshChunkAltitude sorts the boxes: those wholly inside the circle are settled
 * by their peak, while leaf boxes it partly covers have their triangles tested. Chunks without a
 * built mesh are measured on full-resolution tiles instead.
 */
#include <algorithm>
#include <bit>
#include <limits>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Allowance factor the queries complete a chunk's triangulation with.
constexpr uint32_t COMPLETE_FACTOR = 3;

// The comparison is strict, so a corner exactly on the circle is outside and a zero radius
// contains nothing.
bool Inside(float x, float y, float r) {
    return x * x + y * y < r * r;
}

// A leaf box's triangle node as world points relative to the circle's centre.
void NodePoints(const CTerrain* terrain, const CTrnChunk* chunk, uint32_t box, uint32_t node, const Circle2f& circle,
                Coord3f out[3]) {
    uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(TrnBoxSize[box]));
    Coord2u pos = TrnBoxPos[box];
    for (uint32_t k = 0; k < 3; ++k) {
        Coord2u p = TrnVertexOrder[TrnTriTable[node][k]];
        uint32_t col = (p.x >> shift) + pos.x, row = (p.y >> shift) + pos.y;
        out[k] = {chunk->origin.x + XY_DIST * float(col) - circle.x, chunk->origin.y - XY_DIST * float(row) - circle.y,
                  terrain->mapMgr.heightMap.Height(CHUNK_SIZE * chunk->coord.x + col, CHUNK_SIZE * chunk->coord.y + row)};
    }
}

}  // namespace

// Returns whether the circle may touch the box. The altitude is lowered here only when all four
// corners are inside, which for a square means the whole box is; otherwise the caller must go
// deeper.
int TrnBoxUnderCircle(const CTerrain* terrain, const CTrnChunk* chunk, uint32_t box, const Circle2f& circle,
                      bool* whollyInside, float* altitude) {
    Coord2u pos = TrnBoxPos[box];
    uint32_t s = TrnBoxSize[box];
    float left = chunk->origin.x + XY_DIST * float(pos.x) - circle.x;
    float top = chunk->origin.y - XY_DIST * float(pos.y) - circle.y;
    float right = left + XY_DIST * float(s), bottom = top - XY_DIST * float(s);
    float r = circle.radius;
    int inside = Inside(left, top, r) + Inside(right, top, r) + Inside(left, bottom, r) + Inside(right, bottom, r);
    *whollyInside = inside == 4;
    const MapTileGrid& h = terrain->mapMgr.heightMap;
    uint32_t x0 = CHUNK_SIZE * chunk->coord.x, y0 = CHUNK_SIZE * chunk->coord.y;
    if (inside == 4) {
        // Larger boxes use the peak vertex stored for them, whose coordinates are relative to the
        // chunk, so pos is not added. A one-tile box compares its four corners directly.
        if (s != 1) {
            Coord2u peak = TrnVertexOrder[TrnChunkPeak(chunk, box)];
            *altitude = std::min(*altitude, h.Height(x0 + peak.x, y0 + peak.y));
        } else {
            uint32_t x = x0 + pos.x, y = y0 + pos.y;
            *altitude = std::min({*altitude, h.Height(x, y), h.Height(x + 1, y), h.Height(x, y + 1),
                                  h.Height(x + 1, y + 1)});
        }
        return 1;
    }
    if (inside)
        return 1;
    // A zero radius needs a closed point test, because the strict comparison below would ask for 0
    // < 0 and fail.
    if (r == 0.0f)
        return left <= 0.0f && 0.0f <= right && bottom <= 0.0f && 0.0f <= top;
    // This tests the circle's bounding square and can accept a near miss: radius 5 accepts a box
    // from (4, 4) to (8, 8), though its nearest corner is about 5.66 away. The triangle tests
    // settle such cases.
    return std::max(left, -r) < std::min(right, r) && std::max(bottom, -r) < std::min(top, r);
}

int TrnMeshChunkAltitude(CTerrain* terrain, Coord2u coord, const TrnRect& cellRect, const Circle2f& circle,
                         float* altitude) {
    CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    if (!chunk)
        return TrnAltitudeChunkCells(terrain, coord, cellRect, circle, TRN_QUERY_ALTITUDE, altitude, nullptr);
    TrnCompleteChunk(terrain, coord, COMPLETE_FACTOR);
    // The record is fetched again because completion may have changed it.
    chunk = TrnChunkFind(terrain, coord);
    // A record that was never built has no mesh and no peaks yet: the full resolution stands in.
    if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
        return TrnAltitudeChunkCells(terrain, coord, cellRect, circle, TRN_QUERY_ALTITUDE, altitude, nullptr);
    const CTrnBoxMap* boxes = chunk->curBox;
    int hit = 0;
    uint16_t leaves[TRN_BOXES];
    uint32_t leafCount = 0;
    // An undivided chunk goes straight to the triangle tests, with no box test and no peak
    // shortcut.
    if (!TrnBoxIsSplit(boxes, 0)) {
        leaves[leafCount++] = 0;
    } else {
        uint16_t stack[4 * 6];
        uint32_t depth = 0;
        for (uint16_t b : {4, 3, 2, 1})
            stack[depth++] = b;
        while (depth) {
            uint32_t n = stack[--depth];
            bool whole;
            if (!TrnBoxUnderCircle(terrain, chunk, n, circle, &whole, altitude))
                continue;
            // The peak has already supplied this box's minimum, so neither its children nor its
            // triangles are visited.
            if (whole) {
                hit = 1;
            } else if (TrnBoxIsSplit(boxes, n)) {
                for (uint32_t k = 4; k >= 1; --k)
                    stack[depth++] = uint16_t(4 * n + k);
            } else {
                leaves[leafCount++] = uint16_t(n);
            }
        }
    }
    for (uint32_t i = 0; i < leafCount; ++i) {
        uint32_t box = leaves[i];
        CTrnTriMap tm = TrnTriMapOf(boxes, box);
        uint32_t stack[2 * 12], depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            uint32_t node = stack[--depth];
            bool split = TrnTriIsSplit(tm, node);
            Coord3f p[3];
            NodePoints(terrain, chunk, box, node, circle, p);
            // Split nodes are tested just to prune their subtree; the altitude flag is passed for
            // leaves alone, since a split triangle is not part of the current mesh.
            if (!TrnTriangleUnderCircle(p[0], p[1], p[2], circle.radius, split ? 0 : TRN_QUERY_ALTITUDE, altitude,
                                        nullptr))
                continue;
            if (split) {
                stack[depth++] = 2 * node + 3;
                stack[depth++] = 2 * node + 2;
            } else {
                hit = 1;
            }
        }
    }
    return hit;
}

// The z of query is the circle's radius, not a height, and is raised to at least 1: a query with z
// = 0 uses 1, while 2.5 stays. A miss stores 0 and returns 0.
int TrnQueryMeshAltitude(CTerrain* terrain, const Coord3f& query, float* altitude) {
    TrnCheckClient(terrain);
    ASSERTMSG(altitude, "altitude");
    ASSERTMSG(query.z >= 0.0f, "circle.radius >= 0");
    Circle2f circle = {query.x, query.y, query.z <= 1.0f ? 1.0f : query.z};
    TrnRect cells, chunks;
    if (!TrnCircleCellRange(terrain, circle, &cells, &chunks)) {
        *altitude = 0.0f;
        return 0;
    }
    // Infinity lets the first height found replace it.
    float best = kInf;
    int hit = 0;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx)
            hit |= TrnMeshChunkAltitude(terrain, {cx, cy}, cells, circle, &best);
    // With the zero floor, ground at positive z lies below the floor, so the floor answers.
    // Infinity passes this test too, so finding no ground also reports the floor as a hit.
    if (best > 0.0f && (terrain->flags & TERRAIN_FLAG_ZERO_FLOOR)) {
        *altitude = 0.0f;
        return 1;
    }
    *altitude = hit ? best : 0.0f;
    return hit;
}
