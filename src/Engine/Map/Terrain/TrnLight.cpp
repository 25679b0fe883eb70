/*
 * Turns heights into light bytes, either for a whole field given in chunk order or for a vertex
 * rectangle of a terrain. Both ways meet in IntensityAt, which reads a vertex and its neighbours
 * through a height callback. The whole-field way reorders chunks to rows first, so that a
 * neighbour across a chunk border is a plain index step, and restores chunk order afterwards.
 */
#include "Engine/Map/Terrain/TrnLight.h"

#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

Coord3f TriangleNormal(const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f n = MathVec3Cross(MathVec3Sub(c, b), MathVec3Sub(a, b));
    return MathVec3Scale(n, MathFastRecipSqrt(MathVec3Dot(n, n)));
}

float Weight(const Coord3f& n) {
    return MathFastRecipSqrt(MathVec3Dot(n, n));
}

// The five points of the vertex (x, y) of a grid read through h(x, y), with neighbours
// outside [0, maxX] × [0, maxY] replaced by the vertex itself.
template <class Height>
uint8_t IntensityAt(int32_t x, int32_t y, int32_t maxX, int32_t maxY, const Coord3f& lightDir, Height h) {
    float hc = h(x, y);
    // Only the height is borrowed at an edge; the point stays XY_DIST away, so the triangles keep
    // their area and a normal.
    float hu = y > 0 ? h(x, y - 1) : hc;
    float hl = x > 0 ? h(x - 1, y) : hc;
    float hr = x < maxX ? h(x + 1, y) : hc;
    float hd = y < maxY ? h(x, y + 1) : hc;
    return TrnVertexIntensity({0.0f, -XY_DIST, hu}, {-XY_DIST, 0.0f, hl}, {0.0f, 0.0f, hc}, {XY_DIST, 0.0f, hr},
                              {0.0f, XY_DIST, hd}, lightDir);
}

}  // namespace

uint8_t TrnVertexIntensity(const Coord3f& up, const Coord3f& left, const Coord3f& c, const Coord3f& right,
                           const Coord3f& down, const Coord3f& lightDir) {
    Coord3f nA = TriangleNormal(up, c, left);
    Coord3f nB = TriangleNormal(up, right, c);
    Coord3f nC = TriangleNormal(left, c, down);
    Coord3f nD = TriangleNormal(c, right, down);
    // The normals are already scaled to about unit length, so these weights are close to 1 and
    // only even out the error of the fast reciprocal root.
    float wA = Weight(nA), wB = Weight(nB), wC = Weight(nC), wD = Weight(nD);
    Coord3f n = MathVec3Scale(nB, wB);
    n = MathVec3Add(n, MathVec3Scale(nA, wA));
    n = MathVec3Add(n, MathVec3Scale(nC, wC));
    n = MathVec3Add(n, MathVec3Scale(nD, wD));
    float r = MathFastRecipSqrt(n.y * n.y + n.x * n.x + n.z * n.z);
    // The y term is left out because lightDir.y is 0. For d = 0.5 the steps below give t = 0.25, i
    // = 0.9375 and the byte 239.
    float d = (n.z * r) * lightDir.z + (n.x * r) * lightDir.x;
    d = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    float t = 1.0f - d;
    t = t * t;
    float i = 1.0f - t * t;
    return uint8_t(MathRoundToUnsigned(i * 255.0f));
}

void TrnIntensityGrid(uint32_t width, uint32_t height, const float* heights, const Coord3f& lightDir, uint8_t* out) {
    auto h = [&](int32_t x, int32_t y) { return heights[size_t(y) * width + x]; };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out[size_t{y} * width + x] =
                IntensityAt(int32_t(x), int32_t(y), int32_t(width) - 1, int32_t(height) - 1, lightDir, h);
}

void TrnChunkOrderToRows(Coord2u dims, const void* samples, float* rows) {
    auto* at = static_cast<const uint8_t*>(samples);
    for (uint32_t cy = 0; cy < dims.y / 32; ++cy)
        for (uint32_t cx = 0; cx < dims.x / 32; ++cx)
            for (uint32_t row = 0; row < 32; ++row, at += 32 * sizeof(float))
                MemCopy(rows + size_t(32 * cy + row) * dims.x + 32 * cx, at, 32 * sizeof(float));
}

void TrnIntensityCompute(Coord2u dims, const Coord3f& lightDir, const void* samples, TArray<uint8_t>* output) {
    ASSERTMSG(lightDir.y == 0.0f, "lightDir.y == 0");
    size_t n = size_t{dims.x} * dims.y;
    std::vector<float> rows(n);
    std::vector<uint8_t> bytes(n);
    TrnChunkOrderToRows(dims, samples, rows.data());
    TrnIntensityGrid(dims.x, dims.y, rows.data(), lightDir, bytes.data());
    // Taken only after the samples were copied to rows: growing the output may move the buffer
    // they lie in.
    uint8_t* at = output->AllocTail(uint32_t(n));
    for (uint32_t cy = 0; cy < dims.y / 32; ++cy)
        for (uint32_t cx = 0; cx < dims.x / 32; ++cx)
            for (uint32_t row = 0; row < 32; ++row, at += 32)
                MemCopy(at, bytes.data() + size_t(32 * cy + row) * dims.x + 32 * cx, 32);
}

// A height also feeds the bytes of its four neighbours, so rect must reach one vertex past the
// changed heights. The limits are dims, not dims − 1, as the height map has a border column and
// row.
void TrnTexRelightRect(CTrnTex* tex, CTerrain* terrain, const TrnRect& rect) {
    const MapTileGrid& heights = terrain->mapMgr.heightMap;
    auto h = [&](int32_t x, int32_t y) { return heights.Height(uint32_t(x), uint32_t(y)); };
    CTrnMapIter iter;
    TrnMapIterInitGrid(&iter, terrain, &terrain->mapMgr.intensityMap, rect);
    for (uint32_t y = rect.y0; y < rect.y1; ++y)
        for (uint32_t x = rect.x0; x < rect.x1; ++x, TrnMapIterNext(&iter))
            iter.Byte() = IntensityAt(int32_t(x), int32_t(y), int32_t(terrain->dims.x), int32_t(terrain->dims.y),
                                      tex->lightDir, h);
}
