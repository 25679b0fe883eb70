/*
 * Builds environment chunks in memory with the EnvWriter helpers, imports them and checks what
 * comes out: the decoded parameter rows, the tag links, the zones and the values blended at a
 * position. A test edits the fixture's default layout, turns it into an environment through Load
 * and, for blending, calls Update before it reads the blended values or the getters. Interned
 * names and the distance factor live outside the environment object, so TearDown checks the first
 * and restores the second. Damaged layouts go straight to EnvImport, which has to return null and
 * leave no names behind.
 */
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Environment/EnvData.h"

#include "MapWriter/EnvWriter.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace EnvTest_cpp {

namespace {

const float ENV_RECT[4] = {0, 0, 3072, 3072};
const char16_t ENV_NAMES[] = u"sky.tga\0Water.dds\0WATER.DDS\0";  // three names, then the empty one

// std::unique_ptr does not call its deleter on null, so a failed import held in EnvEnvPtr never
// reaches EnvDestroy.
struct EnvEnvDeleter {
    void operator()(CEnvironment* environment) const { EnvDestroy(environment); }
};
using EnvEnvPtr = std::unique_ptr<CEnvironment, EnvEnvDeleter>;

// The chunk bytes are freed on return, so whatever a test reads later has to survive without its
// source buffer. A null result means the import failed, hence the ASSERT_TRUE after each call that
// is expected to work.
EnvEnvPtr Load(const EnvWriterLayout& layout) {
    EnvWriterBytes bytes = EnvWriterBuild(layout);
    return EnvEnvPtr(EnvCreateFromChunk(ENV_RECT, static_cast<uint32_t>(bytes.size()), bytes.data(), ENV_NAMES, nullptr, nullptr));
}

// The same grey in all three channels keeps a packed colour independent of channel order: 150
// reads back as 0x969696 either way.
EnvWriterBytes Fog(uint8_t grey, uint32_t start, uint32_t end) {
    const uint8_t colour[3] = {grey, grey, grey};
    return EnvWriterFog(colour, start, end, -100, -200);
}

class EnvTest : public ::testing::Test {
protected:
    // The defaults give the tables a row 0, so the first row a test pushes is row 1. Row 0 in a
    // zone means that it does not override that group.
    void SetUp() override { EnvWriterAddDefaults(&m_layout); }
    void TearDown() override {
        // The factor is set without an environment and so outlives the test; a value left behind
        // would change the visible distance in the next one.
        EnvSetFactor(1.0f);
        // The environments are locals of the test bodies and are already destroyed here. The count
        // has to be read before EnvStrReset, or it would no longer show what they left.
        EXPECT_EQ(EnvStrCount(), 0u);  // every environment released its names
        EnvStrReset();
    }
    void Update(CEnvironment* environment, float x, float y) {
        EnvUpdate(environment, nullptr, 0.1f, {x, y, 0}, {0, 1, 0});
    }
    EnvWriterLayout m_layout;
};

TEST_F(EnvTest, AWriterMadeChunkImportsItsTablesRowsAndTags) {
    m_layout.version = 16;
    // Index 0 is sky.tga and 0xFFFF names no string. With the two water spellings sharing an
    // entry, that gives the count of 2 checked below.
    const uint16_t strings[4] = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    m_layout.tables[5].push_back(EnvWriterSky(64, strings, 128, 0, 65535, 255, false, 0));
    m_layout.tables[7].push_back(EnvWriterWind(64, 65, 128, 255));
    const float values[10] = {5, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    // Mode 3 is the highest accepted, as 4 fails the import in the next test. The flags go in as
    // 0xFF and come back as 7, so just the low three bits are kept. Textures 1 and 2 are the two
    // spellings of the water name.
    m_layout.tables[6].push_back(EnvWriterWater(3, 0xFF, values, a, b, 1, 2));
    // Points the base at the rows just pushed; without these three lines it would read the default
    // rows at index 0.
    m_layout.baseRow[5] = 1;
    m_layout.baseRow[7] = 1;
    m_layout.baseRow[6] = 1;
    // Angles are stored in 256ths of a turn: 64 / 256 is a quarter, or pi / 2.
    m_layout.baseAngle = 64;
    EnvWriterZone zero;  // a row of zeros: overrides nothing
    zero.x = 500, zero.y = 600, zero.inner = 10, zero.outer = 20;
    m_layout.zones.push_back(zero);
    // The fields are the tag value, the zone index and the flags, and index 0xFFFF stands for the
    // base. Looking up 9 finds the last record, zone 0, while the base keeps its link to the
    // earlier one, whose index reads back as -1.
    m_layout.tags = {{7, 0, 1}, {9, 0xFFFF, 0}, {9, 0, 0}};  // a repeated value names the later record
    EnvEnvPtr env = Load(m_layout);
    ASSERT_TRUE(env);
    const EnvParams& base = env->base.params;
    EXPECT_EQ(base.flags, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(base.lightAngle, 3.14159265f / 2);
    // Byte codes here are 256ths: 64 gives 0.25, 128 gives 0.5, and 255 gives 0.99609375, just
    // short of 1.
    EXPECT_EQ(base.sky.domeScale, 0.25f);
    EXPECT_EQ(base.sky.hazeDistance, 0.5f);
    EXPECT_EQ(base.sky.hazeOffset, 0.0f);
    EXPECT_EQ(base.sky.scroll1, -1.0f);
    EXPECT_EQ(base.sky.sunSize, 0.99609375f);
    EXPECT_EQ(std::u16string(base.sky.ramp), u"sky.tga");
    EXPECT_NEAR(base.wind.elevation, -4.688f, 0.001f);
    EXPECT_FLOAT_EQ(base.wind.direction, 3.14159265f / 2);
    EXPECT_EQ(base.water.mode, 3u);
    EXPECT_EQ(base.water.flags, 7u);
    EXPECT_EQ(base.water.values[9], 9.0f);
    EXPECT_EQ(base.water.colourB[3], 8);
    // Interned case-insensitively: both water names are one entry.
    EXPECT_EQ(base.water.textureA, base.water.textureB);
    EXPECT_EQ(EnvStrCount(), 2u);
    ASSERT_EQ(env->envArray.size(), 1u);
    const EnvRecord& zone = *env->envArray[0];
    EXPECT_EQ(zone.params.flags, 0u);
    EXPECT_EQ(zone.params.centre[0], 500.0f);
    // Radii are kept squared: the outer radius 20 becomes 400.
    EXPECT_EQ(zone.params.outerRadius2, 400.0f);
    EXPECT_TRUE(zone.entry.link.m_tags.Head());  // in the partition
    ASSERT_TRUE(zone.tagLink);
    EXPECT_EQ(zone.tagLink->tag, 9u);  // the later of two tags naming it
    EXPECT_EQ(env->tags.at(7)->flags, 1u);
    EXPECT_EQ(env->tags.at(9)->index, 0);
    ASSERT_TRUE(env->base.tagLink);
    EXPECT_EQ(env->base.tagLink->index, -1);
    // The fog group (index 0 in both) is the table's entry 0.
    EXPECT_EQ(zone.params.fog.start, 1000.0f);

    // The wide sky form reads the haze offset.
    EnvWriterLayout wide;
    // This is version 16 with bit 16 also set, which selects the wide form. The last byte of the
    // sky row then counts as the haze offset: 64 / 256 = 0.25.
    wide.version = 0x10010;
    EnvWriterAddDefaults(&wide);
    wide.tables[5][0].back() = 64;
    EnvEnvPtr wideEnv = Load(wide);
    ASSERT_TRUE(wideEnv);
    EXPECT_EQ(wideEnv->base.params.sky.hazeOffset, 0.25f);
}

TEST_F(EnvTest, MalformedChunksFailTheImportAndReleaseTheirNames) {
    // Adds a cloud row, a zone, a tag and a polygon, so that the cuts below also fall inside those
    // optional sections.
    EnvWriterLayout full = m_layout;
    full.tables[0][0] = EnvWriterCloud(1, 1, 1, 1, 1, 1);
    full.zones.push_back({});
    full.tags = {{1, 0, 0}};
    full.polygons = {{0, {0, 0, 100, 0, 0, 100}}};
    full.writePolygons = true;
    EnvWriterBytes good = EnvWriterBuild(full);
    // Tries each proper prefix, from empty to one byte short; none may pass as a shorter valid
    // chunk. A name leaked here would show in the first count of the loop below.
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_EQ(EnvImport(static_cast<uint32_t>(length), good.data(), ENV_NAMES), nullptr) << length;
    // Each case changes one thing in a copy of the default layout, so a null result can be put
    // down to that change. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    struct Case {
        const char* what;
        void (*change)(EnvWriterLayout*);
    } cases[] = {
        {"water mode 4", [](EnvWriterLayout* l) { l->tables[6][0][0] = 4; }},
        {"empty table", [](EnvWriterLayout* l) { l->tables[3].clear(); }},
        {"row index past its table", [](EnvWriterLayout* l) { l->baseRow[2] = 1; }},
        {"string index past the list", [](EnvWriterLayout* l) { l->tables[4][0] = EnvWriterName(3); }},
        {"tag naming no zone", [](EnvWriterLayout* l) { l->tags = {{1, 1, 0}}; }},
        {"polygon naming no zone", [](EnvWriterLayout* l) {
             l->polygons = {{1, {0, 0}}};
             l->writePolygons = true;
         }},
        {"version 17", [](EnvWriterLayout* l) { l->version = 17; }},
    };
    for (const auto& c : cases) {
        EnvWriterLayout layout = m_layout;
        // Exactly one zone, index 0, so the tag and polygon cases that name zone 1 are one past
        // the end.
        layout.zones.push_back({});
        c.change(&layout);
        EnvWriterBytes bytes = EnvWriterBuild(layout);
        EXPECT_EQ(EnvImport(static_cast<uint32_t>(bytes.size()), bytes.data(), ENV_NAMES), nullptr) << c.what;
        EXPECT_EQ(EnvStrCount(), 0u) << c.what;
    }
    // The uncut layout has to load, which shows that the prefixes failed for their length and not
    // for their content.
    EnvEnvPtr env = Load(full);
    EXPECT_TRUE(env);
}

// The points of both entries are joined in one list of 8 floats, or 4 corners. The square from 100
// to 300 has its centre at (200, 200), and a corner lies 100 away on each axis, so the squared
// radius is 100 * 100 + 100 * 100 = 20000. The zone's own centre and outer radius are dropped, but
// its inner radius 5 stays, squared to 25.
TEST_F(EnvTest, PolygonPointsReplaceTheCircleByTheirBoundingCircle) {
    EnvWriterZone zone;
    zone.x = 2000, zone.y = 2000, zone.inner = 5, zone.outer = 50;
    m_layout.zones.push_back(zone);
    m_layout.polygons = {{0, {100, 100, 300, 100}}, {0, {300, 300, 100, 300}}};  // two entries, one square
    m_layout.writePolygons = true;
    EnvEnvPtr env = Load(m_layout);
    ASSERT_TRUE(env);
    const EnvRecord& z = *env->envArray[0];
    EXPECT_EQ(z.polygon.size(), 8u);
    EXPECT_EQ(z.params.centre[0], 200.0f);
    EXPECT_EQ(z.params.centre[1], 200.0f);
    EXPECT_EQ(z.params.outerRadius2, 20000.0f);
    EXPECT_EQ(z.params.innerRadius2, 25.0f);  // the fade width
}

TEST_F(EnvTest, ZonesBlendByDepthOverTheBase) {
    m_layout.tables[2].push_back(Fog(100, 1000, 3000));
    m_layout.tables[2].push_back(Fog(200, 3000, 5000));
    // A copy of row 0: a zone that names row 1 counts as overriding the sky even though the values
    // are equal, which is what fills skySelect below.
    m_layout.tables[5].push_back(m_layout.tables[5][0]);
    m_layout.tables[1].push_back(EnvWriterPost(255, 0, 0, (const uint8_t[]){0, 0, 0}));
    // Weights fall with the squared distance. Zones a and b lie 50 from (1000, 1000), so 1 - 2500
    // / 10000 = 0.75; thin is sampled at squared distance 7500, so 1 - 7500 / 10000 = 0.25.
    EnvWriterZone a, b, thin, hidden;
    a.row[2] = 1, a.row[5] = 1, a.x = 1050, a.y = 1000, a.outer = 100;  // weight 0.75 at (1000, 1000)
    b.row[2] = 2, b.row[5] = 1, b.x = 950, b.y = 1000, b.outer = 100;
    thin.row[1] = 1, thin.x = 2000, thin.y = 2000, thin.outer = 100;   // 0.25 at (2000, 2086.6)
    hidden.row[2] = 2, hidden.x = 500, hidden.y = 500, hidden.outer = 100;
    m_layout.zones = {a, b, thin, hidden};
    m_layout.tags = {{5, 3, 1}};
    EnvEnvPtr env = Load(m_layout);
    ASSERT_TRUE(env);
    const EnvParams& base = env->base.params;

    // Outside every zone: exactly the base.
    Update(env.get(), 2800, 2800);
    EXPECT_EQ(env->blended.fog.start, base.fog.start);
    EXPECT_EQ(env->blended.fog.colour[0], base.fog.colour[0]);
    EXPECT_EQ(env->blended.post.bloom, base.post.bloom);
    ASSERT_EQ(env->skySelect.size(), 1u);
    EXPECT_EQ(env->skySelect[0].index, -1);
    EXPECT_EQ(env->skySelect[0].weight, 1.0f);

    // Two zones at 0.75: their average; the sky weights 0.5 each.
    Update(env.get(), 1000, 1000);
    // The weights add up to 1.5, so they are scaled to 0.5 each and the base gets no share: (100 +
    // 200) / 2 = 150, and the fog start is (1000 + 3000) / 2 = 2000.
    EXPECT_EQ(env->blended.fog.colour[0], 150);
    EXPECT_FLOAT_EQ(env->blended.fog.start, 2000.0f);
    EXPECT_FLOAT_EQ(env->blended.fog.end, 4000.0f);
    ASSERT_EQ(env->skySelect.size(), 2u);
    EXPECT_FLOAT_EQ(env->skySelect[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(env->skySelect[1].weight, 0.5f);
    ASSERT_EQ(env->cloudSelect.size(), 1u);  // neither overrides the cloud plane: one base entry
    EXPECT_EQ(env->cloudSelect[0].index, -1);
    EXPECT_EQ(EnvGetFogColor(env.get()), 0x969696u);
    // Groups neither overrides keep the base's values, the last water colour byte included.
    EXPECT_EQ(env->blended.water.colourB[3], base.water.colourB[3]);
    EXPECT_EQ(env->blended.wind.speed, base.wind.speed);

    // A 0.25 zone without fog leaves the fog exactly the base's and blends its bloom a quarter.
    Update(env.get(), 2000, 2000 + std::sqrt(7500.0f));
    // Compared exactly, not nearly: a group that no zone here overrides must not pick up rounding
    // from the blend.
    EXPECT_EQ(env->blended.fog.start, base.fog.start);
    EXPECT_EQ(env->blended.fog.end, base.fog.end);
    EXPECT_NEAR(env->blended.post.bloom, 0.25f * 255.0f / 256.0f, 1e-4f);

    // Tagged with flag bit 0: no blending by position.
    Update(env.get(), 500, 500);
    // The point is the centre of the hidden zone, whose fog would otherwise start at 3000.
    EXPECT_EQ(env->blended.fog.start, base.fog.start);
}

TEST_F(EnvTest, FadesCopyTaggedSettingsAndUnknownTargetsAreLogged) {
    m_layout.tables[2].push_back(Fog(77, 4000, 8000));
    EnvWriterZone source, target;
    source.row[2] = 1, source.x = 500, source.y = 500, source.outer = 10;
    target.x = 2000, target.y = 2000, target.inner = 50, target.outer = 100;
    m_layout.zones = {source, target};
    // Tag 1 is the zone with the new fog, tag 2 the plain zone and tag 3 the base.
    m_layout.tags = {{1, 0, 1}, {2, 1, 0}, {3, 0xFFFF, 0}};
    EnvEnvPtr env = Load(m_layout);
    ASSERT_TRUE(env);
    // An unknown target tag, or one naming the base: logged, nothing changes.
    CLogCapture log;
    // The first tag names the environment that changes, the second the zone whose settings it
    // takes. So the variable named target, tag 2, is the one that changes below.
    EnvFade(env.get(), 2, 99);
    EnvFade(env.get(), 2, 3);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"EnvFade() could not find tagged environment 99",
                                                                  "EnvFade() tagged environment 3 is not a zone"}));
    EXPECT_EQ(env->envArray[1]->params.fog.start, 1000.0f);
    // Into zone 1: its settings change, its place stays.
    EnvFade(env.get(), 2, 1);
    const EnvParams& t = env->envArray[1]->params;
    EXPECT_EQ(t.fog.start, 4000.0f);
    EXPECT_EQ(t.centre[0], 2000.0f);
    // Still 50 squared: the fade leaves the radii, the centre and the override flags of the
    // changed zone as they were.
    EXPECT_EQ(t.innerRadius2, 2500.0f);
    EXPECT_EQ(t.flags, 0u);
    // An unknown source tag fades the base; the flag-0 source zone still serves.
    EnvFade(env.get(), 42, 1);
    EXPECT_EQ(env->base.params.fog.colour[0], 77);
    EXPECT_EQ(env->base.params.flags, 0xFFFFFFFFu);
    // The blended values come from an update, so one has to run before the getter can show the new
    // base fog, 77 or 0x4D in each channel.
    Update(env.get(), 2800, 2800);
    EXPECT_EQ(EnvGetFogColor(env.get()), 0x4D4D4Du);
    EnvFade(env.get(), 1, 1);  // the same tag: nothing
    EXPECT_EQ(env->envArray[0]->params.fog.start, 4000.0f);
}

TEST_F(EnvTest, WeightsFactorAndLightZoneSelector) {
    EnvWriterZone ring;
    // Equal radii leave no band to fade over, so the zone has a hard edge: full weight at distance
    // 100, none at 100.5, where the base fog start of 1000 returns.
    ring.row[2] = 1, ring.x = 1000, ring.y = 1000, ring.inner = 100, ring.outer = 100;  // equal radii
    m_layout.tables[2].push_back(Fog(50, 100, 200));
    m_layout.zones = {ring};
    EnvEnvPtr env = Load(m_layout);
    ASSERT_TRUE(env);
    Update(env.get(), 1100, 1000);  // on the edge: weight 1
    EXPECT_EQ(env->blended.fog.start, 100.0f);
    Update(env.get(), 1100.5f, 1000);
    EXPECT_EQ(env->blended.fog.start, 1000.0f);

    EnvSetFactor(0.05f);
    // 0.05 is below the lowest factor and is raised to 0.1.
    EXPECT_EQ(EnvGetFactor(), 0.1f);
    EnvSetFactor(1.55f);
    Update(env.get(), 2800, 2800);
    // The distance is not simply multiplied by the factor: at 1.55 the base value 2000 grows by
    // 2.05, to 4100.
    EXPECT_FLOAT_EQ(EnvGetVisibleDistance(env.get()), 2000.0f * 2.05f);
    EXPECT_FATAL(EnvSelectLightZone(env.get(), 3), "No valid case for switch variable 'zone'");
}

TEST_F(EnvTest, TheBuiltInDefaultServesMapsWithoutAChunk) {
    EnvEnvPtr env(EnvCreate(ENV_RECT));
    Update(env.get(), 100, 100);
    EXPECT_EQ(EnvGetFogColor(env.get()), 0x808060u);
    EXPECT_EQ(EnvGetWaterMode(env.get()), 1u);
    EXPECT_EQ(EnvGetWaterFlags(env.get()), 7u);
    // The factor feeds this distance, which is why the reset to 1.0 in TearDown matters here.
    EXPECT_FLOAT_EQ(EnvGetVisibleDistance(env.get()), 15000.0f);
}

}  // namespace

}  // namespace EnvTest_cpp
