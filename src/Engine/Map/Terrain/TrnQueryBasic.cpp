/*
 * Turns world positions into vertex coordinates and rectangles of the terrain grid, and samples a
 * chunk's light texture at a point. World y grows upwards while rows count downwards, so columns
 * are measured from rect[0] and rows from rect[3]. The functions share no state beyond the terrain
 * passed in.
 */
#include <algorithm>
#include <bit>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTex.h"

int TrnQueryVertexCoord(const CTerrain* terrain, const Coord3f& point, Coord2u* coord) {
    ASSERTMSG(coord, "coord");
    float fx = point.x - terrain->rect[0], fy = terrain->rect[3] - point.y;
    float half = XY_DIST * 0.5f;
    // The half-tile margin lets points just outside round to an edge vertex, so results run from 0
    // up to and including the border vertex. The negated test also refuses NaN.
    if (!(fx > -half && fx < TRN_CHUNK_DIST * float(terrain->chunkDims.x) + half && fy > -half &&
          fy < TRN_CHUNK_DIST * float(terrain->chunkDims.y) + half))
        return 0;
    coord->x = uint32_t(MathRoundToInt(fx / XY_DIST));
    coord->y = uint32_t(MathRoundToInt(fy / XY_DIST));
    return 1;
}

int TrnQueryVertexRect(const CTerrain* terrain, const float worldRect[4], uint32_t alignment, TrnRect* vertexRect,
                       Coord2u* origin, Coord2u* size) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(vertexRect, "vertexRect");
    ASSERTMSG(worldRect[2] >= worldRect[0], "worldRect.x1 >= worldRect.x0");
    ASSERTMSG(worldRect[3] >= worldRect[1], "worldRect.y1 >= worldRect.y0");
    ASSERTMSG(std::popcount(alignment) == 1, "MathBitCount(alignment) == 1");
    const float* r = terrain->rect;
    // Only the centre is snapped; the half extents stay as given. In tile units, 2.2 to 5.6 has
    // its centre at 3.9, snapped to 4, giving 2.3 to 5.7: size 5 and, on a terrain starting at 0,
    // columns 2 to 7 with the end exclusive.
    float hw = (worldRect[2] - worldRect[0]) * 0.5f, hh = (worldRect[3] - worldRect[1]) * 0.5f;
    float cx = XY_DIST * float(MathRoundToInt((worldRect[0] + hw) / XY_DIST));
    float cy = XY_DIST * float(MathRoundToInt((worldRect[1] + hh) / XY_DIST));
    float left = cx - hw, right = cx + hw, bottom = cy - hh, top = cy + hh;
    // Taken before clipping, so this is the size of the whole rectangle, set even when 0 is
    // returned.
    if (size) {
        size->x = uint32_t(MathRoundToInt(right / XY_DIST) + 1 - MathRoundToInt(left / XY_DIST));
        size->y = uint32_t(MathRoundToInt(top / XY_DIST) + 1 - MathRoundToInt(bottom / XY_DIST));
    }
    left = std::max(left, r[0]);
    right = std::min(right, r[2]);
    bottom = std::max(bottom, r[1]);
    top = std::min(top, r[3]);
    // Wholly outside: nothing to convert.
    if (left > right || bottom > top)
        return 0;
    uint32_t c0 = MathRoundToUnsigned((left - r[0]) / XY_DIST);
    uint32_t c1 = MathRoundToUnsigned((right - r[0]) / XY_DIST) + 1;
    uint32_t r0 = MathRoundToUnsigned((r[3] - top) / XY_DIST);
    uint32_t r1 = MathRoundToUnsigned((r[3] - bottom) / XY_DIST) + 1;
    // Widens outwards: with alignment 4, columns 2 to 7 become 0 to 8. The ends are then cut at
    // dims, which leaves out the border vertex that alignment 1 can still reach.
    if (alignment > 1) {
        uint32_t mask = alignment - 1;
        c0 &= ~mask;
        r0 &= ~mask;
        c1 = std::min((c1 + mask) & ~mask, terrain->dims.x);
        r1 = std::min((r1 + mask) & ~mask, terrain->dims.y);
    }
    *vertexRect = {c0, r0, c1, r1};
    // The snapped centre may lie off the terrain; its vertex is then outside the grid.
    if (origin)
        *origin = {uint32_t(MathRoundToInt((cx - r[0]) / XY_DIST)), uint32_t(MathRoundToInt((r[3] - cy) / XY_DIST))};
    return c0 < c1 && r0 < r1;
}

void TrnGetVertexRect(TrnRect* vertexRect, const CTerrain* terrain) {
    *vertexRect = {0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

void TrnGetElementDims(Coord2f* out, uint32_t element) {
    switch (element) {
    case 0:
        *out = {TRN_CHUNK_DIST, TRN_CHUNK_DIST};
        break;
    case 1:
        *out = {XY_DIST, XY_DIST};
        break;
    default:
        FATAL_SWITCH(element);
    }
}

bool TrnQueryLightAlphaFull(CTerrain* terrain, const Coord3f& point) {
    const float* r = terrain->rect;
    if (!(r[0] <= point.x && point.x < r[2] && r[1] <= point.y && point.y < r[3]))
        return false;
    float u = (point.x - r[0]) * (1.0f / TRN_CHUNK_DIST), v = (r[3] - point.y) * (1.0f / TRN_CHUNK_DIST);
    float fu = MathFloor(u), fv = MathFloor(v);
    // Just inside the far edge the product can round up to the chunk count, hence the clamp.
    uint32_t cx = std::min(uint32_t(fu), terrain->chunkDims.x - 1), cy = std::min(uint32_t(fv), terrain->chunkDims.y - 1);
    int32_t level = 0;
    HandleRec* texture = TrnGetLightTexture(terrain, {32 * cx, 32 * cy}, &level);
    if (!texture)
        return false;
    const float uv[2] = {u - fu, v - fv};
    // Level 0 passes 2, level 1 passes 1 and higher levels 0; the test keeps the difference from
    // wrapping as unsigned.
    uint32_t alpha = GrTextureSampleAlpha(texture, uv, level < 2 ? uint32_t(2 - level) : 0);
    HandleClose(texture);
    return alpha == 255;
}
