// Particle clouds: spawning and catch-up, death at spawn, planes, ramps, output layouts,
// stopping, the bound, the 16-bit index limit and model-shaped emitters. Draws come from
// the runtime generator, seeded by each test.
#include "Engine/Gr/GrCloud.h"

#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GrCloudTest_cpp {

namespace {

const float kNone[2] = {0, 0};
const float kUnitMass[2] = {1, 1};
const Coord3f kZero = {0, 0, 0};

CIGrDynObject* GrCloudDyn(HGrCloud cloud) {
    return static_cast<CIGrDynObject*>(IGrIdObjectFromHandle(cloud, FourCC("grgm"), DDI_TYPE_DYNASET));
}

struct Output {
    std::vector<GrEffectVertex> vertices;
    std::vector<uint16_t> indices;
};

// Pulls the vertices as a back end would: identity object transform and view.
Output Pull(HGrCloud cloud, uint32_t drawFlags = 0) {
    CIGrDynObject* dyn = GrCloudDyn(cloud);
    Output out;
    out.vertices.resize(dyn->GetVertexCount());
    out.indices.resize(dyn->GetIndexCount());
    GrMatrix world, view;
    uint32_t transformed = 7;
    dyn->OutputVertices(static_cast<uint32_t>(out.vertices.size()), out.vertices.data(), GrEffectVertex::Fvf,
                        static_cast<uint32_t>(out.indices.size()), out.indices.data(), &world, &view, &transformed,
                        drawFlags);
    EXPECT_EQ(transformed, 1u);  // world space
    return out;
}

uint32_t Particles(HGrCloud cloud) {
    CIGrDynObject* dyn = GrCloudDyn(cloud);
    return dyn->GetIndexCount() ? dyn->GetIndexCount() / 6 : dyn->GetVertexCount() / 3;
}

class GrCloudTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        RandRuntimeSeed(7);
        GrTransIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        RandRuntimeSeed(1);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrDevTest::TearDown();
    }
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // A cloud of size 0 (vertices sit on the particles) with lifetimes in {min, max}.
    HGrCloud Cloud(float minLife, float maxLife, uint32_t flags = 0, Coord3f acceleration = kZero) {
        const float life[2] = {minLife, maxLife};
        return Keep(GrCloudCreate(0, 0, &kZero, &acceleration, 0, life, 0, nullptr, flags));
    }
    // A point emitter (sphere of extent 0) at the current world transform.
    uint32_t Point(HGrCloud cloud, float period, Coord3f velocity = kZero) {
        uint32_t e = GrCloudAddEmitter(cloud, GR_CLOUD_SHAPE_SPHERE, period, kNone, &velocity, kNone, kNone, kNone,
                                       kUnitMass);
        GrCloudSetEmitterTransform(cloud, e);
        return e;
    }
    static bool Update(HGrCloud cloud, float dt) {
        const uint32_t on = 1;
        return GrCloudUpdate(cloud, dt, 1, &on);
    }
    std::vector<HandleRec*> m_handles;
};

TEST_F(GrCloudTest, ANewEmitterSpawnsOnAFirstUpdateShorterThanItsPeriod) {
    HGrCloud cloud = Cloud(1, 1);
    Point(cloud, 0.5f);
    EXPECT_TRUE(Update(cloud, 0.1f));
    EXPECT_EQ(Particles(cloud), 1u);
    EXPECT_EQ(GrCloudDyn(cloud)->GetVertexCount(), 3u);  // triangles: no indices
    EXPECT_EQ(GrCloudDyn(cloud)->GetIndexCount(), 0u);
    Update(cloud, 0.1f);
    EXPECT_EQ(Particles(cloud), 1u);  // the next one after a whole period
    Update(cloud, 0.3f);
    EXPECT_EQ(Particles(cloud), 2u);
}

TEST_F(GrCloudTest, ALongFirstUpdateOnlySpawnsWhatWouldStillLive) {
    HGrCloud cloud = Cloud(1, 1);
    Point(cloud, 0.1f);
    Update(cloud, 5);
    // Born in the last second of the step: about ten, not fifty.
    EXPECT_NEAR(static_cast<double>(Particles(cloud)), 10.0, 1.0);
}

TEST_F(GrCloudTest, AParticleWhoseLifeIsShorterThanItsTimeSinceBirthIsNeverOutput) {
    // Per particle the draws are its lifetime, then its variant (a point emitter draws
    // nothing else); in a first step of 0.97 s the k-th of nine is 0.87 - 0.1k old.
    const float life[2] = {0.05f, 1.0f};
    RandRuntimeSeed(11);
    uint32_t alive = 0;
    float longest = 0;
    for (int k = 0; k < 9; ++k) {
        const float lifetime = life[0] + static_cast<float>(RandRuntime()) * (life[1] - life[0]) / 32767.0f;
        RandRuntime();
        const float age = 0.87f - 0.1f * static_cast<float>(k);
        ASSERT_GT(std::fabs(lifetime - age), 0.01f) << "pick another seed";
        if (lifetime >= age) {
            ++alive;
            longest = std::max(longest, lifetime - age);
        }
    }
    ASSERT_GT(alive, 0u);
    ASSERT_LT(alive, 9u);
    RandRuntimeSeed(11);
    HGrCloud cloud = Cloud(life[0], life[1]);
    Point(cloud, 0.1f);
    Update(cloud, 0.97f);
    EXPECT_EQ(Particles(cloud), alive);
    EXPECT_NEAR(GrCloudStop(cloud), longest, 1e-5);
}

TEST_F(GrCloudTest, PlanesStopKillOrBounceAFallingParticle) {
    struct Case {
        uint32_t kind;
        uint32_t particles;
        float z;  // where the particle is after 1 s
    };
    const Case cases[] = {
        {GR_CLOUD_PLANE_STOP, 1, 0},
        {GR_CLOUD_PLANE_KILL, 0, 0},
        {GR_CLOUD_PLANE_BOUNCE, 1, 1},  // down for 0.5 s, then up for 0.5 s
    };
    for (const Case& c : cases) {
        const float place[3] = {0, 0, 1};
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, place);
        HGrCloud cloud = Cloud(10, 10);
        Point(cloud, 15, {0, 0, -2});  // one particle, falling at 2 units/s
        const float floor[4] = {0, 0, 1, 0};
        const float factor = 0;
        GrCloudSetPlanes(cloud, 1, floor, &c.kind, &factor);
        for (int i = 0; i < 10; ++i)
            Update(cloud, 0.1f);
        ASSERT_EQ(Particles(cloud), c.particles) << c.kind;
        if (!c.particles)
            continue;
        EXPECT_NEAR(Pull(cloud).vertices[0].z, c.z, 1e-5) << c.kind;
        Update(cloud, 1);  // a stopped particle stays on the plane
        if (c.kind == GR_CLOUD_PLANE_STOP) {
            EXPECT_NEAR(Pull(cloud).vertices[0].z, 0.0f, 1e-6);
        }
    }
}

TEST_F(GrCloudTest, AColourRampOfOneSecondBakesSixtyOneEntries) {
    HGrCloud cloud = Cloud(1, 1);
    Point(cloud, 1);
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFFFFFFFF, 0x00000000};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    Update(cloud, 0.25f);  // born 0.25 s into the step
    EXPECT_EQ(Pull(cloud).vertices[0].color, 0xBFBFBFBFu);
    Update(cloud, 0.25f);
    EXPECT_EQ(Pull(cloud).vertices[0].color, 0x7F7F7F7Fu);  // entry 30 of 61
    EXPECT_EQ(Pull(cloud, 0x2000).vertices[0].color, 0x3F3F3F3Fu);
    Update(cloud, 0.5f);  // at its lifetime: the last entry
    EXPECT_EQ(Pull(cloud).vertices[0].color, 0u);
}

TEST_F(GrCloudTest, QuadsFlatQuadsAndFlipbooksOutputFourCornersAndSixIndices) {
    HGrCloud flat = Cloud(1, 1, GR_CLOUD_FLAT_QUADS);
    Point(flat, 0.5f);
    Update(flat, 0.6f);  // two particles
    ASSERT_EQ(Particles(flat), 2u);
    EXPECT_EQ(GrCloudDyn(flat)->GetVertexCount(), 8u);
    EXPECT_EQ(GrCloudDyn(flat)->GetIndexCount(), 12u);
    const Output out = Pull(flat);
    EXPECT_EQ(out.indices, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
    EXPECT_EQ(out.vertices[2].u, 1.0f);
    EXPECT_EQ(out.vertices[2].v, 1.0f);

    // A flipbook turns a triangle cloud into quads showing cells of the sheet.
    HGrCloud book = Cloud(1, 1);
    Point(book, 1.5f);
    Update(book, 0.01f);
    EXPECT_EQ(GrCloudDyn(book)->GetIndexCount(), 0u);
    GrCloudSetFlipbook(book, 4, 2, 1, 3, 10);  // cells 1, 2, 3 at 10 frames per second
    EXPECT_EQ(GrCloudDyn(book)->GetIndexCount(), 6u);
    Update(book, 0.19f);  // age 0.2: frame 2, played from start 1 → entry 0, cell 1
    const Output cells = Pull(book);
    EXPECT_EQ(cells.vertices[0].u, 0.25f);
    EXPECT_EQ(cells.vertices[0].v, 0.0f);
    EXPECT_EQ(cells.vertices[2].u, 0.5f);
    EXPECT_EQ(cells.vertices[2].v, 0.5f);
}

TEST_F(GrCloudTest, QuadsAreCameraFacingAndScaledByTheRamp) {
    HGrCloud cloud = Cloud(1, 1, GR_CLOUD_QUAD_GEOMETRY);
    Point(cloud, 0.6f);
    const float times[2] = {0, 1};
    const float scales[2] = {2, 4};
    GrCloudSetScaleRamp(cloud, 2, times, scales);
    Update(cloud, 0.5f);  // one particle, born at the step's start: scale 3
    const Output out = Pull(cloud);
    // Corners (-h, h), (h, h), (h, -h), (-h, -h) with h = 0.5, times the scale.
    EXPECT_NEAR(out.vertices[0].x, -1.5f, 1e-5);
    EXPECT_NEAR(out.vertices[0].y, 1.5f, 1e-5);
    EXPECT_NEAR(out.vertices[2].x, 1.5f, 1e-5);
    EXPECT_NEAR(out.vertices[2].y, -1.5f, 1e-5);
    // The bound grows by 1.5 times the largest scale around the particles.
    EXPECT_NEAR(GrCloudDyn(cloud)->m_bound.m_boxExtent.x, 6.0f, 1e-5);
}

TEST_F(GrCloudTest, StopReturnsTheLongestRemainingLifeAndEndsSpawning) {
    HGrCloud cloud = Cloud(1, 1);
    Point(cloud, 0.3f);
    Update(cloud, 0.25f);
    EXPECT_NEAR(GrCloudStop(cloud), 0.75f, 1e-6);
    EXPECT_TRUE(Update(cloud, 0.5f));
    EXPECT_EQ(Particles(cloud), 1u);  // no emitter left
    EXPECT_FALSE(Update(cloud, 0.5f));
    EXPECT_EQ(GrCloudStop(cloud), 0.0f);  // all dead
}

TEST_F(GrCloudTest, FarAwayParticlesOnlyEmptyTheBound) {
    const float place[3] = {2000000, 0, 0};
    GrTransTranslate(GR_TRANSFORM_WORLD, place);
    HGrCloud cloud = Cloud(1, 1);
    Point(cloud, 1);
    EXPECT_TRUE(Update(cloud, 0.1f));
    EXPECT_EQ(Particles(cloud), 1u);
    EXPECT_EQ(GrCloudDyn(cloud)->m_bound.m_sphereRadius, 0.0f);  // empty
}

TEST_F(GrCloudTest, QuadCloudsStopSpawningAtTheSixteenBitIndexLimit) {
    HGrCloud cloud = Cloud(100, 100, GR_CLOUD_QUAD_GEOMETRY);
    Point(cloud, 0.001f);
    Update(cloud, 20);  // 20,000 spawns asked for
    EXPECT_EQ(Particles(cloud), 16384u);
    const Output out = Pull(cloud);
    EXPECT_EQ(out.indices.back(), 65534u);
}

TEST_F(GrCloudTest, MisuseIsFatal) {
    const float life[2] = {1, 1}, zeroLife[2] = {0, 1}, backwards[2] = {2, 1}, noMass[2] = {0, 1};
    EXPECT_FATAL(GrCloudCreate(0, 1, &kZero, &kZero, 0, zeroLife, 0, nullptr, 0), "particleLifetime.min > 0");
    EXPECT_FATAL(GrCloudCreate(0, 1, &kZero, &kZero, 0, life, 0.5f, nullptr, 0),
                 "rebirthCloudPtr || !rebirthProbability");
    EXPECT_FATAL(GrCloudCreate(0, 1, &kZero, &kZero, 0, backwards, 0, nullptr, 0), "range.min <= range.max");
    HGrCloud cloud = Cloud(1, 1);
    EXPECT_FATAL(GrCloudAddEmitter(cloud, 4, 0, kNone, &kZero, kNone, kNone, kNone, kUnitMass), "period > 0");
    EXPECT_FATAL(GrCloudAddEmitter(cloud, 4, 1, kNone, &kZero, kNone, kNone, kNone, noMass),
                 "particleMass.min > 0");
    const float times[1] = {0};
    EXPECT_FATAL(GrCloudSetColorRamp(cloud, 0, times, nullptr), "rampKeyCount");
    EXPECT_FATAL(GrCloudSetScaleRamp(cloud, 1, times, nullptr), "rampScale");
    const float extent[2] = {1, 1};
    GrCloudAddEmitter(cloud, 9, 1, extent, &kZero, kNone, kNone, kNone, kUnitMass);
    EXPECT_FATAL(Update(cloud, 0.1f), "No valid case for switch variable 'emitter->shape'");
}

// Model-shaped emitters spawn on the vertices of the model's submodels, in world space.
class GrCloudModelTest : public GrCloudTest {};

TEST_F(GrCloudModelTest, ModelEmittersSpawnOnTheSubmodelsVertices) {
    Create();
    const float vertices[2][6] = {{5, 0, 0, 0, 0, 1}, {5, 0, 0, 0, 0, 1}};  // position, normal
    const uint16_t indices[3] = {0, 1, 1};
    HGrGeoset geoset = Keep(GrGeosetCreate(2, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, 3, indices, 0));
    std::vector<uint32_t> pixels(16, 0xFF000000u);
    void* levels[1] = {pixels.data()};
    HGrTexture texture = Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIPS));
    const uint32_t op = 0;
    HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0));
    HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    // The submodel sits 10 units up.
    const float up[3] = {0, 0, 10};
    GrTransTranslate(GR_TRANSFORM_WORLD, up);
    GrModelSetWorldTransform(model, 0);
    GrTransIdentity(GR_TRANSFORM_WORLD);

    HGrCloud cloud = Cloud(1, 1);
    const float hemisphere[2] = {0, 1};  // offsets within the unit ball, turned along the normal
    const uint32_t e =
        GrCloudAddEmitter(cloud, GR_CLOUD_SHAPE_MODEL, 0.15f, hemisphere, &kZero, kNone, kNone, kNone, kUnitMass);
    GrCloudSetEmitterTransform(cloud, e);
    const uint32_t submodel = 0;
    EXPECT_FATAL(GrCloudSetEmitterModel(cloud, e, model, 0, nullptr), "submodelCount && submodel");
    GrCloudSetEmitterModel(cloud, e, model, 1, &submodel);
    Update(cloud, 0.5f);
    ASSERT_EQ(Particles(cloud), 4u);
    for (const GrEffectVertex& v : Pull(cloud).vertices) {
        const float dx = v.x - 5, dy = v.y, dz = v.z - 10;
        EXPECT_LE(dx * dx + dy * dy + dz * dz, 1.0f + 1e-5f);
        EXPECT_GE(dz, 0.0f);  // on the normal's side
    }
    GrCloudStop(cloud);  // lets go of the model
}

}  // namespace

}  // namespace GrCloudTest_cpp
