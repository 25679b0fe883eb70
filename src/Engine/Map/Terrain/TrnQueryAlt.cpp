/*
 * Measures the ground under a circle by testing both triangles of each tile its bounding square
 * touches. TrnQueryAltitude turns the circle into tile and chunk rectangles and passes one running
 * altitude and one normal sum down to the triangle test, which lowers the first and adds to the
 * second. Corners are taken relative to the circle's centre, so the rim is x² + y² = r². A higher
 * point has a smaller z, so the altitude starts at infinity.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

bool Inside(const Coord3f& p, float r) {
    return p.x * p.x + p.y * p.y < r * r;
}

// z of (e − s) × (p − s): above 0 when p lies left of s→e, outside a clockwise triangle.
float Side(const Coord3f& s, const Coord3f& e, float px, float py) {
    return (e.x - s.x) * (py - s.y) - (e.y - s.y) * (px - s.x);
}

// Lowers best to the edge's heights where it meets the circle; whether it met it.
bool EdgeTest(const Coord3f& s, const Coord3f& e, float r, float* best) {
    // A triangle with all corners inside comes through here for each edge, which puts all three
    // corner heights into best.
    if (Inside(s, r) && Inside(e, r)) {
        *best = std::min({*best, s.z, e.z});
        return true;
    }
    // Puts s + t · d into x² + y² = r² and solves for t; only roots from 0 to 1 lie on the edge.
    // For s (0, 0), e (96, 0) and r 48, a is 9216, b 0 and c −2304, so t0 is 0.5 and t1 −0.5: only
    // the first counts, at the height halfway along.
    Coord3f d = MathVec3Sub(e, s);
    float a = d.x * d.x + d.y * d.y;
    float b = 2.0f * (s.x * d.x + s.y * d.y);
    float c = s.x * s.x + s.y * s.y - r * r;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    float q = std::sqrt(disc);
    float t0, t1;
    if (a == 0.0f) {
        float qq = b > 0.0f ? -q : q;
        t0 = 2.0f * c / (qq - b);
        t1 = -1.0f;
    } else {
        t0 = (q - b) / (2.0f * a);
        t1 = (-b - q) / (2.0f * a);
    }
    bool met = false;
    for (float t : {t0, t1})
        if (t >= 0.0f && t <= 1.0f) {
            *best = std::min(*best, s.z + t * d.z);
            met = true;
        }
    return met;
}

// The point of the rim of radius r where the plane n · P + w = 0 is highest (least z).
Coord3f HighestOnRim(const Coord3f& n, float w, float r) {
    ASSERTMSG(n.x != 0.0f || n.y != 0.0f, "plane.y");
    float xy2 = n.x * n.x + n.y * n.y;
    // The rim's least z lies r · |n.xy| / |n.z| above the plane at the centre, and k scales n.xy
    // to reach that point. For n (0.6, 0, −0.8), w 0 and r 10 the result is (−10, 0, −7.5).
    float z = -w / n.z - r * std::sqrt(xy2) / std::fabs(n.z);
    float k = -(n.z * z + w) / xy2;
    return {k * n.x, k * n.y, z};
}

}  // namespace

void TrnTriangleNormal(Coord3f* out, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    // Corners given clockwise as seen from above make the z part negative, which is up; swapping
    // two would turn the normal over.
    Coord3f n = MathVec3Cross(MathVec3Sub(p2, p1), MathVec3Sub(p0, p1));
    *out = MathVec3Scale(n, MathFastRecipSqrt(MathVec3Dot(n, n)));
}

int TrnTriangleUnderCircle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float radius,
                           uint32_t queryFlags, float* altitude, Coord3f* normal) {
    const Coord3f* p[3] = {&p0, &p1, &p2};
    float best = kInf;
    bool met = false;
    for (int i = 0; i < 3; ++i)
        met |= EdgeTest(*p[i], *p[(i + 1) % 3], radius, &best);
    bool wholeInside = false;
    if (!met) {
        wholeInside = Inside(p0, radius) || Inside(p1, radius) || Inside(p2, radius);
        if (wholeInside) {
            if (queryFlags & TRN_QUERY_ALTITUDE)
                *altitude = std::min({*altitude, p0.z, p1.z, p2.z});
        } else {
            // With no edge met and no corner inside, the circle is either within the triangle or
            // clear of it, and its centre (0, 0) decides which.
            for (int i = 0; i < 3; ++i)
                if (Side(*p[i], *p[(i + 1) % 3], 0.0f, 0.0f) > 0.0f)
                    return 0;
        }
    }
    if (!wholeInside && (queryFlags & TRN_QUERY_ALTITUDE)) {
        *altitude = std::min(*altitude, best);
        Coord3f n = MathVec3Cross(MathVec3Sub(p2, p1), MathVec3Sub(p0, p1));
        MathVec3NormalizeInPlace(&n);
        float w = -MathVec3Dot(n, p0);
        if (n.x != 0.0f || n.y != 0.0f) {
            Coord3f top = HighestOnRim(n, w, radius);
            bool counts = true;
            // With no edge met the whole rim lies in the triangle, so its highest point counts
            // unchecked; otherwise that point must not lie outside any edge.
            if (met)
                for (int i = 0; i < 3; ++i)
                    if (Side(*p[i], *p[(i + 1) % 3], top.x, top.y) > 0.0f)
                        counts = false;
            if (counts)
                *altitude = std::min(*altitude, top.z);
        } else {
            *altitude = std::min(*altitude, p0.z);
        }
    }
    if (queryFlags & TRN_QUERY_NORMAL) {
        Coord3f n;
        TrnTriangleNormal(&n, p0, p1, p2);
        *normal = MathVec3Add(*normal, n);
    }
    return 1;
}

int TrnCircleCellRange(const CTerrain* terrain, const Circle2f& circle, TrnRect* cellRect, TrnRect* chunkRect) {
    ASSERTMSG(circle.radius != 0.0f, "circle.radius");
    const float* rect = terrain->rect;
    float left = std::max(circle.x - circle.radius, rect[0]);
    float right = std::min(circle.x + circle.radius, rect[2]);
    float bottom = std::max(circle.y - circle.radius, rect[1]);
    float top = std::min(circle.y + circle.radius, rect[3]);
    if (!(left < right) || !(bottom < top))
        return 0;
    // Rows count down from rect[3], so the circle's top gives the first row. Chunk ends round up
    // like the tile ends: x1 = 33 gives chunk end 2, x1 = 32 gives 1.
    cellRect->x0 = MathFloorToUnsigned((left - rect[0]) / XY_DIST);
    cellRect->y0 = MathFloorToUnsigned((rect[3] - top) / XY_DIST);
    cellRect->x1 = MathCeilToUnsigned((right - rect[0]) / XY_DIST);
    cellRect->y1 = MathCeilToUnsigned((rect[3] - bottom) / XY_DIST);
    *chunkRect = {cellRect->x0 >> 5, cellRect->y0 >> 5, (cellRect->x1 + 31) >> 5, (cellRect->y1 + 31) >> 5};
    return 1;
}

int TrnAltitudeChunkCells(const CTerrain* terrain, Coord2u chunk, const TrnRect& cellRect, const Circle2f& circle,
                          uint32_t queryFlags, float* altitude, Coord3f* normal) {
    uint32_t bx = 32 * chunk.x, by = 32 * chunk.y;
    // The chunk must come from the chunk rectangle of these cells: that keeps cellRect.x1 above
    // bx, where the unsigned subtraction would otherwise wrap. Cells 30 to 40 in chunk 1 give
    // local columns 0 to 8.
    uint32_t c0 = std::max(cellRect.x0, bx) - bx, c1 = std::min(cellRect.x1 - bx, 32u);
    uint32_t r0 = std::max(cellRect.y0, by) - by, r1 = std::min(cellRect.y1 - by, 32u);
    if (r0 >= r1 || c0 >= c1)
        return 0;
    const MapTileGrid& h = terrain->mapMgr.heightMap;
    const float* rect = terrain->rect;
    int result = 0;
    for (uint32_t row = by + r0; row < by + r1; ++row)
        for (uint32_t col = bx + c0; col < bx + c1; ++col) {
            Coord3f a = {rect[0] + XY_DIST * float(col) - circle.x, rect[3] - XY_DIST * float(row) - circle.y,
                         h.Height(col, row)};
            Coord3f b = {a.x + XY_DIST, a.y, h.Height(col + 1, row)};
            Coord3f c = {a.x, a.y - XY_DIST, h.Height(col, row + 1)};
            Coord3f d = {a.x + XY_DIST, a.y - XY_DIST, h.Height(col + 1, row + 1)};
            result |= TrnTriangleUnderCircle(a, b, c, circle.radius, queryFlags, altitude, normal);
            result |= TrnTriangleUnderCircle(b, d, c, circle.radius, queryFlags, altitude, normal);
        }
    return result;
}

bool TrnQueryAltitude(CTerrain* terrain, const Coord3f& query, float* altitude, Coord3f* normal) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(query.z >= 0.0f, "circle.radius >= 0");
    // Raising small radii to 1 gives a point query an area and meets the non-zero radius rule.
    Circle2f circle = {query.x, query.y, query.z <= 1.0f ? 1.0f : query.z};
    TrnRect cells, chunks;
    if (!TrnCircleCellRange(terrain, circle, &cells, &chunks)) {
        if (altitude)
            *altitude = 0.0f;
        return false;
    }
    uint32_t flags = (altitude ? TRN_QUERY_ALTITUDE : 0) | (normal ? TRN_QUERY_NORMAL : 0);
    float best = kInf;
    Coord3f sum = {0.0f, 0.0f, 0.0f};
    int result = 0;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx)
            result |= TrnAltitudeChunkCells(terrain, {cx, cy}, cells, circle, flags, &best, &sum);
    if (normal)
        *normal = result ? MathVec3Scale(sum, MathFastRecipSqrt(MathVec3Dot(sum, sum))) : Coord3f{0.0f, 0.0f, 0.0f};
    if (altitude) {
        // A best above 0 means the ground found lies below the floor, or none was found and it is
        // still infinity; the floor then wins.
        if (best > 0.0f && (terrain->flags & TERRAIN_FLAG_ZERO_FLOOR)) {
            *altitude = 0.0f;
            if (normal)
                *normal = {0.0f, 0.0f, -1.0f};
            return true;
        }
        *altitude = result ? best : 0.0f;
    }
    return result != 0;
}
