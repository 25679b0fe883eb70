/*
 * Checks the map's water: which technique it settles on, how its colours and disc follow the
 * parameters, when it rebuilds its target, and what it imports. Most tests fill a MapWaterParams,
 * run an update on a device whose commands are recorded, then read the result from the water's
 * getters, its geometry, shader constants or the recorded commands. The wave clock outlives a
 * single water, so it is reset before each of these tests. A refused technique is remembered by
 * the water, so cases that choose one start with a fresh water. The last fixture repeats the
 * choice on a real OpenGL ES device.
 */
#include "Engine/Map/MapWater.h"

#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Gr/Gles3/GlTestDevice.h"
#include "MapGrFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace MapWaterTest_cpp {

namespace {

constexpr int32_t ALL_CAPS = MAP_GR_ALL_CAPS;

// Baseline for the tests: every strength and the wave amplitude are 0, so a capable device picks
// technique 1 and the surface lies still at z -100. The two alphas, 0x80 and 0x60, make the water
// visible and make it ask for a reflection.
MapWaterParams Params() {
    MapWaterParams p{};
    p.level = 100.0f;
    p.radius = 28072.0f;
    p.noiseScale = 1.0f;
    p.patternScale = 1.0f;
    p.specularSize = 0.5f;
    p.directionX = 1.0f;
    p.colour = 0x80102030u;
    p.patternColour = 0x60808080u;
    return p;
}

class MapWaterTest : public MapGrFixture {
protected:
    void SetUp() override {
        // The clock runs on from one water to the next; without this the wave test would not start
        // at time 0.
        MapWaterResetClock();
        MapGrFixture::SetUp();
    }
    void TearDown() override {
        // The water goes while the fixture's device still exists. Clearing the pointer lets a test
        // call TearDown and SetUp itself, and the next Update then makes a new water.
        MapWaterFree(m_water);
        m_water = nullptr;
        MapGrFixture::TearDown();
    }
    int32_t Update(const MapWaterParams& p, float dt = 0.1f) {
        if (!m_water)
            m_water = MapWaterCreate();
        // Starts at neither 0 nor 1, so an update that never writes its wish fails the comparison.
        int32_t want = -1;
        const uint8_t light[3] = {10, 20, 30};
        MapWaterUpdate(m_water, dt, {0, 0, -500}, {0, 0.6f, 0.8f}, light, p, &want);
        return want;
    }
    // Counts since the recording was last cleared, so tests compare two readings and not absolute
    // numbers.
    size_t Validations() const { return m_fake.Records(DDI_CMD_PREPARE_MATERIAL).size(); }
    // Measures the disc from its last vertex, which lies on the rim. A vertex is six floats,
    // position then normal, so with 385 vertices the last one begins at float 6 x 384 = 2304.
    float DiscRadius() const {
        auto* geoset = static_cast<const CGrGeoset*>(
            IGrModelGetSubmodelGeometry(IGrModelFromHandle(MapWaterGetModel(m_water)), 0));
        uint32_t count, fvf;
        const void* vertices;
        IGrGeosetGetVertices(geoset->m_id, &count, &vertices, &fvf);
        EXPECT_EQ(count, 385u);
        const float* last = static_cast<const float*>(vertices) + 6 * (count - 1);
        return std::hypot(last[0], last[1]);
    }

    CMapWater* m_water = nullptr;
};

// Strengths set the highest technique asked for, caps limit it, and each refused validation lowers
// it by one: with two refusals 4 and 3 fail and 2 is kept; with four, 4 to 1 all fail and 0
// remains.
TEST_F(MapWaterTest, TheTechniqueIsTheBestTheParametersAskAndTheDeviceAllows) {
    struct Case {
        const char* name;
        int32_t caps;
        float perturb, fresnel, specular;
        uint32_t failures;  // validations refused, in order
        uint32_t technique;
    };
    const Case cases[] = {
        {"strengths 0, capable", ALL_CAPS, 0, 0, 0, 0, 1},
        {"strengths 0, no passes", 0, 0, 0, 0, 0, 0},
        {"perturbation", ALL_CAPS, 1, 0, 0, 0, 2},
        {"fresnel", ALL_CAPS, 1, 0.5f, 0, 0, 3},
        {"fresnel and specular", ALL_CAPS, 0, 0.5f, 2, 0, 4},
        {"specular without program caps", 0x100000, 0, 0.5f, 2, 0, 2},
        {"two refusals step down", ALL_CAPS, 0, 0.5f, 2, 2, 2},
        {"every refusal ends at 0", ALL_CAPS, 0, 0.5f, 2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own device and water, since refusals stay with the water. The first
        // pass tears down what the test framework has just set up.
        TearDown();
        SetUp();
        SetMetric(GR_METRIC_CAPS, c.caps);
        // Queued before the update, because validation happens inside it; status 1 stands for a
        // refusal.
        for (uint32_t i = 0; i < c.failures; ++i)
            m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, 1);
        MapWaterParams p = Params();
        p.perturbStrength = c.perturb, p.fresnel = c.fresnel, p.specularIntensity = c.specular;
        Update(p);
        EXPECT_EQ(MapWaterGetTechnique(m_water), c.technique);
        ASSERT_TRUE(MapWaterGetModel(m_water));
        // A refused technique is never tried again: later frames validate nothing.
        size_t validations = Validations();
        Update(p);
        EXPECT_EQ(Validations(), validations);
        EXPECT_EQ(MapWaterGetTechnique(m_water), c.technique);
    }
}

// The water is drawn unless both alphas are 0. The reflection is wanted only when the colour has
// some alpha and the pattern is not opaque. One water serves all cases, so a result must not stick
// from the case before.
TEST_F(MapWaterTest, ColourAlphasDecideVisibilityAndTheReflectionPass) {
    struct Case {
        uint32_t colour, pattern;
        bool visible;
        int32_t want;
    };
    const Case cases[] = {
        {0x00102030u, 0x00808080u, false, 0},
        {0x80102030u, 0xFF808080u, true, 0},
        {0x00102030u, 0x60808080u, true, 0},
        {0x80102030u, 0x60808080u, true, 1},
    };
    for (const Case& c : cases) {
        MapWaterParams p = Params();
        p.colour = c.colour, p.patternColour = c.pattern;
        EXPECT_EQ(Update(p), c.want) << std::hex << c.colour << " " << c.pattern;
        MapModelList list;
        MapWaterAddModel(m_water, &list);
        EXPECT_EQ(list.Count(), c.visible ? 1u : 0u);
    }
}

TEST_F(MapWaterTest, ColourAlphaIsKeptWithinOneAnd254) {
    // Alpha byte given, then the byte expected in the constant: 0 becomes 1, 255 becomes 254, and
    // 0x80 passes unchanged.
    const uint32_t alphas[][2] = {{0, 1}, {255, 254}, {0x80, 0x80}};
    for (const auto& a : alphas) {
        MapWaterParams p = Params();
        p.fresnel = 0.5f;
        p.colour = a[0] << 24 | 0x102030u;
        // The pattern keeps the water visible even in the case where the colour's alpha is 0.
        p.patternColour = 0x60808080u;
        Update(p);
        ASSERT_EQ(MapWaterGetTechnique(m_water), 3u);
        const float* absorption = Constant("waterAbsorption");
        ASSERT_TRUE(absorption);
        EXPECT_FLOAT_EQ(absorption[3], a[1] / 255.0f);
        EXPECT_FLOAT_EQ(absorption[0], 0x10 / 255.0f);
        EXPECT_FLOAT_EQ(Constant("waterFresnel")[2], 0.5f);
    }
}

TEST_F(MapWaterTest, ARadiusChangeRebuildsTheDisc) {
    MapWaterParams p = Params();
    p.radius = 1000.0f;
    Update(p);
    EXPECT_NEAR(DiscRadius(), 1000.0f, 0.01f);
    // An equal handle shows that the same radius rebuilds nothing. After a change the radius is
    // measured instead, since a new model could reuse the old address.
    HandleRec* first = MapWaterGetModel(m_water);
    Update(p);
    EXPECT_EQ(MapWaterGetModel(m_water), first);
    p.radius = 2500.0f;
    Update(p);
    EXPECT_NEAR(DiscRadius(), 2500.0f, 0.01f);
}

// Seen from above, as the camera sees the water, every triangle of the disc is a front face
// and its normals point up with it.
TEST_F(MapWaterTest, TheDiscFacesUpAsItsNormalsDo) {
    Update(Params());
    auto* geoset = static_cast<const CGrGeoset*>(
        IGrModelGetSubmodelGeometry(IGrModelFromHandle(MapWaterGetModel(m_water)), 0));
    uint32_t vertexCount, fvf, indexCount, active;
    const void* vertices;
    const uint16_t* indices;
    IGrGeosetGetVertices(geoset->m_id, &vertexCount, &vertices, &fvf);
    IGrGeosetGetIndices(geoset->m_id, &indexCount, &indices, &active);
    const MapFacing facing = MapTrianglesFacing(vertices, 6 * sizeof(float), indices, indexCount);
    EXPECT_EQ(facing.down, 0u);
    // Together the counts must cover each triangle, and the next line keeps a disc of nothing but
    // flat ones from passing.
    EXPECT_EQ(facing.up + facing.flat, indexCount / 3);
    EXPECT_GT(facing.up, facing.flat);
    const float* v = static_cast<const float*>(vertices);
    // Up is negative z here, so the sixth float of each vertex, the normal's z, has to be below 0.
    for (uint32_t i = 0; i < vertexCount; ++i)
        EXPECT_LT(v[6 * i + 5], 0.0f) << i;
}

TEST_F(MapWaterTest, ADeviceResetOrANewViewSizeMakesANewTarget) {
    // Preload commands stand in for target creation. How many one rebuild takes is measured after
    // the device refresh, and the width change must then add exactly that number again.
    auto targets = [&] { return m_fake.Records(DDI_CMD_PRELOAD).size(); };
    Update(Params());
    size_t first = targets();
    Update(Params());
    EXPECT_EQ(targets(), first);
    GrDeviceRefresh(m_device);
    Update(Params());
    size_t rebuilt = targets() - first;
    EXPECT_GT(rebuilt, 0u);
    SetMetric(GR_METRIC_WIDTH, 800);
    Update(Params());
    EXPECT_EQ(targets(), first + 2 * rebuilt);
    Update(Params());
    EXPECT_EQ(targets(), first + 2 * rebuilt);
    // The rebuilds must not cost the water its technique.
    EXPECT_EQ(MapWaterGetTechnique(m_water), 1u);
    MapModelList list;
    MapWaterAddModel(m_water, &list);
    EXPECT_EQ(list.Count(), 1u);
}

TEST_F(MapWaterTest, WavesMoveTheSurfaceAroundTheLevel) {
    MapWaterParams p = Params();
    p.amplitude = 10.0f;
    // With no time passed all three sines are 0, so the height is exactly the level despite the
    // amplitude.
    Update(p, 0.0f);
    EXPECT_EQ(MapWaterGetHeight(m_water), -100.0f);
    Update(p, 0.5f);
    // The weights add up to 1.5, so the surface stays within 3 amplitudes of the level. At 0.5
    // seconds s is about 0.56, giving 11.2 - 100 = -88.8, which is below the level because z grows
    // downwards.
    float s = 0.25f * std::sin(0.5f * 2.3271058f) + 0.5f * std::sin(0.5f * 0.9336085f) +
              0.75f * std::sin(0.5f * 0.2861196f);
    EXPECT_FLOAT_EQ(MapWaterGetHeight(m_water), 2.0f * s * 10.0f - 100.0f);
}

TEST_F(MapWaterTest, TheReflectionPassClipsJustBelowTheSurface) {
    Update(Params(), 0.0f);
    // Drops the update's commands, so the first clip plane found belongs to the reflection pass.
    m_fake.Clear();
    MapModelList list;
    MapWaterRenderReflection(m_water, &list);
    std::vector<FakeGrRecord> planes = m_fake.Records(DDI_CMD_SET_CLIP_PLANES);
    ASSERT_FALSE(planes.empty());
    std::vector<uint32_t> words = planes[0].Tail<DdiCmdSetClipPlanes>(4);
    float plane[4];
    // The recorded words hold the bits of floats; copying them avoids reading one type through a
    // pointer to another.
    std::memcpy(plane, words.data(), sizeof plane);
    EXPECT_EQ(plane[2], -1.0f);
    // The plane's value -z - 99 is 0 at z -99, one unit under the surface at -100.
    EXPECT_EQ(plane[3], -100.0f + 1.0f);
    // A pass that switched to its target and never back would record one change.
    EXPECT_EQ(m_fake.Records(DDI_CMD_SET_RENDER_TARGET).size(), 2u);
}

TEST_F(MapWaterTest, TheEnvironmentDrivesTheWaterAndReadsBackTheReflectionWish) {
    const float rect[4] = {0, 0, 3072, 3072};
    CEnvironment* environment = EnvCreate(rect);
    // The environment only borrows the water: the fixture still frees it in TearDown, after the
    // environment is gone.
    m_water = MapWaterCreate();
    EnvUpdate(environment, m_water, 0.1f, {10, 10, 0}, {0, 1, 0});
    // The built-in environment asks for the fresnel ramp without a highlight.
    EXPECT_EQ(MapWaterGetTechnique(m_water), 3u);
    EXPECT_EQ(EnvGetWaterFeedback(environment), 1u);
    EXPECT_FLOAT_EQ(Constant("waterAbsorption")[3], 0xC0 / 255.0f);
    // Changes the environment's own parameters, which the next update passes on to the water.
    environment->base.params.water.colourB[3] = 255;  // an opaque pattern hides the reflection
    EnvUpdate(environment, m_water, 0.1f, {10, 10, 0}, {0, 1, 0});
    EXPECT_EQ(EnvGetWaterFeedback(environment), 0u);
    EnvDestroy(environment);
}

// Both sides come out as powers of two, or 0 for a view one pixel wide. Narrow and flat views show
// that each side also limits the other: 300x1200 gives 128x128, not 128x256. Quality 1 doubles
// both sides for 1920x1080.
TEST(MapWaterTarget, ReflectionTargetFollowsTheViewAndQuality) {
    struct Case {
        int32_t width, height;
        uint32_t quality, x, y;
    };
    const Case cases[] = {
        {1920, 1080, 0, 512, 256}, {1024, 768, 0, 512, 256}, {1920, 1080, 1, 1024, 512},
        {300, 1200, 0, 128, 128},  {4000, 100, 0, 256, 32},  {1, 600, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t size[2];
        MapWaterReflectionSize(c.quality, c.width, c.height, size);
        EXPECT_EQ(size[0], c.x) << c.width << "x" << c.height << " q" << c.quality;
        EXPECT_EQ(size[1], c.y) << c.width << "x" << c.height << " q" << c.quality;
    }
}

TEST(MapWaterTarget, FresnelRampRunsFrom255To1) {
    EXPECT_EQ(MapWaterFresnelTexel(0, 256), 255);
    // 1.5^8 is about 25.6 and 255 / 25.6 about 9.95, so the texel is cut down to 9, not rounded to
    // 10.
    EXPECT_EQ(MapWaterFresnelTexel(128, 256), 9);  // 255 / 1.5^8
    EXPECT_EQ(MapWaterFresnelTexel(255, 256), 1);
    EXPECT_EQ(MapWaterFresnelTexel(1, 2), 9);  // a smaller level keeps the shape
}

// No bytes at all give quality 1, but a chunk that is cut short or begins with another number than
// 1 gives 0. Otherwise the fifth byte decides, and any value but 0, such as 7, counts as 1. No
// technique is chosen before the first update.
TEST(MapWaterImport, ChunkBytesSetTheReflectionQuality) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t quality;
    };
    const Case cases[] = {
        {{}, 1},
        {{1, 0, 0, 0, 0}, 0},
        {{1, 0, 0, 0, 7}, 1},
        {{2, 0, 0, 0, 1}, 0},
        {{1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        CMapWater* water = MapWaterImport(uint32_t(c.bytes.size()), c.bytes.data(), nullptr);
        EXPECT_EQ(MapWaterGetQuality(water), c.quality) << c.bytes.size();
        EXPECT_EQ(MapWaterGetTechnique(water), uint32_t(MAP_WATER_TECH_NONE));
        MapWaterFree(water);
    }
}

// On Mesa's OpenGL ES device, with multiple passes and both shader levels (its techniques 3
// and 4 take the material-file form, as it offers no pixel programs), each technique the
// parameters ask for validates: none steps down (the perturbation technique without programs
// reads the current colour on its first stage, the vertex colour there).
class MapWaterGlTest : public GlTestDevice {
protected:
    // As in the other fixture, the water is freed before the device it was built on.
    void TearDown() override {
        MapWaterFree(m_water);
        m_water = nullptr;
        GlTestDevice::TearDown();
    }
    CMapWater* m_water = nullptr;
};

TEST_F(MapWaterGlTest, EveryTechniqueTheDeviceReachesValidates) {
    MakeDevice();
    const int32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
    constexpr int32_t kPassesAndShaders = 0x100000 | 0x8000 | 0x2000000;
    // Stops here if the device lacks these caps, since the water would then choose lower
    // techniques for a reason other than a failed validation.
    ASSERT_EQ(caps & kPassesAndShaders, kPassesAndShaders) << std::hex << caps;
    struct Case {
        float perturb, fresnel, specular;
        uint32_t technique;
    };
    const Case cases[] = {{0, 0, 0, 1}, {1, 0, 0, 2}, {1, 0.5f, 0, 3}, {0, 0.5f, 2, 4}};
    for (const Case& c : cases) {
        // A fresh water for each case, so that a step down in one cannot carry over. On the first
        // pass the pointer is still null.
        MapWaterFree(m_water);
        m_water = MapWaterCreate();
        MapWaterParams p = Params();
        p.perturbStrength = c.perturb, p.fresnel = c.fresnel, p.specularIntensity = c.specular;
        int32_t want = -1;
        const uint8_t light[3] = {10, 20, 30};
        MapWaterUpdate(m_water, 0.1f, {0, 0, -500}, {0, 0.6f, 0.8f}, light, p, &want);
        EXPECT_EQ(MapWaterGetTechnique(m_water), c.technique);
    }
}

}  // namespace

}  // namespace MapWaterTest_cpp
