// Population of level cells: the seeded draw order, patterns against the value noise,
// offsets, heights and scales, and the ground test at the map's edge; the noise table.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "ZnFixture.h"

namespace ZnPopulateTest_cpp {

namespace {

// Lower corners of the five slots, as fractions of the cell's side. A slot is a square 0.4 of the
// side wide, and these corners keep the squares from overlapping. The first two squares reach 1.2,
// so a record can stand past its own cell's border.
constexpr float kSlot[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

// The slots of a cell's records, in record order.
std::vector<uint32_t> Slots(uint32_t mask) {
    // Records are packed without gaps, so record i belongs to the i-th set bit and not to slot i:
    // mask 24 gives slots 3 and 4 for records 0 and 1.
    std::vector<uint32_t> slots;
    for (uint32_t k = 0; k < 5; ++k)
        if (mask & (1u << k))
            slots.push_back(k);
    return slots;
}

// One entry in the flags list means one variant, which the replay of the draws further down
// depends on.
ZnWriterLayer Layer(float size, uint8_t pattern, float density, float scale = 0.0f, uint32_t flags = 0) {
    ZnWriterLayer layer;
    layer.size = size;
    layer.pattern = pattern;
    layer.density = density;
    layer.scale = scale;
    layer.flags = {flags};
    return layer;
}

}  // namespace

TEST(ZnNoise, TheTableStartsWithItsFixedValuesAndContinuesFromItsSeed) {
    const float first[16] = {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f,
                             0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(g_znNoiseTable[i], first[i]) << i;
    RandGen gen;
    // The seeded sequence begins at entry 16; the literal entries before it use up no draws.
    RandGenSeed(&gen, g_znNoiseSeed);
    for (uint32_t i = 16; i < 256; ++i) {
        float value;
        // A draw of 1.0 is thrown away and drawn again, which keeps the table below 1. The extra
        // draw shifts the entries after it, so the loop has to repeat it too.
        do
            value = RandGenFloat(&gen);
        while (value >= 1.0f);
        EXPECT_EQ(g_znNoiseTable[i], value) << i;
        EXPECT_GE(g_znNoiseTable[i], 0.0f);
    }
    // Bilinear between the corners, wrapping every 16 steps.
    EXPECT_EQ(ZnNoise(0, 0, 0.5f), g_znNoiseTable[0]);
    EXPECT_FLOAT_EQ(ZnNoise(1, 0, 0.5f), (g_znNoiseTable[0] + g_znNoiseTable[1]) / 2);
    // 3 x 0.5 = 1.5 lies halfway between rows 1 and 2, and a row is 16 entries long: entries 16
    // and 32.
    EXPECT_FLOAT_EQ(ZnNoise(0, 3, 0.5f), (g_znNoiseTable[16] + g_znNoiseTable[32]) / 2);
    // -2 x 0.5 = -1 wraps to column 15.
    EXPECT_EQ(ZnNoise(-2, 0, 0.5f), g_znNoiseTable[15]);
    // 64 x 0.125 = 8 falls exactly on a column, so no blending takes place.
    EXPECT_EQ(ZnNoise(64, 0, 0.125f), g_znNoiseTable[8]);
}

TEST_F(ZnTest, ACellRepopulatedAfterOthersIsBitIdenticalInTheDrawOrder) {
    // Level 4 (no coarser cells), random pattern, scale variance, no height test.
    ZnWriterChunk chunk = ZnOneLayer(Layer(100.0f, 0, 0.8f, 0.3f, 0x1), ZnSquare(-6000, -6000, 6000, 6000));
    chunk.zones[0].seed = 77;
    MapParamsInitDefault(&m_params, 16 * 3072.0f, 16 * 3072.0f);  // wider than the level-4 window
    ASSERT_NE(Load(chunk), nullptr);
    ZnUpdate(m_zones, {0, 0, -1000}, {100, 0, 0});
    std::vector<IZones::Prop> first = Cell(4, 1, 1);
    ASSERT_FALSE(first.empty());

    // The same cell from the documented draws: factor, density, dx, dy, variant, yaw, scale.
    RandGen gen;
    // The seed mixes the cell's coordinates, the level 4 and the zone's seed: (17 << 8 ^ 4) << 12
    // ^ 77 = 0x110404D. Both coordinates are 1 here, so another cell needs the right one shifted
    // higher.
    RandGenSeed(&gen, ((((1u << 4) ^ 1u) << 8 ^ 4u) << 12) ^ 77u);
    // free = 614.4 - 200 = 414.4, so offsets run from 100 to 514.4 and the circle stays inside its
    // slot.
    const float s = 1536.0f, size = 100.0f, free = 0.4f * s - 2 * size;
    std::vector<std::array<float, 4>> expected;  // x, y, forward x, scale
    for (uint32_t k = 0; k < 5; ++k) {
        float factor = RandGenFloat(&gen);
        // A refused slot has used two draws and an accepted one uses seven. Leaving the loop body
        // anywhere else would shift the draws of the slots that follow.
        if (RandGenFloat(&gen) > 0.8f * factor)
            continue;
        // Declarators in one declaration are evaluated left to right, so dx takes its draw before
        // dy.
        float dx = RandGenFloat(&gen) * free + size, dy = RandGenFloat(&gen) * free + size;
        // The value is not needed, but the draw must be made or the yaw would read it.
        RandGenFloat(&gen);  // the only variant
        float yaw = RandGenFloat(&gen) * 6.2831854820251465f;
        // The scale is rounded to a multiple of 0.004: a draw of 0.9 gives 1 + 0.3 x 0.8 = 1.24,
        // which is 310 steps.
        float scale = float(MathRoundToInt((1.0f + 0.3f * (2.0f * RandGenFloat(&gen) - 1.0f)) * 250.0f)) * 0.004f;
        expected.push_back({s + kSlot[k][0] * s + dx, s + kSlot[k][1] * s + dy, std::cos(yaw), scale});
    }
    ASSERT_EQ(first.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Exact comparison: the expected sums above must keep their order of float operations, or
        // the last bit may differ.
        EXPECT_EQ(first[i].position.x, expected[i][0]);
        EXPECT_EQ(first[i].position.y, expected[i][1]);
        EXPECT_EQ(first[i].forward.x, expected[i][2]);
    }

    // Away (the cell is released) and back: the same records, bit for bit but the handle.
    ZnUpdate(m_zones, {-24000, -24000, -1000}, {0, 0, 0});
    // Shows that the cell really was emptied; otherwise the second visit could return the old
    // records and prove nothing.
    EXPECT_TRUE(Cell(4, 1, 1).empty());
    ZnUpdate(m_zones, {0, 0, -1000}, {100, 0, 0});
    std::vector<IZones::Prop> again = Cell(4, 1, 1);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // The handle may change between visits, so it is levelled before the whole record is
        // compared as raw bytes.
        again[i].handle = first[i].handle;
        EXPECT_EQ(std::memcmp(&again[i], &first[i], sizeof(IZones::Prop)), 0) << i;
    }
    TArray<ZnPlacement> placements;
    ZnGetPlacements(m_zones, 4, 0, &placements);
    uint32_t matched = 0;
    // The scale is checked through the placements, paired with the expected records by exact
    // position. The count below catches a record that found no partner.
    for (const ZnPlacement& p : placements)
        for (const auto& e : expected)
            if (p.position.x == e[0] && p.position.y == e[1]) {
                EXPECT_EQ(p.scale, e[3]);
                ++matched;
            }
    EXPECT_EQ(matched, expected.size());
}

TEST_F(ZnTest, PatternFourAtDensityOneFillsEverySlotWhoseCircleFits) {
    // Level 1 (size 15): offsets free + size = 0.4 x 192 - 15 from each slot corner.
    ASSERT_NE(Load(ZnOneLayer(Layer(15.0f, 4, 1.0f), ZnSquare(-1, -1, 900, 400))), nullptr);
    ZnUpdate(m_zones, {0, 0, -1000}, {100, 0, 0});
    // 76.8 - 30 + 15 = 61.8, the far end of the offset range, used for x and y alike.
    const float offset = 0.4f * 192.0f - 2 * 15.0f + 15.0f;
    // In cell (4, 1) slot 3 stands at x = 768 + 61.8 = 829.8 and slot 4 at 868.2, both with room
    // for radius 15 before the zone's edge at 900. Slots 0 to 2 start at 906.6 or beyond, so the
    // mask is 8 + 16 = 24. Cell (5, 1) begins at 960, outside the zone.
    for (auto [x, y, mask] : {std::tuple{1, 0, 31u}, {4, 1, 24u}, {5, 1, 0u}}) {
        uint32_t count, got;
        IZones::Prop* props = ZnLevelGetCell(m_zones, 1, x, y, &count, &got);
        EXPECT_EQ(got, mask) << x << ", " << y;
        std::vector<uint32_t> slots = Slots(got);
        // Stops the test here on a mismatch, since the loop indexes the slot list by record
        // number.
        ASSERT_EQ(count, slots.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(props[i].position.x, float(x) * 192.0f + kSlot[slots[i]][0] * 192.0f + offset);
            EXPECT_EQ(props[i].position.y, float(y) * 192.0f + kSlot[slots[i]][1] * 192.0f + offset);
            EXPECT_EQ(props[i].mipLevel, 1);
        }
    }
}

TEST_F(ZnTest, ALevelFourLayerWiderThanAFifthOfItsCellKeepsItsOffsetsBetweenTheEnds) {
    // Size 400 > 307.2: free = 614.4 - 800 < 0, so offsets run from free + size up to size.
    ASSERT_NE(Load(ZnOneLayer(Layer(400.0f, 0, 1.0f, 0.0f, 0x1), ZnSquare(-6100, -6100, 6100, 6100))), nullptr);
    ZnUpdate(m_zones, {0, 0, -1000}, {100, 0, 0});
    const IZones::Level& level = m_zones->grid.m_levels[4];
    uint32_t seen = 0;
    // The active rectangle is half open: its last two values are one past the last row and column.
    for (int32_t y = level.active[1]; y < level.active[3]; ++y)
        for (int32_t x = level.active[0]; x < level.active[2]; ++x) {
            uint32_t count, mask;
            IZones::Prop* props = ZnLevelGetCell(m_zones, 4, x, y, &count, &mask);
            std::vector<uint32_t> slots = Slots(mask);
            for (uint32_t i = 0; i < count; ++i, ++seen) {
                float dx = props[i].position.x - (float(x) + kSlot[slots[i]][0]) * 1536.0f;
                float dy = props[i].position.y - (float(y) + kSlot[slots[i]][1]) * 1536.0f;
                // A draw of 0 gives 400 and a draw near 1 gives 214.4. The 0.01 margin absorbs the
                // rounding from subtracting the slot corner again.
                EXPECT_TRUE(dx >= 214.39f && dx <= 400.01f && dy >= 214.39f && dy <= 400.01f) << dx << ", " << dy;
            }
        }
    EXPECT_GT(seen, 10u);
}

TEST_F(ZnTest, PatternsTwoAndThreePlaceNothingWhereTheNoiseIsHigh) {
    for (auto [pattern, limit] : {std::pair<uint8_t, float>{2, 0.5f}, {3, 0.4f}}) {
        ZnWriterChunk chunk = ZnOneLayer(Layer(15.0f, pattern, 1.0f, 0.0f, 0x1), ZnSquare(-6100, -6100, 6100, 6100));
        // The noise lookup below must use the same seed, 5.
        chunk.zones[0].seed = 5;
        ASSERT_NE(Load(chunk), nullptr);
        ZnUpdate(m_zones, {0, 0, -1000}, {100, 0, 0});
        const IZones::Level& level = m_zones->grid.m_levels[1];
        uint32_t high = 0, lowFilled = 0;
        for (int32_t y = level.active[1]; y < level.active[3]; ++y)
            for (int32_t x = level.active[0]; x < level.active[2]; ++x) {
                // The cell's coordinates are mixed with the zone's seed before the lookup: x = 3
                // reads 3 ^ 5 = 6, times 0.5, so column 3 of the table.
                float noise = ZnNoise(x ^ 5, y ^ 5, 0.5f);
                size_t count = Cell(1, x, y).size();
                if (noise > limit) {
                    ++high;
                    EXPECT_EQ(count, 0u) << x << ", " << y;
                } else if (count) {
                    // Low noise permits a record but does not promise one, so filled cells are
                    // counted and empty ones are no error.
                    ++lowFilled;
                }
            }
        // Both kinds of cell must occur in number, or the checks in the loop would pass without
        // testing anything.
        EXPECT_GT(high, 100u);
        EXPECT_GT(lowFilled, 100u);
        ZnDestroy(m_zones);
        // The next pass loads a new chunk, so the destroyed object must not stay reachable.
        m_zones = nullptr;
    }
}

TEST_F(ZnTest, HeightsAndScalesFollowTheVariantFlags) {
    // The zone stands 1000 above the ground; bit 0x40 puts the variant at the zone's height.
    ZnWriterLayer raised = Layer(30.0f, 0, 1.0f, 0.5f, 0x40 | 0x800);
    raised.files = {u"Raised.mdl"};
    ZnWriterLayer grown = Layer(50.0f, 0, 1.0f, 0.5f, 0x40);
    grown.files = {u"Grown.mdl"};
    ZnWriterChunk chunk = ZnOneLayer(raised, ZnSquare(-6100, -6100, 6100, 6100), ZnWriterQuantise(-1000.0f));
    chunk.defs[0].layers.push_back(grown);
    ASSERT_NE(Load(chunk), nullptr);
    const float zoneHeight = m_zones->zones.m_zones[0]->height;
    EXPECT_EQ(zoneHeight, -999.0f);  // -999.47 rounded on import
    float ground = 0.0f;
    TrnQueryAltitude(m_terrain, {100, 100, 0}, &ground, nullptr);
    // If the two heights were equal, the z check below could not tell which one was used.
    EXPECT_NE(ground, zoneHeight);
    TArray<ZnPlacement> placements;
    ZnGetPlacements(m_zones, 1, 0, &placements);
    uint32_t shrunk = 0, grownCount = 0;
    for (const ZnPlacement& p : placements) {
        EXPECT_EQ(p.position.z, zoneHeight);
        float steps = p.scale / 0.004f;
        EXPECT_NEAR(steps, std::round(steps), 1e-3f);  // whole multiples of 0.004
        bool shrinkOnly = std::u16string(p.fileName) == u"Raised.mdl";
        // 0.5 / 0.004 = 125 steps, 1.0 is 250 and 1.5 is 375.
        EXPECT_GE(std::lround(steps), 125);
        EXPECT_LE(std::lround(steps), shrinkOnly ? 250 : 375);
        (shrinkOnly ? shrunk : grownCount) += 1;
        EXPECT_EQ(p.radius, 0.0f);  // no collision data
    }
    EXPECT_GT(shrunk, 50u);
    EXPECT_GT(grownCount, 50u);
    // Without the flag the zone's height is above the ground and the candidate is refused.
    Coord3f normal = {};
    // The result 2 means refused. The three calls differ only in their flags: 0x40 and 0x1 each
    // lift the refusal by height.
    EXPECT_EQ(ZnGroundTest(m_zones, {100, 100}, 10.0f, zoneHeight, 0, &normal), 2u);
    EXPECT_NE(ZnGroundTest(m_zones, {100, 100}, 10.0f, zoneHeight, 0x40, &normal), 2u);
    EXPECT_NE(ZnGroundTest(m_zones, {100, 100}, 10.0f, zoneHeight, 0x1, &normal), 2u);
}

TEST_F(ZnTest, TheGroundTestRefusesTheMapsEdge) {
    ASSERT_NE(Load(ZnOneLayer(Layer(15.0f, 4, 1.0f), ZnSquare(0, 0, 100, 100))), nullptr);
    const float* r = m_params.rect;
    Coord3f normal = {};
    // The borders themselves are refused on all four sides, while one unit inside passes.
    const struct {
        Coord2f point;
        uint32_t refused;
    } cases[] = {{{r[0] + 1, 0}, 0}, {{r[0], 0}, 1}, {{r[2] - 1, 0}, 0}, {{r[2], 0}, 1},
                 {{0, r[1] + 1}, 0}, {{0, r[1]}, 1}, {{0, r[3] - 1}, 0}, {{0, r[3]}, 1}};
    // Radius 0 tests the bare point, and flag 0x1 keeps the height from causing a refusal of its
    // own.
    for (const auto& c : cases)
        EXPECT_EQ(ZnGroundTest(m_zones, c.point, 0.0f, 0.0f, 0x1, &normal) == 2, c.refused != 0)
            << c.point.x << ", " << c.point.y;
}

}  // namespace ZnPopulateTest_cpp
