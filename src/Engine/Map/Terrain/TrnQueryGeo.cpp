/*
 * Gives the direction the ground faces, either from the one tile triangle under a point or
 * smoothed over the vertices under a circle. TrnQueryGround smooths only when the radius is at
 * least a tile and inner vertices are in reach; smaller circles and slivers along the edge hand
 * their centre to TrnQueryGroundNormalAt.
 */
#include <algorithm>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"

namespace {

constexpr Coord3f kUp = {0.0f, 0.0f, -1.0f};

}  // namespace

void TrnQueryGroundNormalAt(const CTerrain* terrainPtr, const Coord3f& point, Coord3f* normal) {
    TrnCheckClient(terrainPtr);
    const float* r = terrainPtr->rect;
    // Off the terrain there is no triangle to read: the ground faces up.
    if (!(point.x >= r[0] && point.x < r[2] && point.y > r[1] && point.y <= r[3])) {
        *normal = kUp;
        return;
    }
    uint32_t cy = std::min(MathFloorToUnsigned((r[3] - point.y) / TRN_CHUNK_DIST), terrainPtr->chunkDims.y - 1);
    uint32_t cx = std::min(MathFloorToUnsigned((point.x - r[0]) / TRN_CHUNK_DIST), terrainPtr->chunkDims.x - 1);
    // Rounding may put the chunk's edge just past the point; the min and max keep the offsets from
    // going negative before the unsigned floor.
    float left = std::min(r[0] + TRN_CHUNK_DIST * float(cx), point.x);
    float top = std::max(r[3] - TRN_CHUNK_DIST * float(cy), point.y);
    uint32_t row = std::min(MathFloorToUnsigned((top - point.y) / XY_DIST), CHUNK_SIZE - 1);
    uint32_t col = std::min(MathFloorToUnsigned((point.x - left) / XY_DIST), CHUNK_SIZE - 1);
    float fx = point.x - (left + XY_DIST * float(col));
    float fy = (top - XY_DIST * float(row)) - point.y;
    const MapTileGrid& h = terrainPtr->mapMgr.heightMap;
    uint32_t x = 32 * cx + col, y = 32 * cy + row;
    float a = h.Height(x, y), b = h.Height(x + 1, y), c = h.Height(x, y + 1), d = h.Height(x + 1, y + 1);
    // The sum of the offsets picks the side of the diagonal, which itself goes to (a, b, c). The
    // literal 9216 is 96², so the slope holds for a tile of 96: with a 0, b 96 and c 0 the normal
    // is (9216, 0, −9216), leaning downhill towards +x.
    Coord3f n = fx + fy <= XY_DIST ? Coord3f{XY_DIST * (b - a), XY_DIST * (a - c), -9216.0f}
                                   : Coord3f{XY_DIST * (d - c), XY_DIST * (b - d), -9216.0f};
    MathNormalize(normal, n);
}

bool TrnQueryGround(CTerrain* terrainPtr, const Coord3f& circle, Coord3f* normal) {
    TrnCheckClient(terrainPtr);
    ASSERTMSG(circle.z >= 0.0f, "circle.radius >= 0");
    Coord3f centre = {circle.x, circle.y, 0.0f};
    if (circle.z < XY_DIST) {
        TrnQueryGroundNormalAt(terrainPtr, centre, normal);
        return true;
    }
    const float* r = terrainPtr->rect;
    float left = std::max(circle.x - circle.z, r[0]), right = std::min(circle.x + circle.z, r[2]);
    float bottom = std::max(circle.y - circle.z, r[1]), top = std::min(circle.y + circle.z, r[3]);
    // Agents off the terrain reach here: they stand on level ground.
    if (!(left < right) || !(bottom < top)) {
        *normal = kUp;
        return false;
    }
    // Each vertex needs its four neighbours, so column and row 0 are skipped and the exclusive
    // ends stop at dims − 1, clear of the border storage.
    uint32_t c0 = std::max(MathFloorToUnsigned((left - r[0]) / XY_DIST), 1u);
    uint32_t c1 = std::min(MathCeilToUnsigned((right - r[0]) / XY_DIST), terrainPtr->dims.x - 1);
    uint32_t r0 = std::max(MathFloorToUnsigned((r[3] - top) / XY_DIST), 1u);
    uint32_t r1 = std::min(MathCeilToUnsigned((r[3] - bottom) / XY_DIST), terrainPtr->dims.y - 1);
    if (c0 >= c1 || r0 >= r1) {
        TrnQueryGroundNormalAt(terrainPtr, centre, normal);
        return true;
    }
    const MapTileGrid& h = terrainPtr->mapMgr.heightMap;
    float r2 = circle.z * circle.z;
    Coord3f sum = {0.0f, 0.0f, 0.0f};
    for (uint32_t row = r0; row < r1; ++row)
        for (uint32_t col = c0; col < c1; ++col) {
            float dx = (r[0] + XY_DIST * float(col)) - circle.x;
            float dy = (r[3] - XY_DIST * float(row)) - circle.y;
            // The weight falls from 1 at the centre to 0 at the rim and is 0.75 at half the
            // radius. Vertices in the square's corners beyond the rim come out negative and are
            // skipped.
            float w = 1.0f - (dx * dx + dy * dy) / r2;
            if (w < 0.0f)
                continue;
            // Height differences across two tiles, scaled by 192². Each normal is brought to about
            // unit length before weighting, so a steep vertex counts no more than a flat one.
            Coord3f n = {192.0f * (h.Height(col + 1, row) - h.Height(col - 1, row)),
                         192.0f * (h.Height(col, row - 1) - h.Height(col, row + 1)), -36864.0f};
            sum = MathVec3Add(sum, MathVec3Scale(MathVec3Scale(n, MathFastRecipSqrt(MathVec3Dot(n, n))), w));
        }
    *normal = MathVec3Scale(sum, MathFastRecipSqrt(MathVec3Dot(sum, sum)));
    return true;
}
