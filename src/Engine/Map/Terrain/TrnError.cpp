/*
 * Rates each split box of a chunk by how far the stored heights stray from the two flat triangles
 * spanning its corners, and keeps the ratings as bytes in the chunk's m_errorField.
 */
#include <algorithm>

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTables.h"

// side must equal XY_DIST · n, because the corners are placed with side and the samples with
// XY_DIST.
uint8_t TrnBoxError(const MapTileGrid& heights, Coord2u vertex, uint32_t n, float side) {
    auto h = [&](uint32_t j, uint32_t i) { return heights.Height(vertex.x + j, vertex.y + i); };
    // Two triangles split along the diagonal from the upper-right to the lower-left corner.
    Coord3f a = {0.0f, 0.0f, h(0, 0)}, b = {side, 0.0f, h(n, 0)};
    Coord3f c = {0.0f, -side, h(0, n)}, d = {side, -side, h(n, n)};
    Plane3f upper, lower;
    GrTransPlaneFromPoints(&upper, a, b, c);
    GrTransPlaneFromPoints(&lower, c, b, d);
    float sum = 0.0f;
    for (uint32_t i = 0; i <= n; ++i)
        for (uint32_t j = 0; j <= n; ++j) {
            const Plane3f& p = i + j <= n ? upper : lower;
            float x = XY_DIST * float(j), y = -XY_DIST * float(i);
            float dist = p.y * y + p.x * x + p.z * h(j, i) + p.d;
            sum += dist * dist;
        }
    float count = float((n + 1) * (n + 1));
    // The root is taken of the sum, not of the mean: for n = 2 and a root of 90 the result is
    // about 4 · 90 / 9 = 40. Larger errors stop at 255 to fit the byte.
    return uint8_t(std::min(255u, MathRoundToUnsigned(4.0f * MathSqrt(sum) * MathFastRecip(count))));
}

void TrnChunkComputeErrors(CTerrain* terrain, Coord2u coord) {
    CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    ASSERTMSG(chunk, "chunk");
    const MapTileGrid& heights = terrain->mapMgr.heightMap;
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        uint32_t n = TrnBoxSize[b];
        Coord2u vertex = {32 * coord.x + TrnBoxPos[b].x, 32 * coord.y + TrnBoxPos[b].y};
        chunk->m_errorField[b] = TrnBoxError(heights, vertex, n, XY_DIST * float(n));
    }
}
