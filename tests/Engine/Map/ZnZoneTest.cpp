// Zone polygons: coverage codes of 192-unit squares, the seeded BSP, point, circle and
// segment tests, and which squares a cell of each level reads.
#include <gtest/gtest.h>

#include "Support/Fatal.h"
#include "ZnFixture.h"

namespace ZnZoneTest_cpp {

namespace {

// The code of square (x, y) in a zone's coverage.
uint32_t Code(const CZones* zones, const IZones::Zone* zone, int32_t x, int32_t y) {
    const int32_t* r = zone->coverageRect;
    if (x < r[0] || x >= r[2] || y < r[1] || y >= r[3])
        return 0;
    uint32_t col = uint32_t(x - r[0]);
    uint8_t byte = zones->zones.m_coverage[zone->coverageOffset + uint32_t(y - r[1]) * uint32_t(r[2] - r[0]) / 4 +
                                           col / 4];
    return byte >> (6 - 2 * (col & 3)) & 3;
}

}  // namespace

TEST_F(ZnTest, CoverageMarksSquaresInsideCrossedAndMissed) {
    ZnWriterChunk chunk;
    ZnWriterZone zone;
    zone.defId = 0;
    zone.vertices = {{10, 10}, {10, 150}, {150, 150}, {150, 10}};  // inside square (0, 0), touching no edge
    chunk.zones.push_back(zone);
    zone.vertices = ZnSquare(-400, -100, 500, 700);  // squares -3..2 x -1..3
    chunk.zones.push_back(zone);
    ASSERT_NE(Load(chunk), nullptr);
    const CZones* z = m_zones;
    const IZones::Zone* small = z->zones.m_zones[0].get();
    const IZones::Zone* big = z->zones.m_zones[1].get();
    EXPECT_EQ(Code(z, small, 0, 0), 0u);  // its corner is outside: no placements
    EXPECT_TRUE(ZnZoneContainsPoint(z, small, {80, 80}));
    EXPECT_EQ((std::array<int32_t, 4>{big->coverageRect[0], big->coverageRect[1], big->coverageRect[2],
                                      big->coverageRect[3]}),
              (std::array<int32_t, 4>{-3, -1, 5, 4}));  // widened to whole bytes
    const struct {
        int32_t x, y;
        uint32_t code;
    } squares[] = {{0, 0, 3}, {-2, 1, 3}, {1, 2, 3}, {-3, 0, 1}, {2, 0, 1}, {0, -1, 1},
                   {0, 3, 1}, {-3, -1, 1}, {3, 0, 0}, {4, 3, 0}};
    for (const auto& s : squares)
        EXPECT_EQ(Code(z, big, s.x, s.y), s.code) << s.x << ", " << s.y;
    // Level 1 reads one square per cell; level 2 four.
    EXPECT_EQ(ZnZoneCoverageKind(z, big, 1, 0, 0), 3u);
    EXPECT_EQ(ZnZoneCoverageKind(z, big, 1, 2, 0), 1u);
    EXPECT_EQ(ZnZoneCoverageKind(z, big, 1, 3, 0), 0u);
    EXPECT_EQ(ZnZoneCoverageKind(z, big, 2, 0, 0), 3u);
    EXPECT_EQ(ZnZoneCoverageKind(z, big, 2, 1, 0), 1u);
    EXPECT_EQ(ZnZoneCoverageKind(z, small, 0, 0, 0), 0u);
}

TEST_F(ZnTest, CellsOfEachLevelReadTheirSquares) {
    m_zones = ZnCreate(&m_params, 0);
    // A zone whose coverage is given: squares -4..3 x 0..3, all outside but the ones set.
    const Coord2f triangle[] = {{0, 0}, {0, 10}, {10, 0}};
    const int32_t rect[4] = {-4, 0, 4, 4};
    IZones::Zone* zone = ZnZoneAdd(m_zones, 0, 3, triangle, 0, 0.0f, 0, rect);
    m_zones->zones.m_coverage.assign(8, 0);
    auto set = [&](int32_t x, int32_t y, uint32_t code) {
        uint32_t col = uint32_t(x + 4);
        uint8_t& byte = m_zones->zones.m_coverage[uint32_t(y) * 2 + col / 4];
        byte = uint8_t((byte & ~(3u << (6 - 2 * (col & 3)))) | code << (6 - 2 * (col & 3)));
    };
    set(-2, 2, 3);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 0, -3, 5), 3u);  // square (-2, 2)
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 0, -4, 4), 3u);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 0, -5, 5), 0u);  // square (-3, 2)
    // Level-2 cell (3, 1) reads squares 6..7 x 2..3, clipped here to the coverage's 6..3:
    // nothing; cell (1, 1) reads 2..3 x 2..3.
    for (int32_t y : {2, 3})
        for (int32_t x : {2, 3})
            set(x, y, 3);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 2, 1, 1), 3u);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 2, 3, 1), 0u);
    set(3, 3, 1);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 2, 1, 1), 1u);
    set(3, 3, 0);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 2, 1, 1), 3u);  // a missed square does not lower it
    // A cell half outside the coverage rectangle is at most partly covered.
    set(-4, 0, 3);
    set(-3, 0, 3);
    set(-4, 1, 3);
    set(-3, 1, 3);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 2, -2, 0), 3u);
    EXPECT_EQ(ZnZoneCoverageKind(m_zones, zone, 4, -1, 0), 1u);
}

TEST_F(ZnTest, TheBspIsSeededTheSameForEveryZone) {
    m_zones = ZnCreate(&m_params, 0);
    const Coord2f triangle[] = {{0, 0}, {0, 300}, {300, 0}};
    const int32_t rect[4] = {};
    IZones::Zone* a = ZnZoneAdd(m_zones, 0, 3, triangle, 1, 0.0f, 0, rect);
    IZones::Zone* b = ZnZoneAdd(m_zones, 0, 3, triangle, 2, 0.0f, 0, rect);
    const auto& nodes = m_zones->zones.m_nodes;
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(b->bspRoot, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&nodes[size_t(a->bspRoot + i)], &nodes[size_t(b->bspRoot + i)] , sizeof(nodes[0]) - 8),
                  0);
    // An L-shaped zone splits an edge: the reflex corner's edge line crosses another edge.
    const Coord2f shape[] = {{0, 0}, {0, 400}, {200, 400}, {200, 200}, {400, 200}, {400, 0}};
    IZones::Zone* l = ZnZoneAdd(m_zones, 0, 6, shape, 0, 0.0f, 0, rect);
    const struct {
        Coord2f point;
        bool inside;
    } points[] = {{{100, 300}, true}, {{300, 100}, true}, {{300, 300}, false}, {{-1, 100}, false},
                  {{100, 401}, false}, {{199, 201}, true}};
    for (const auto& p : points)
        EXPECT_EQ(ZnZoneContainsPoint(m_zones, l, p.point), p.inside) << p.point.x << ", " << p.point.y;
    const struct {
        Coord2f centre;
        float radius;
        bool inside;
    } circles[] = {{{100, 100}, 50, true}, {{100, 100}, 120, false}, {{100, 300}, 99, true},
                   {{180, 180}, 30, false},  // reaches past the reflex corner
                   {{300, 300}, 10, false}, {{50, 350}, 0, true}};
    for (const auto& c : circles)
        EXPECT_EQ(ZnZoneContainsCircle(m_zones, l, c.centre, c.radius), c.inside) << c.centre.x << " r " << c.radius;
    bool some, all;
    ZnZoneClipSegment(m_zones, l, {100, 100}, {0, 200}, &some, &all);
    EXPECT_TRUE(some && all);
    ZnZoneClipSegment(m_zones, l, {100, 300}, {200, 0}, &some, &all);
    EXPECT_TRUE(some && !all);
    ZnZoneClipSegment(m_zones, l, {250, 250}, {100, 100}, &some, &all);
    EXPECT_TRUE(!some && !all);
    const Coord2f line[] = {{0, 0}, {1, 1}};
    EXPECT_FATAL(ZnZoneAdd(m_zones, 0, 2, line, 0, 0.0f, 0, rect), "zone->vertexCount > 2");
}

}  // namespace ZnZoneTest_cpp
