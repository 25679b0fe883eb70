// The level windows: scrolling near and far, rebuilding the visible lists, slab runs
// reused, and the whole map's placements collected without disturbing the windows.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "Support/Fatal.h"
#include "ZnFixture.h"

namespace ZnLevelTest_cpp {

namespace {

using Snapshot = std::vector<std::tuple<uint32_t, int32_t, int32_t, float, float, float, uint32_t>>;

// Every placement of the levels' windows without its handle.
Snapshot Windows(CZones* zones) {
    // The order is level, then y, then x, then slot within the cell, and comparing two snapshots
    // is sensitive to it, so equality also proves that placements kept their order. Handles stay
    // out because a refill may open new models for the same placements.
    Snapshot out;
    for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L) {
        const IZones::Level& level = zones->grid.m_levels[L];
        // The bounds are half-open: active holds min x, min y, max x, max y, and an empty window
        // gives no iterations.
        for (int32_t y = level.active[1]; y < level.active[3]; ++y)
            for (int32_t x = level.active[0]; x < level.active[2]; ++x) {
                uint32_t count, mask;
                IZones::Prop* props = ZnLevelGetCell(zones, L, x, y, &count, &mask);
                for (uint32_t i = 0; i < count; ++i)
                    out.emplace_back(L, x, y, props[i].position.x, props[i].position.y, props[i].position.z, mask);
            }
    }
    return out;
}

// Copied into an array so that it compares by value and still holds the old bounds after a later
// update moves the window.
std::array<int32_t, 4> Active(CZones* zones, uint32_t L) {
    const int32_t* a = zones->grid.m_levels[L].active;
    return {a[0], a[1], a[2], a[3]};
}

// Zones with a layer at every level 1..4 over most of the map.
ZnWriterChunk FourLevels() {
    ZnWriterChunk chunk;
    ZnWriterDef def;
    def.id = 1;
    // The spacing alone tells the layers apart by level: 12 goes to level 1, 25 to level 2, 50 to
    // level 3 and 90 to level 4. Each level has its own file, so a placement's file name gives its
    // level.
    for (auto [size, name] : {std::pair{12.0f, u"L1.mdl"}, {25.0f, u"L2.mdl"}, {50.0f, u"L3.mdl"}, {90.0f, u"L4.mdl"}}) {
        ZnWriterLayer layer;
        layer.size = size;
        layer.pattern = 0;
        layer.density = 0.7f;
        layer.clearance = size;
        layer.files = {name};
        def.layers.push_back(layer);
    }
    chunk.defs.push_back(def);
    ZnWriterZone zone;
    zone.vertices = ZnSquare(-6000, -5000, 6000, 6100);
    chunk.zones.push_back(zone);
    return chunk;
}

}  // namespace

TEST_F(ZnTest, AMoveOf33CellsScrollsEveryLevelTheFarWay) {
    // From cell 28 to cell -5 (33 cells): level 0 goes to -5 with its low bits cleared (-8);
    // a 32-cell move from cell 27 is near and takes the truncated quotient (-4).
    for (auto [from, x0] : {std::pair{28, -8 - 24}, {27, -4 - 24}}) {
        // No chunk is loaded, since only the window bounds matter here.
        m_zones = ZnCreate(&m_params, 0);
        ZnUpdate(m_zones, {float(from) * 96 + 10, 10, 0}, {0, 0, 0});
        // x is -470, which floors to cell -5 of 96 units. Rounded down to a block of four that is
        // -8, while dividing by four with truncation gives -1 and so -4. The window then reaches
        // 24 cells to each side.
        ZnUpdate(m_zones, {-5 * 96 + 10, 10, 0}, {0, 0, 0});
        EXPECT_EQ(Active(m_zones, 0), (std::array<int32_t, 4>{x0, -24, x0 + 48, 24})) << from;
        for (uint32_t L = 1; L < ZONE_LEVEL_COUNT; ++L) {
            // The shift rounds down, so c is -3, -2, -1, -1 for levels 1 to 4, whichever cell the
            // camera came from. At level 2, c - h is -2 - 20 = -22, which is left of the map's
            // first cell and gets clamped.
            int32_t c = -5 >> L, h = int32_t(IZones::LevelHalf(L, 1));
            const int32_t* map = m_zones->grid.m_levels[L].mapRect;
            EXPECT_EQ(Active(m_zones, L), (std::array<int32_t, 4>{std::max(c - h, map[0]), std::max(-h, map[1]),
                                                                  std::min(c + h, map[2]), std::min(h, map[3])}))
                << from << " level " << L;
        }
        // Cleared after the destroy because TearDown destroys whatever m_zones still points to.
        ZnDestroy(m_zones);
        m_zones = nullptr;
    }
}

TEST_F(ZnTest, TheDetailLevelSizesTheWindowsOfZonesMadeAfterwards) {
    // Row 0 is detail 1, row 1 detail 2. A radius is one cell less than the half window times the
    // cell size, 96 << L: at level 1, (24 - 1) * 192 = 4416, and at detail 2, (47 - 1) * 192 =
    // 8832.
    const uint32_t half[2][5] = {{24, 24, 20, 17, 11}, {84, 47, 39, 33, 21}};
    const float radius[2][5] = {{2208, 4416, 7296, 12288, 15360}, {7968, 8832, 14592, 24576, 30720}};
    for (uint32_t detail : {0u, 2u}) {
        // Must precede ZnCreate, which takes the window sizes from the current detail level. A
        // request for 0 reads back as 1.
        ZnSetDetailLevel(detail);
        EXPECT_EQ(ZnGetDetailLevel(), detail ? detail : 1u);
        uint32_t d = detail ? 1 : 0;
        m_zones = ZnCreate(&m_params, 0);
        for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L) {
            EXPECT_EQ(m_zones->grid.m_levels[L].half, half[d][L]) << detail << " " << L;
            EXPECT_EQ(m_zones->grid.m_levels[L].dimX, 2 * half[d][L]);
            EXPECT_EQ(ZnLevelRadius(m_zones, L), radius[d][L]);
        }
        ZnDestroy(m_zones);
        m_zones = nullptr;
    }
    // A camera far off the map leaves the windows empty.
    m_zones = ZnCreate(&m_params, 0);
    // Divided by the cell size these coordinates still lie far outside the int32_t range, so the
    // cell must be bounded before it becomes an integer.
    ZnUpdate(m_zones, {3e38f, -3e38f, 0}, {0, 0, 0});
    for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L)
        EXPECT_EQ(Active(m_zones, L), (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST_F(ZnTest, OnlyACameraOrTargetChangeRebuildsTheVisibleListsAndOnlyANewCellScrolls) {
    ASSERT_NE(Load(FourLevels()), nullptr);
    ZnUpdate(m_zones, {10, 10, -500}, {500, 10, 0});
    EXPECT_GT(m_rec.created, 100u);
    const uint32_t created = m_rec.created, rebuilds = m_rec.visCalls;
    EXPECT_EQ(rebuilds, 10u);  // two views, levels 1..4 and the sprite clusters
    const struct {
        Coord3f camera, target;
        uint32_t lists;
    } steps[] = {
        {{10, 10, -500}, {500, 10, 0}, 0},    // nothing moved
        {{90, 80, -500}, {500, 10, 0}, 10},   // within cell (0, 0)
        {{90, 80, -600}, {500, 10, 0}, 0},    // height alone
        {{90, 80, -600}, {500, 20, 0}, 10},   // the target alone
    };
    // The steps build on each other: each is compared with the camera and target left by the one
    // before, and the first repeats the update above.
    for (const auto& step : steps) {
        uint32_t before = m_rec.visCalls;
        ZnUpdate(m_zones, step.camera, step.target);
        EXPECT_EQ(m_rec.visCalls - before, step.lists);
        EXPECT_FALSE(m_zones->grid.m_propsInvalid);
    }
    EXPECT_EQ(m_rec.created, created);
    EXPECT_EQ(m_rec.closed, 0u);
    // Cell 1 at level 0 is still cell 0 at level 1 (1 >> 1), so the windows of levels 1 to 4 stay
    // put. Level 0 may scroll, but it has no layer here and opens no models.
    ZnUpdate(m_zones, {100, 80, -600}, {500, 20, 0});  // cell (1, 0): level 0 only when its block changes
    EXPECT_EQ(m_rec.created, created);
}

TEST_F(ZnTest, RefillingAWindowReusesItsRunsAndGivesTheSamePlacements) {
    ASSERT_NE(Load(FourLevels()), nullptr);
    // At level 1 these are cells -16 and 18, whose windows overlap only in part, so each trip
    // drops and refills many cells. Levels 3 and 4 cover the whole map from either place.
    const Coord3f here = {-3000, -3000, -500}, there = {3500, 3500, -500};
    ZnUpdate(m_zones, here, {0, 0, 0});
    Snapshot first = Windows(m_zones);
    ZnUpdate(m_zones, there, {0, 0, 0});
    ZnUpdate(m_zones, here, {0, 0, 0});
    // Measured after one full round trip, when both places have had their storage. From then on
    // freed runs must suffice, and any growth means that a run was not reused.
    size_t sizes[5];
    for (uint32_t n = 0; n < 5; ++n)
        sizes[n] = m_zones->grid.m_slabs[n].size();
    for (int trip = 0; trip < 3; ++trip) {
        ZnUpdate(m_zones, there, {0, 0, 0});
        ZnUpdate(m_zones, here, {0, 0, 0});
    }
    for (uint32_t n = 0; n < 5; ++n)
        EXPECT_EQ(m_zones->grid.m_slabs[n].size(), sizes[n]) << n + 1;
    EXPECT_EQ(Windows(m_zones), first);
    // Models closed by scrolling out must balance those opened by scrolling in.
    EXPECT_EQ(m_rec.live.size(), m_rec.created - m_rec.closed);
}

TEST_F(ZnTest, CollectingPlacementsReportsEachOnceAndKeepsTheWindows) {
    ZnWriterChunk chunk = FourLevels();
    // Set before Load, which writes the chunk out; a later change to it would not reach the zones.
    chunk.defs[0].layers[2].flags = {0x2};  // level 3 is never reported
    ASSERT_NE(Load(chunk), nullptr);
    // L4.mdl gets no entry, so the recorder reports no collision data for it and its radius stays
    // 0.
    for (const char16_t* name : {u"L1.mdl", u"L2.mdl", u"L3.mdl"})
        m_rec.radiusEntries[name] = ZnRadiusEntry(1, 4.0f, 10.0f);
    ZnUpdate(m_zones, {-3000, 2000, -500}, {0, 0, 0});
    Snapshot before = Windows(m_zones);
    std::array<int32_t, 4> active[5];
    for (uint32_t L = 0; L < 5; ++L)
        active[L] = Active(m_zones, L);
    const size_t live = m_rec.live.size();

    TArray<ZnPlacement> placements;
    ZnGetPlacements(m_zones, 1, 1, &placements);
    // The key holds the name as a string, so equal names match by their text and not by pointer.
    std::set<std::tuple<float, float, std::u16string>> unique;
    uint32_t perFile[4] = {};
    for (const ZnPlacement& p : placements) {
        EXPECT_TRUE(unique.insert({p.position.x, p.position.y, p.fileName}).second) << "reported twice";
        EXPECT_EQ(p.radius, 4.0f * p.scale);
        // The digit in the name picks the counter: L1.mdl counts in perFile[0].
        ++perFile[std::u16string(p.fileName)[1] - u'1'];
    }
    EXPECT_GT(perFile[0], 1000u);  // level 1 all over the map, not only around the camera
    EXPECT_GT(perFile[1], 200u);
    EXPECT_EQ(perFile[2], 0u);  // flag 0x2
    EXPECT_EQ(perFile[3], 0u);  // radius 0 skipped
    // Every placement of levels 1, 2 around the camera is among them.
    for (const auto& [L, x, y, px, py, pz, mask] : before) {
        // Levels 3 and 4 are left out because their placements are not reported. The positions are
        // compared exactly, so collecting must compute the same floats as filling a window does.
        if (L == 1 || L == 2) {
            EXPECT_TRUE(unique.count({px, py, L == 1 ? u"L1.mdl" : u"L2.mdl"})) << L << " " << x << ", " << y;
        }
    }

    EXPECT_EQ(Windows(m_zones), before);
    for (uint32_t L = 0; L < 5; ++L)
        EXPECT_EQ(Active(m_zones, L), active[L]);
    // Collecting over the whole map leaves no extra models open.
    EXPECT_EQ(m_rec.live.size(), live);
    // Collecting marks the visible lists as stale, though the windows are as before; the second
    // call shows that it works in this state too.
    EXPECT_TRUE(m_zones->grid.m_propsInvalid);
    TArray<ZnPlacement> again;
    ZnGetPlacements(m_zones, 1, 1, &again);
    EXPECT_EQ(again.Count(), placements.Count());
    // Levels run from 0 to 4, so 5 is the first value refused.
    EXPECT_FATAL(ZnGetPlacements(m_zones, 5, 1, &again), "minMipLevel < ZONE_LEVEL_COUNT");
}

}  // namespace ZnLevelTest_cpp
