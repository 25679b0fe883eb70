// Ground queries over small terrains whose heights the tests set: altitude under a circle,
// segments and rays, grid coordinates and ground normals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Engine/Gr/GrTexFixture.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Support/Fatal.h"

namespace TrnQueryTest_cpp {

namespace {

// A 64 × 32 terrain over (0, 0) .. (6144, 3072): vertex (col, row) at (96·col, 3072 − 96·row).
class QueryTest : public ::testing::Test {
protected:
    // Clears the pointer after destroying, so it can run twice: GroundNormalOfADisc calls it by
    // hand to change terrains and the framework calls it again at the end.
    void TearDown() override {
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
    // Overwrites m_terrain without destroying what it held, so a test wanting a second terrain
    // calls TearDown first.
    CTerrain* Make(const std::function<float(uint32_t, uint32_t)>& height, uint32_t flags = 0) {
        MapParams params{};
        params.rect[2] = 6144.0f;
        params.rect[3] = 3072.0f;
        m_terrain = TrnCreateTerrain(&params, flags);
        // Both bounds are inclusive: 64 × 32 tiles have 65 × 33 vertices.
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                m_terrain->mapMgr.heightMap.Height(x, y) = height(x, y);
        // The heights are written straight into the grid, so the ranges can only be computed once
        // the loop is done, here over 2 × 1 chunks.
        TrnMapComputeRanges(m_terrain, {0, 0, 2, 1});
        return m_terrain;
    }
    static float X(uint32_t col) { return 96.0f * float(col); }
    // Rows count downwards from the top edge: row 0 lies at y = 3072 and row 32 at y = 0.
    static float Y(uint32_t row) { return 3072.0f - 96.0f * float(row); }
    float H(uint32_t col, uint32_t row) const { return m_terrain->mapMgr.heightMap.Height(col, row); }

    CTerrain* m_terrain = nullptr;
};

// Uneven ground: every vertex its own height.
float Rough(uint32_t x, uint32_t y) {
    // Heights run from 0 to −156 in steps of 3, and up is negative z. One column adds 37 and one
    // row 91 before the remainder of 53, so neighbours always differ and no tile is level. Vertex
    // (10, 5) gives 825 % 53 = 30, so −90.
    return -float((x * 37 + y * 91) % 53) * 3.0f;
}

// ---- Altitude ----

// The highest point of the plane through three points on a circle of radius r around (cx, cy).
double PlaneTopOnRim(const Coord3f& a, const Coord3f& b, const Coord3f& c, double cx, double cy, double r) {
    // Edge vectors from a; their cross product is the plane's normal. The points must not lie on
    // one line seen from above, or nz is 0 and the slopes below divide by it.
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // z = a.z − (nx (x − a.x) + ny (y − a.y)) / nz, least on the rim.
    double gx = -nx / nz, gy = -ny / nz;
    double zc = a.z + gx * (cx - a.x) + gy * (cy - a.y);
    // Moving r straight up the slope changes z by r times the slope's length. It is subtracted
    // because up is negative z, so the highest point is the least value.
    return zc - r * std::sqrt(gx * gx + gy * gy);
}

TEST_F(QueryTest, AltitudeUnderACircle) {
    Make(Rough);
    // Tile (10, 5): a top left, b top right, c bottom left; a point near a is in (a, b, c).
    Coord3f a = {X(10), Y(5), H(10, 5)}, b = {X(11), Y(5), H(11, 5)}, c = {X(10), Y(6), H(10, 6)};
    Coord3f d = {X(11), Y(6), H(11, 6)};
    // The centre is 30 right of and 25 below a. The diagonal is (96 − 55) / √2, about 29, away, so
    // a circle of radius 5 stays within the one triangle.
    float cx = X(10) + 30.0f, cy = Y(5) - 25.0f;
    float altitude = 1.0f;
    Coord3f normal{};
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {cx, cy, 5.0f}, &altitude, &normal));
    // Here a, b and c are at −90, −42 and −45, so the slopes are 0.5 and −0.46875. The plane is at
    // about −63.28 under the centre and 5 · 0.685 higher on the rim, about −66.71.
    EXPECT_NEAR(altitude, PlaneTopOnRim(a, b, c, cx, cy, 5.0), 1e-3);
    // The normal is that triangle's: up, across (a, b, c).
    Coord3f n = MathVec3Cross(MathVec3Sub(c, b), MathVec3Sub(a, b));
    MathVec3NormalizeInPlace(&n);
    EXPECT_NEAR(normal.x, n.x, 1e-2);
    EXPECT_NEAR(normal.y, n.y, 1e-2);
    EXPECT_NEAR(normal.z, n.z, 1e-2);
    EXPECT_LT(normal.z, 0.0f);
    // Near d the point is in (b, d, c).
    cx = X(11) - 20.0f;
    cy = Y(6) + 15.0f;
    // The normal is optional: a null pointer asks for the altitude alone.
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {cx, cy, 5.0f}, &altitude, nullptr));
    EXPECT_NEAR(altitude, PlaneTopOnRim(b, d, c, cx, cy, 5.0), 1e-3);

    // Radius 0 and 0.5 are radius 1.
    float one = 0.0f, zero = 0.0f, half = 0.0f;
    TrnQueryAltitude(m_terrain, {cx, cy, 1.0f}, &one, nullptr);
    TrnQueryAltitude(m_terrain, {cx, cy, 0.0f}, &zero, nullptr);
    TrnQueryAltitude(m_terrain, {cx, cy, 0.5f}, &half, nullptr);
    // Compared exactly, not within a tolerance: the same effective radius must lead to the same
    // result.
    EXPECT_EQ(zero, one);
    EXPECT_EQ(half, one);
    // A negative radius is a fatal error and is not raised to 1 as the small ones are. The string
    // names the condition that must fail.
    EXPECT_FATAL(TrnQueryAltitude(m_terrain, {cx, cy, -1.0f}, &one, nullptr), "circle.radius >= 0");
    EXPECT_FATAL(TrnQueryAltitude(nullptr, {cx, cy, 1.0f}, &one, nullptr), "terrain");
}

TEST_F(QueryTest, AltitudeCandidatesAndLevelGround) {
    // One peak in level ground: a circle holding it whole takes the peak's vertex.
    Make([](uint32_t x, uint32_t y) { return x == 20 && y == 10 ? -500.0f : -100.0f; });
    float altitude = 0.0f;
    Coord3f normal{};
    // The answer is the vertex's own height, exactly. A sample on the rim alone would miss it,
    // since the peak lies inside the circle and the ground falls away on every side.
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {X(20) + 3.0f, Y(10) - 2.0f, 250.0f}, &altitude, &normal));
    EXPECT_EQ(altitude, -500.0f);
    // Level ground: the level triangle's height and the up normal.
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {X(40) + 40.0f, Y(20) - 30.0f, 10.0f}, &altitude, &normal));
    // Exact, because a level plane has no slope to add over the radius.
    EXPECT_EQ(altitude, -100.0f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-2);
    EXPECT_NEAR(normal.x, 0.0f, 1e-6);
    // A circle centred on a tile's diagonal overlaps both its triangles.
    Coord3f p0 = {-48, 48, -100}, p1 = {48, 48, -100}, p2 = {-48, -48, -100}, p3 = {48, -48, -100};
    // Starts far below any ground, so the first triangle touched replaces it. The calls share it
    // and keep the least value, which is the highest point.
    float best = 1e9f;
    Coord3f sum{};
    // The triangle's points are relative to the circle's centre, since the function receives a
    // radius but no position. The edge p1–p2 runs through the origin, so this triangle and the
    // next both count.
    EXPECT_EQ(TrnTriangleUnderCircle(p0, p1, p2, 1.0f, TRN_QUERY_ALTITUDE | TRN_QUERY_NORMAL, &best, &sum), 1);
    EXPECT_EQ(TrnTriangleUnderCircle(p1, p3, p2, 1.0f, TRN_QUERY_ALTITUDE, &best, &sum), 1);
    EXPECT_EQ(best, -100.0f);
    // A circle beside a triangle leaves it alone.
    best = 1e9f;
    // Moved by 200, the triangle's nearest point is 152 from the centre against a radius of 1. The
    // result is 0 and best keeps its starting value.
    EXPECT_EQ(TrnTriangleUnderCircle(MathVec3Add(p0, {200, 0, 0}), MathVec3Add(p1, {200, 0, 0}),
                                     MathVec3Add(p2, {200, 0, 0}), 1.0f, TRN_QUERY_ALTITUDE, &best, &sum),
              0);
    EXPECT_EQ(best, 1e9f);
}

TEST_F(QueryTest, CirclesAtAndOffTheEdgesAndTheZeroFloor) {
    // Height 50 is below zero because up is negative, so the floor at 0 is the higher surface
    // everywhere.
    Make([](uint32_t, uint32_t) { return 50.0f; }, TERRAIN_FLAG_ZERO_FLOOR);
    struct Case {
        const char* name;
        Coord3f circle;
        bool result;
        float altitude;
        Coord3f normal;
    };
    // In the second case the corner (0, 3072) is √128, about 11.3, from the centre, so the circle
    // of radius 10 misses the ground. Its bounding square reaches x = 2 and y = 3070, which is
    // enough for the floor to answer. In the third even the square is outside: the altitude
    // becomes 0 but the normal is not written.
    const Case cases[] = {
        {"ground below zero stands on the floor", {500, 500, 10}, true, 0.0f, {0, 0, -1}},
        {"square over the corner, circle beside it", {-8, 3080, 10}, true, 0.0f, {0, 0, -1}},
        {"wholly off the terrain", {-50, 500, 10}, false, 0.0f, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        // Values that no case expects as a result, so that an output left alone can be told from
        // one that was written.
        float altitude = 9.0f;
        Coord3f normal = {7, 7, 7};
        EXPECT_EQ(TrnQueryAltitude(m_terrain, c.circle, &altitude, &normal), c.result) << c.name;
        EXPECT_EQ(altitude, c.altitude) << c.name;
        EXPECT_EQ(normal.x, c.normal.x) << c.name;
        EXPECT_EQ(normal.z, c.normal.z) << c.name;
    }
    // Without the floor, touching no triangle gives 0 and the normal (0, 0, 0), not up.
    m_terrain->flags = 0;
    float altitude = 9.0f;
    Coord3f normal = {7, 7, 7};
    // The square overlaps the terrain but no triangle is touched. Unlike the case wholly outside,
    // the normal is written here, as zeros.
    EXPECT_FALSE(TrnQueryAltitude(m_terrain, {-8, 3080, 10}, &altitude, &normal));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.z, 0.0f);
    // The same spot gave 0 with the floor; now the ground's own 50 shows.
    EXPECT_TRUE(TrnQueryAltitude(m_terrain, {500, 500, 10}, &altitude, &normal));
    EXPECT_EQ(altitude, 50.0f);
}

// ---- Segments and rays ----

TEST_F(QueryTest, SegmentsAndRays) {
    // Level at −100 up to column 30, then climbing 20 per column: column 40 is at −300.
    Make([](uint32_t x, uint32_t) { return x < 30 ? -100.0f : -100.0f - 20.0f * float(x - 30); });
    struct Case {
        const char* name;
        Coord3f from, to;
        bool hit;
        float t;
    };
    // Only crossings from above count: the segment rising from 100 to −300 passes through the
    // ground at −100 and still misses. The first case falls 200 of its 400 to reach −100, hence
    // 0.5. On the slope, −300 is half way from −400 to −200.
    const Case cases[] = {
        {"straight down", {500, 500, -300}, {500, 500, 100}, true, 0.5f},
        {"slanting down", {400, 500, -300}, {600, 700, 100}, true, 0.5f},
        {"upwards from below", {500, 500, 100}, {500, 500, -300}, false, 0.0f},
        {"level in the level ground", {500, 500, -100}, {700, 520, -100}, true, 0.0f},
        {"above the ground", {500, 500, -300}, {900, 500, -300}, false, 0.0f},
        {"into the slope", {X(40), 1000, -400}, {X(40), 1000, -200}, true, 0.5f},
    };
    for (const Case& c : cases) {
        float t = 7.0f;
        EXPECT_EQ(TrnQuerySegment(m_terrain, c.from, c.to, &t), c.hit) << c.name;
        // The 0 in the rows without a hit is a filler and is not compared.
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-4) << c.name;
        }
    }
    // Missing the terrain's rectangle altogether leaves t alone.
    float t = 7.0f;
    EXPECT_FALSE(TrnQuerySegment(m_terrain, {-500, 500, -300}, {-100, 500, 100}, &t));
    EXPECT_EQ(t, 7.0f);

    // Rays: the distance is capped at 40000.
    float distance = 50000.0f;
    // distance is the greatest length on entry and the distance to the hit on return. The ground
    // is 48900 away: inside the 50000 asked for, beyond the cap. A miss leaves distance as it was,
    // so the next call still asks for 50000.
    EXPECT_FALSE(TrnQueryIntersect(m_terrain, {500, 500, -49000}, {0, 0, 1}, &distance));
    EXPECT_EQ(distance, 50000.0f);
    EXPECT_TRUE(TrnQueryIntersect(m_terrain, {500, 500, -30100}, {0, 0, 1}, &distance));
    EXPECT_NEAR(distance, 30000.0f, 1.0f);
    // 100 down from −300 ends at −200, short of the ground at −100.
    distance = 100.0f;
    EXPECT_FALSE(TrnQueryIntersect(m_terrain, {500, 500, -300}, {0, 0, 1}, &distance));  // ends above
    EXPECT_EQ(distance, 100.0f);
}

TEST_F(QueryTest, TheZeroFloorStopsRaysInsideTheRectangleOnly) {
    Make([](uint32_t, uint32_t) { return 50.0f; }, TERRAIN_FLAG_ZERO_FLOOR);
    struct Case {
        const char* name;
        Coord3f from, to;
        bool hit;
        float t;
    };
    // The first segment meets the floor at 0 half way, before the ground at 50. The others end
    // exactly on the floor: x = 6144 and y = 3072 are already outside, while x = 6143 still
    // counts, with t = 1.
    const Case cases[] = {
        {"over ground below zero", {500, 500, -100}, {500, 600, 100}, true, 0.5f},
        {"floor hit on the right edge", {6094, 500, -50}, {6144, 500, 0}, false, 0.0f},
        {"floor hit just inside it", {6093, 500, -50}, {6143, 500, 0}, true, 1.0f},
        {"floor hit on the top edge", {500, 3022, -50}, {500, 3072, 0}, false, 0.0f},
    };
    for (const Case& c : cases) {
        float t = 7.0f;
        EXPECT_EQ(TrnQuerySegment(m_terrain, c.from, c.to, &t), c.hit) << c.name;
        // Compared for misses too: a segment over the rectangle that hits nothing sets t to 0,
        // unlike one that never meets the rectangle.
        EXPECT_NEAR(t, c.t, 1e-5) << c.name;
    }
}

// ---- Grid coordinates ----

TEST_F(QueryTest, VertexCoordinates) {
    Make(Rough);
    struct Case {
        Coord3f point;
        bool ok;
        Coord2u coord;
    };
    // A point belongs to its nearest vertex, so the terrain reaches just under half a tile, 48,
    // past its edges. x = 47.9 rounds to column 0 and x = 48 to column 1; y = 3000 is 0.75 of a
    // tile below the top, so row 1. Exactly 48 outside is refused on the left, right and top
    // alike.
    const Case cases[] = {
        {{-47, 3000, 0}, true, {0, 1}},     {{-48, 3000, 0}, false, {}},     {{48, 3072, 0}, true, {1, 0}},
        {{47.9f, 3072, 0}, true, {0, 0}},   {{6144 + 47, 0, 0}, true, {64, 32}}, {{6144 + 48, 0, 0}, false, {}},
        {{100, 3072 + 48, 0}, false, {}},   {{100, -47, 0}, true, {1, 32}},
    };
    for (const Case& c : cases) {
        Coord2u coord = {99, 99};
        EXPECT_EQ(TrnQueryVertexCoord(m_terrain, c.point, &coord), c.ok) << c.point.x << "," << c.point.y;
        if (c.ok) {
            EXPECT_EQ(coord.x, c.coord.x) << c.point.x;
            EXPECT_EQ(coord.y, c.coord.y) << c.point.y;
        }
    }
    EXPECT_FATAL(TrnQueryVertexCoord(m_terrain, {0, 0, 0}, nullptr), "coord");

    TrnRect all;
    TrnGetVertexRect(&all, m_terrain);
    // x1 and y1 are exclusive, and there is one more vertex than tiles each way.
    EXPECT_EQ(all.x1, 65u);
    EXPECT_EQ(all.y1, 33u);
    Coord2f dims;
    // Element 0 is 3072 wide, 32 tiles of 96, and element 1 is a single tile.
    TrnGetElementDims(&dims, 0);
    EXPECT_EQ(dims.x, 3072.0f);
    TrnGetElementDims(&dims, 1);
    EXPECT_EQ(dims.y, 96.0f);
    EXPECT_FATAL(TrnGetElementDims(&dims, 2), "No valid case for switch variable 'element'");
}

TEST_F(QueryTest, VertexRectangles) {
    Make(Rough);
    struct Case {
        const char* name;
        float rect[4];
        uint32_t alignment;
        bool ok;
        TrnRect vertices;
        // origin is the vertex nearest the rectangle's middle, size the vertices spanned around
        // it. For {480, 1000, 864, 1100} the middle (672, 1050) gives (7, 21). 384 wide is 4
        // tiles, so 5 vertices: columns 5 to 9, with x1 = 10 exclusive.
        Coord2u origin, size;
    };
    // Alignment widens outwards: columns 5 to 10 become 4 to 12 and rows 20 to 23 become 20 to 24.
    // At the right edge columns 62 to 67 are cut to 65, or to 64 when aligned to 4. origin and
    // size are reported from before the cut, so size stays {5, 3}.
    const Case cases[] = {
        {"snapped to (96, 96)", {80, 80, 180, 180}, 1, true, {0, 30, 3, 33}, {1, 31}, {3, 3}},
        {"columns 5 to 10", {480, 1000, 864, 1100}, 1, true, {5, 20, 10, 23}, {7, 21}, {5, 3}},
        {"aligned to 4", {480, 1000, 864, 1100}, 4, true, {4, 20, 12, 24}, {7, 21}, {5, 3}},
        {"clamped at the right edge", {6000, 1000, 6300, 1100}, 4, true, {60, 20, 64, 24}, {64, 21}, {5, 3}},
        {"without alignment past the last tile", {6000, 1000, 6300, 1100}, 1, true, {62, 20, 65, 23}, {64, 21}, {5, 3}},
        {"wholly outside", {-900, 1000, -500, 1100}, 1, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        TrnRect vertices{};
        Coord2u origin{}, size{};
        EXPECT_EQ(TrnQueryVertexRect(m_terrain, c.rect, c.alignment, &vertices, &origin, &size) != 0, c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(vertices.x0, c.vertices.x0) << c.name;
        EXPECT_EQ(vertices.y0, c.vertices.y0) << c.name;
        EXPECT_EQ(vertices.x1, c.vertices.x1) << c.name;
        EXPECT_EQ(vertices.y1, c.vertices.y1) << c.name;
        EXPECT_EQ(origin.x, c.origin.x) << c.name;
        EXPECT_EQ(origin.y, c.origin.y) << c.name;
        EXPECT_EQ(size.x, c.size.x) << c.name;
        EXPECT_EQ(size.y, c.size.y) << c.name;
    }
    TrnRect vertices;
    const float flipped[4] = {10, 0, 0, 10};
    const float square[4] = {0, 0, 10, 10};
    EXPECT_FATAL(TrnQueryVertexRect(m_terrain, flipped, 1, &vertices, nullptr, nullptr), "worldRect.x1 >= worldRect.x0");
    // The alignment must be a power of two; 3 has two bits set.
    EXPECT_FATAL(TrnQueryVertexRect(m_terrain, square, 3, &vertices, nullptr, nullptr), "MathBitCount(alignment) == 1");
    EXPECT_FATAL(TrnQueryVertexRect(m_terrain, square, 1, nullptr, nullptr, nullptr), "vertexRect");
}

TEST_F(QueryTest, LightAlphaNeedsAChunkRecord) {
    Make(Rough);
    // The point is on the terrain, in chunk (0, 0), which has no record yet. A missing record, a
    // point outside and a record without a texture all answer false and are no error.
    EXPECT_FALSE(TrnQueryLightAlphaFull(m_terrain, {100, 100, 0}));
    EXPECT_FALSE(TrnQueryLightAlphaFull(m_terrain, {-1, 100, 0}));
    TrnChunkGet(&m_terrain->chunkMgr, {0, 0});  // a record without a light texture
    EXPECT_FALSE(TrnQueryLightAlphaFull(m_terrain, {100, 100, 0}));
}

// A chunk's light texture: 8 × 8 DXT5 whose every level is one alpha value (levels 0 and 1
// alpha 0, levels 2 and 3 the given one). Texture level 0 samples mip level 2.
class LightAlphaTest : public GrTexTest {
protected:
    HGrTexture LightTexture(uint8_t alpha) {
        void** bits = ImgMemAlloc(GR_FORMAT_DXT5, {8, 8}, 0, nullptr);
        for (uint32_t level = 0; level < 4; ++level) {
            // Blocks cover 4 × 4 texels: 8 × 8 takes four of 16 bytes, and the levels of 4, 2 and
            // 1 texels take one each.
            uint32_t blocks = level == 0 ? 4 : 1;
            // Zeroed first, so each texel's alpha index is 0 and selects the block's first alpha
            // endpoint. That endpoint is byte 0, so setting it below sets the alpha of the whole
            // block.
            std::memset(bits[level], 0, blocks * 16);
            for (uint32_t b = 0; b < blocks; ++b)
                static_cast<uint8_t*>(bits[level])[b * 16] = level >= 2 ? alpha : 0;
        }
        // The texture takes over the image memory, so it is not freed here.
        return Keep(GrTextureCreate(bits, GR_FORMAT_DXT5, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    }
};

TEST_F(LightAlphaTest, OpaqueWhereTheLightTextureIsFullyOpaque) {
    MapParams params{};
    params.rect[2] = 6144.0f;
    params.rect[3] = 3072.0f;
    CTerrain* terrain = TrnCreateTerrain(&params, 0);
    // Chunk (1, 0) spans x from 3072 to 6144 and so holds the queried point (4000, 1000).
    CTrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {1, 0});
    chunk->texLevel = 0;
    struct Case {
        uint8_t alpha;
        int32_t texLevel;
        bool full;
    };
    // 254 shows that nearly opaque is not enough. The last case has the opaque alpha in levels 2
    // and 3, but texture level 2 samples mip level 0, whose alpha is 0.
    for (const Case& c : {Case{255, 0, true}, Case{254, 0, false}, Case{255, 2, false}}) {
        TrnChunkSetLightTexture(chunk, LightTexture(c.alpha));
        chunk->texLevel = c.texLevel;  // level 2 and above sample mip level 0
        EXPECT_EQ(TrnQueryLightAlphaFull(terrain, {4000, 1000, 0}), c.full) << int(c.alpha) << " " << c.texLevel;
    }
    EXPECT_FALSE(TrnQueryLightAlphaFull(terrain, {1000, 1000, 0}));  // chunk (0, 0) has no record
    // This fixture is not QueryTest, so the test destroys its own terrain.
    TrnDestroy(terrain);
}

// ---- Ground normals ----

Coord3f Unit(Coord3f v) {
    MathVec3NormalizeInPlace(&v);
    return v;
}

TEST_F(QueryTest, GroundNormalOfTheTriangleUnderAPoint) {
    Make(Rough);
    const uint32_t col = 12, row = 7;
    float a = H(col, row), b = H(col + 1, row), c = H(col, row + 1), d = H(col + 1, row + 1);
    // A plane's upward normal is (slope x, slope y, −1), scaled here by 96² = 9216 to avoid
    // divisions. For this tile a = −63, b = −15 and c = −18, giving (4608, −4320, −9216) before it
    // is normalised.
    Coord3f upperLeft = Unit({96 * (b - a), 96 * (a - c), -9216});
    Coord3f lowerRight = Unit({96 * (d - c), 96 * (b - d), -9216});
    struct Case {
        float fx, fy;
        Coord3f expected;
    };
    // The offsets right and down decide the triangle: up to a sum of 96 the point is in the upper
    // left one. (50, 46) lies on the diagonal itself and still counts there, while (50, 47) is
    // past it.
    const Case cases[] = {{20, 10, upperLeft}, {90, 80, lowerRight}, {50, 46, upperLeft}, {50, 47, lowerRight}};
    for (const Case& k : cases) {
        Coord3f normal;
        TrnQueryGroundNormalAt(m_terrain, {X(col) + k.fx, Y(row) - k.fy, 0}, &normal);
        EXPECT_NEAR(normal.x, k.expected.x, 1e-2) << k.fx << "," << k.fy;
        EXPECT_NEAR(normal.y, k.expected.y, 1e-2) << k.fx << "," << k.fy;
        EXPECT_NEAR(normal.z, k.expected.z, 1e-2) << k.fx << "," << k.fy;
    }
    Coord3f normal;
    TrnQueryGroundNormalAt(m_terrain, {-10, 100, 0}, &normal);  // off the terrain: up, nothing read
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(normal.x, 0.0f);
}

// The weighted mean of the normals of the vertices in a disc, computed here in double
// precision; vertex column and row 0 and the last inner ones are never taken.
Coord3f MeanNormal(const CTerrain* t, float x, float y, float r) {
    // With 64 × 32 tiles this leaves columns 1 to 62 and rows 1 to 30, so the neighbours read
    // below always exist.
    const uint32_t c0 = 1, c1 = t->dims.x - 1, r0 = 1, r1 = t->dims.y - 1;
    double sx = 0, sy = 0, sz = 0;
    const MapTileGrid& h = t->mapMgr.heightMap;
    for (uint32_t row = r0; row < r1; ++row)
        for (uint32_t col = c0; col < c1; ++col) {
            double dx = 96.0 * col - x, dy = 3072.0 - 96.0 * row - y;
            // The weight falls from 1 at the centre to 0 on the rim: 150 away in a disc of radius
            // 300 it is 0.75. Beyond the rim it is negative and the vertex is skipped.
            double w = 1.0 - (dx * dx + dy * dy) / (double(r) * r);
            if (w < 0)
                continue;
            // Slopes are taken between the neighbours on both sides, 192 apart, and the vector is
            // scaled by 192² = 36864. Row − 1 comes first in y because rows count downwards.
            double nx = 192.0 * (h.Height(col + 1, row) - h.Height(col - 1, row));
            double ny = 192.0 * (h.Height(col, row - 1) - h.Height(col, row + 1));
            double nz = -36864.0, len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // Each normal is divided by its length before weighting, so a steep vertex counts no
            // more than a level one.
            sx += w * nx / len;
            sy += w * ny / len;
            sz += w * nz / len;
        }
    // The disc must hold at least one of the vertices taken, or the sum is zero and the division
    // gives no normal.
    double len = std::sqrt(sx * sx + sy * sy + sz * sz);
    return {float(sx / len), float(sy / len), float(sz / len)};
}

TEST_F(QueryTest, GroundNormalOfADisc) {
    Make(Rough);
    struct Case {
        const char* name;
        Coord3f circle;
        bool pointNormal;
    };
    // The switch lies at one tile's width: under 96 the disc is treated as a point. The discs at
    // the edges still reach vertices that count, such as (1, 1) and (62, 30).
    const Case cases[] = {
        {"radius 95.9 is the point's", {X(20) + 10, Y(10) - 20, 95.9f}, true},
        {"radius 96 is the mean", {X(20) + 10, Y(10) - 20, 96.0f}, false},
        {"wide disc", {X(20) + 10, Y(10) - 20, 300.0f}, false},
        {"left and top edges leave out column and row 0", {10, 3060, 200.0f}, false},
        {"right and bottom edges leave out the last inner ones", {6100, 150, 200.0f}, false},
    };
    for (const Case& c : cases) {
        Coord3f normal;
        TrnQueryGround(m_terrain, c.circle, &normal);
        Coord3f expected;
        if (c.pointNormal)
            TrnQueryGroundNormalAt(m_terrain, c.circle, &expected);
        else
            expected = MeanNormal(m_terrain, c.circle.x, c.circle.y, c.circle.z);
        EXPECT_NEAR(normal.x, expected.x, 2e-2) << c.name;
        EXPECT_NEAR(normal.y, expected.y, 2e-2) << c.name;
        EXPECT_NEAR(normal.z, expected.z, 2e-2) << c.name;
    }
    // Level ground faces up; a wide circle off the terrain gets up without reading.
    Coord3f normal;
    // Destroys the rough terrain before Make replaces the pointer.
    TearDown();
    Make([](uint32_t, uint32_t) { return -100.0f; });
    TrnQueryGround(m_terrain, {X(20), Y(10), 300.0f}, &normal);
    EXPECT_NEAR(normal.z, -1.0f, 1e-2);
    EXPECT_EQ(normal.x, 0.0f);
    // The disc reaches only x = −700. The query reports false yet still writes the up normal, so
    // the output can be used either way.
    EXPECT_FALSE(TrnQueryGround(m_terrain, {-1000, 500, 300.0f}, &normal));
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_FATAL(TrnQueryGround(m_terrain, {0, 0, -1.0f}, &normal), "circle.radius >= 0");
}

}  // namespace

}  // namespace TrnQueryTest_cpp
