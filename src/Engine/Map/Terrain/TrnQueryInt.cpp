/*
 * Finds where a segment meets the full-resolution terrain or the flat floor at height zero, as a
 * fraction t of the segment. TrnIntersectSegment walks the chunks the segment passes over,
 * TrnIntersectChunk walks the tiles of one chunk, and TrnSegmentPlane tests a triangle's plane
 * before the hit point is checked against its outline. The two queries at the end wrap this search
 * for a ray with a length and for a plain segment.
 */
#include <algorithm>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Services/GridWalk.h"

namespace {

// Plane through three points, normal (c − b) × (a − b) of approximately unit length.
Plane3f PlaneFromPoints(const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    // Points given clockwise in x and y get a normal with negative z: level points a (0, 1), b (1,
    // 1), c (0, 0) give (0, 0, -1), the direction of kFloor.
    Coord3f n = MathVec3Cross(MathVec3Sub(c, b), MathVec3Sub(a, b));
    n = MathVec3Scale(n, MathFastRecipSqrt(MathVec3Dot(n, n)));
    return {n.x, n.y, n.z, -MathVec3Dot(n, a)};
}

float PlaneDistance(const Plane3f& plane, const Coord3f& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

const Plane3f kFloor = {0.0f, 0.0f, -1.0f, 0.0f};

}  // namespace

int TrnSegmentPlane(const Plane3f& plane, const Coord3f& s, const Coord3f& e, const Coord3f& unit, float tMin,
                    float* t) {
    // A segment running along the normal is refused, so planes are one-sided; level ground is not
    // hit when travelling towards smaller z.
    if (unit.x * plane.x + unit.y * plane.y + unit.z * plane.z > 0.0f)
        return 0;
    float ds = PlaneDistance(plane, s), de = PlaneDistance(plane, e);
    if ((ds > 0.0f && de > 0.0f) || (ds < 0.0f && de < 0.0f))
        return 0;
    // Equal distances that get this far are both zero: the segment lies in the plane and hits at
    // its start, where the division would be 0 / 0. Distances 3 and -1 give 3 / 4 = 0.75.
    float hit = ds == de ? 0.0f : ds / (ds - de);
    if (!(hit >= tMin))
        return 0;
    *t = hit;
    return 1;
}

int TrnIntersectChunk(const CTerrain* terrain, Coord2u chunk, const Coord3f& s, const Coord3f& e,
                      const Coord3f& se, const Coord3f& unit, float tMin, float* t) {
    TrnBox box = TrnMapGetChunkBox(terrain, chunk);
    if (std::min(s.x, e.x) > box.x1 || std::max(s.x, e.x) < box.x0 || std::min(s.y, e.y) > box.y1 ||
        std::max(s.y, e.y) < box.y0 || std::min(s.z, e.z) > box.zmax || std::max(s.z, e.z) < box.zmin)
        return 0;
    CGridWalk walk;
    const float rect[4] = {box.x0, box.y0, box.x1, box.y1};
    const uint32_t counts[2] = {CHUNK_SIZE, CHUNK_SIZE};
    GridWalkInit(&walk, rect, counts);
    const float from[2] = {s.x, s.y}, to[2] = {e.x, e.y};
    // A vertical segment meets one tile; the walk refuses a point on the chunk's top edge.
    bool vertical = se.x == 0.0f && se.y == 0.0f;
    if (vertical) {
        // Clamping at zero comes before the conversion to unsigned. Rows count downwards from the
        // top edge y1.
        walk.cx = std::min(MathFloorToUnsigned(std::max(s.x - box.x0, 0.0f) / XY_DIST), CHUNK_SIZE - 1);
        walk.cy = std::min(MathFloorToUnsigned(std::max(box.y1 - s.y, 0.0f) / XY_DIST), CHUNK_SIZE - 1);
    } else if (!GridWalkStart(&walk, from, to)) {
        return 0;
    }
    const MapTileGrid& h = terrain->mapMgr.heightMap;
    do {
        uint32_t col = 32 * chunk.x + std::min(walk.cx, CHUNK_SIZE - 1);
        uint32_t row = 32 * chunk.y + std::min(walk.cy, CHUNK_SIZE - 1);
        float left = box.x0 + XY_DIST * float(col - 32 * chunk.x), top = box.y1 - XY_DIST * float(row - 32 * chunk.y);
        float right = left + XY_DIST, bottom = top - XY_DIST;
        Coord3f a = {left, top, h.Height(col, row)};
        Coord3f b = {right, top, h.Height(col + 1, row)};
        Coord3f c = {left, bottom, h.Height(col, row + 1)};
        Coord3f d = {right, bottom, h.Height(col + 1, row + 1)};
        // A plane hit writes t even when the point then misses the triangle, so t has no meaning
        // until this function returns 1. The last test keeps the side of diagonal b-c that holds
        // a.
        if (TrnSegmentPlane(PlaneFromPoints(a, b, c), s, e, unit, tMin, t)) {
            float px = s.x + *t * se.x, py = s.y + *t * se.y;
            if (a.x <= px && py <= a.y && px - b.x <= py - b.y)
                return 1;
        }
        if (TrnSegmentPlane(PlaneFromPoints(b, d, c), s, e, unit, tMin, t)) {
            float px = s.x + *t * se.x, py = s.y + *t * se.y;
            if (px <= b.x && d.y <= py && py - c.y <= px - c.x)
                return 1;
        }
    } while (!vertical && GridWalkNext(&walk));
    return 0;
}

int TrnIntersectSegment(const CTerrain* terrain, const Coord3f& s, const Coord3f& e, float tMin, float* t) {
    CGridWalk walk;
    const uint32_t counts[2] = {terrain->chunkDims.x, terrain->chunkDims.y};
    GridWalkInit(&walk, terrain->rect, counts);
    const float from[2] = {s.x, s.y}, to[2] = {e.x, e.y};
    if (!GridWalkStart(&walk, from, to))
        return 0;
    Coord3f se = MathVec3Sub(e, s);
    Coord3f unit = MathVec3Scale(se, MathFastRecipSqrt(MathVec3Dot(se, se)));
    bool floor = false;
    float tf = 0.0f;
    // The floor hit is kept aside, and counts only within the terrain rectangle, whose right and
    // top edges are excluded.
    if ((terrain->flags & TERRAIN_FLAG_ZERO_FLOOR) && TrnSegmentPlane(kFloor, s, e, unit, tMin, &tf)) {
        float x = s.x + tf * se.x, y = s.y + tf * se.y;
        const float* r = terrain->rect;
        floor = r[0] <= x && x < r[2] && r[1] <= y && y < r[3];
    }
    do {
        Coord2u chunk = {std::min(walk.cx, terrain->chunkDims.x - 1), std::min(walk.cy, terrain->chunkDims.y - 1)};
        // The first chunk with a hit ends the walk; the floor still wins if its fraction is
        // smaller.
        if (TrnIntersectChunk(terrain, chunk, s, e, se, unit, tMin, t)) {
            if (floor)
                *t = std::min(*t, tf);
            return 1;
        }
    } while (GridWalkNext(&walk));
    *t = floor ? tf : 0.0f;
    return floor ? 1 : 0;
}

// On entry distance is the longest reach, capped at TRN_MAX_RAY; on a hit it becomes t * length,
// so 0.25 of a length of 400 gives 100. A miss leaves it unchanged. It measures world units if
// direction has unit length.
bool TrnQueryIntersect(CTerrain* terrain, const Coord3f& start, const Coord3f& direction, float* distance) {
    ASSERTMSG(terrain, "terrain");
    float length = std::min(*distance, TRN_MAX_RAY);
    Coord3f end = MathVec3Add(start, MathVec3Scale(direction, length));
    float t = 0.0f;
    if (!TrnIntersectSegment(terrain, start, end, 0.0f, &t))
        return false;
    *distance = t * length;
    return true;
}

bool TrnQuerySegment(CTerrain* terrain, const Coord3f& from, const Coord3f& to, float* t) {
    ASSERTMSG(terrain, "terrain");
    return TrnIntersectSegment(terrain, from, to, 0.0f, t) != 0;
}
