// Cloth: the fixed-step timer and interpolation, large jumps and inertia, constraints, the
// output writers (double-sided, coordinate sets), levels of detail and the global switch.
// A cloth strip hangs from two locked vertices of a model placed by its world slot 0.
#include "Engine/Gr/GrCloth.h"

#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace GrClothTest_cpp {

namespace {

constexpr float STEP = 1.0f / 30.0f;

// Vertices 0 and 1 locked at z 0, 2 and 3 hanging one unit below; two triangles.
const Coord3f kStrip[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}};
const uint16_t kStripIndices[6] = {0, 1, 2, 1, 3, 2};

CIGrDynObject* Dyn(HandleRec* handle) {
    return static_cast<CIGrDynObject*>(IGrIdObjectFromHandle(handle, FourCC("grgm"), DDI_TYPE_DYNASET));
}

class GrClothTest : public ::testing::Test {
protected:
    void SetUp() override {
        IGrTransReset();
        GrClothEnable(1);
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0));
        HGrMaterial material = Keep(GrMaterialCreateSolid(0xFFFFFFFF));
        m_model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
        Place({0, 0, 0});
    }
    void TearDown() override {
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        GrClothEnable(1);
        IGrTransReset();
    }
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // Moves the model (world slot 0, the cloth's root) to a position.
    void Place(const Coord3f& at) {
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, &at.x);
        GrModelSetWorldTransform(m_model, 0);
    }
    // The strip with texSets coordinate sets (u = vertex index + set / 10, v = -u).
    HGrCloth Strip(uint32_t texSets = 1, uint32_t flags = 0) {
        std::vector<float> vertices;
        for (uint32_t i = 0; i < 4; ++i) {
            vertices.insert(vertices.end(), {kStrip[i].x, kStrip[i].y, kStrip[i].z});
            for (uint32_t set = 0; set < texSets; ++set) {
                float u = static_cast<float>(i) + static_cast<float>(set) / 10;
                vertices.insert(vertices.end(), {u, -u});
            }
        }
        return Keep(GrClothCreate(texSets, 4, vertices.data(), 6, kStripIndices, 2, nullptr, 1, nullptr, 1,
                                  nullptr, flags));
    }
    void Update(HGrCloth cloth, float dt, const Coord3f& wind = {0, 0, 0}, uint32_t iterations = 1) {
        GrClothUpdate(cloth, dt, iterations, m_model, 0, &wind, 1);
    }
    // The output as floats, pulled as a back end would with the submodel's palette.
    std::vector<float> Output(HGrCloth cloth, std::vector<uint16_t>* indices = nullptr) {
        CIGrDynObject* dyn = Dyn(cloth);
        uint32_t fvf = dyn->GetVertexFvf();
        std::vector<float> out(dyn->GetVertexCount() * GrFvfGetVertexSize(fvf) / 4);
        std::vector<uint16_t> ib(dyn->GetIndexCount());
        uint32_t count;
        const GrMatrix* palette;
        IGrModelGetTransforms(IGrModelFromHandle(m_model), 0, &count, &palette);
        uint32_t transformed = 0;
        dyn->OutputVertices(dyn->GetVertexCount(), out.data(), fvf, static_cast<uint32_t>(ib.size()), ib.data(),
                            palette, nullptr, &transformed, 0);
        EXPECT_EQ(transformed, 1u);
        if (indices)
            *indices = ib;
        return out;
    }
    // Position component axis of vertex i (one coordinate set: 8 floats a vertex).
    float At(HGrCloth cloth, uint32_t i, uint32_t axis) { return Output(cloth)[8 * i + axis]; }

    HGrModel m_model = nullptr;
    std::vector<HandleRec*> m_handles;
};

TEST_F(GrClothTest, SwitchedOffAnswersNothing) {
    HGrCloth cloth = Strip();
    EXPECT_EQ(Dyn(cloth)->GetVertexCount(), 4u);
    EXPECT_EQ(Dyn(cloth)->GetIndexCount(), 6u);
    GrClothEnable(0);
    EXPECT_EQ(Dyn(cloth)->GetVertexCount(), 0u);
    EXPECT_EQ(Dyn(cloth)->GetIndexCount(), 0u);
    // An update while off neither steps nor places the particles.
    Place({5, 0, 0});
    Update(cloth, 0.1f, {0, 0, -900});
    GrClothEnable(1);
    Place({0, 0, 0});
    EXPECT_FLOAT_EQ(At(cloth, 2, 2), -1);
}

TEST_F(GrClothTest, StepsAtAFixedRateAndInterpolatesBetween) {
    HGrCloth cloth = Strip();
    const Coord3f wind = {0, 0, -900};  // one unit per step from rest
    Update(cloth, 0);                   // the first update places the particles: timer 1/30
    Update(cloth, STEP, wind);          // one step, the timer back at exactly 1/30
    const struct {
        float dt;
        float z;  // of a free vertex
    } kSteps[] = {
        {0.01f, -1 - 0.3f},  // no step: 0.0233 s left, 30% of the way
        {0.2f, -4},          // one step only: velocity 1 plus 1 more, the timer at 0
    };
    for (const auto& step : kSteps) {
        Update(cloth, step.dt, wind);
        EXPECT_NEAR(At(cloth, 2, 2), step.z, 1e-4f) << step.dt;
        EXPECT_FLOAT_EQ(At(cloth, 0, 2), 0) << step.dt;  // locked vertices follow the skinning
    }
}

TEST_F(GrClothTest, LargeJumpsShiftAndSmallOnesLag) {
    const struct {
        float move;
        float freeX;  // of vertex 2 afterwards
    } kCases[] = {
        {50, 50},  // carried along, no velocity
        {30, -1},  // lags behind: -30 x 30 / inertia per second squared
    };
    for (const auto& c : kCases) {
        Place({0, 0, 0});
        HGrCloth cloth = Strip();
        Update(cloth, 0);
        Place({c.move, 0, 0});
        Update(cloth, 0.2f);
        EXPECT_NEAR(At(cloth, 2, 0), c.freeX, 1e-4f) << c.move;
        EXPECT_FLOAT_EQ(At(cloth, 0, 0), c.move) << c.move;
        Update(cloth, 0.2f);  // still: the jump left no velocity behind
        if (c.move == 50) {
            EXPECT_NEAR(At(cloth, 2, 0), 50, 1e-4f);
        }
    }
}

TEST_F(GrClothTest, ConstraintsPullOnlyAwayFromTheirRestLength) {
    const struct {
        float rest;
        bool moved;
    } kCases[] = {{1, false}, {0.5f, true}};
    for (const auto& c : kCases) {
        HGrCloth cloth = Strip();
        const uint16_t pair[2] = {0, 2};
        GrClothAddConstraints(cloth, 0, 1, pair, &c.rest);
        Update(cloth, 0);
        Update(cloth, 0.2f);
        float z = At(cloth, 2, 2);
        if (c.moved)
            EXPECT_GT(z, -0.9f) << c.rest;
        else
            EXPECT_EQ(z, -1.0f) << c.rest;
    }
    HGrCloth cloth = Strip();
    const uint16_t bad[2] = {0, 4};
    const float rest = 1;
    EXPECT_FATAL(GrClothAddConstraints(cloth, 0, 1, bad, &rest), "curr->index[1] < m_count");
}

TEST_F(GrClothTest, CollidersPushFreeVerticesOut) {
    const struct {
        uint32_t kind;
        Coord3f centre, axis;
        float radius;
        float x, z;  // of vertex 2 afterwards; vertex 3 lies outside every collider
    } kCases[] = {
        {GR_CLOTH_COLLIDER_SPHERE, {0, 0, -1.2f}, {0, 0, 1}, 0.5f, 0, -1.2f + 0.2f * 0.5f / 0.29f},
        {GR_CLOTH_COLLIDER_PLANE, {0, 0, -0.5f}, {0, 0, 1}, 0, 0, -0.5f},
        {GR_CLOTH_COLLIDER_HALF_CYLINDER, {0.2f, 0, -2}, {0, 0, 1}, 0.5f, 0.2f - 0.2f * 0.5f / 0.29f, -1},
    };
    for (const auto& c : kCases) {
        HGrCloth cloth = Strip();
        GrClothAddCollider(cloth, c.kind, 0, &c.centre, &c.axis, c.radius);
        Update(cloth, 0);
        std::vector<float> out = Output(cloth);
        EXPECT_NEAR(out[16], c.x, 1e-2f) << c.kind;
        EXPECT_NEAR(out[18], c.z, 1e-2f) << c.kind;
        EXPECT_EQ(out[24], 1.0f) << c.kind;
        EXPECT_EQ(out[26], c.kind == GR_CLOTH_COLLIDER_PLANE ? out[18] : -1.0f) << c.kind;
    }
    HGrCloth cloth = Strip();
    const Coord3f centre = {0, 0, 0}, axis = {0, 0, 1};
    GrClothAddCollider(cloth, 7, 0, &centre, &axis, 1);
    EXPECT_FATAL(Update(cloth, 0), "No valid case for switch variable 'curr->type'");
}

TEST_F(GrClothTest, DoubleSidedOutputAddsTheBackWithNegatedNormals) {
    HGrCloth cloth = Strip(1, GR_CLOTH_DOUBLE_SIDED);
    Update(cloth, 0);
    Update(cloth, STEP);  // the normals of the first step are now the previous ones, shown at f = 0
    EXPECT_EQ(Dyn(cloth)->GetVertexCount(), 8u);
    std::vector<uint16_t> indices;
    std::vector<float> out = Output(cloth, &indices);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 6, 5, 4, 6, 7, 5}));
    for (uint32_t i = 0; i < 4; ++i) {
        const float* front = &out[8 * i];
        const float* back = &out[8 * (i + 4)];
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(back[k], (k >= 3 && k < 6) ? -front[k] : front[k]) << i << " " << k;
    }
    EXPECT_NE(out[4], 0.0f);  // the strip lies in x-z: its normals point along y
}

TEST_F(GrClothTest, CoordinateSetsChooseTheWriter) {
    HGrCloth two = Strip(2);
    EXPECT_EQ(GrFvfGetVertexSize(Dyn(two)->GetVertexFvf()), 40u);
    Update(two, 0);
    std::vector<float> out = Output(two);
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(std::vector<float>(out.begin() + 30, out.begin() + 40),
              (std::vector<float>{1, 0, -1, 0, 0, 0, 3, -3, 3.1f, -3.1f}));  // vertex 3, no normal yet
    HGrCloth five = Strip(5);
    Update(five, 0);
    EXPECT_FATAL(Output(five), "output");
    // Keys collide ((2, front) and (1, back) share one), the records do not.
    EXPECT_EQ(IGrClothFindWriter(2, 0)->m_texSets, 2u);
    EXPECT_EQ(IGrClothFindWriter(1, 1)->m_backSide, 1u);
    EXPECT_EQ(IGrClothFindWriter(5, 0), nullptr);
}

TEST_F(GrClothTest, LevelsOfDetailClampAndRebuild) {
    HGrCloth cloth = Strip();
    const uint16_t indices[3] = {0, 1, 2};
    const float weights[3] = {0, 0.5f, 0.5f};
    const uint16_t sources[3] = {0, 1, 2};  // vertex 3 halfway between 1 and 2
    GrClothAddLod(cloth, 3, 3, indices, weights, sources);
    EXPECT_FATAL(GrClothAddLod(cloth, 3, 3, indices, weights, sources), "m_numLodLevels == 1");
    Update(cloth, 0);
    GrClothSetLod(cloth, 5);
    EXPECT_EQ(Dyn(cloth)->GetVertexCount(), 3u);
    EXPECT_EQ(Dyn(cloth)->GetIndexCount(), 3u);
    Update(cloth, 0.01f);  // the change steps at once
    GrClothSetLod(cloth, 0);
    EXPECT_EQ(Dyn(cloth)->GetVertexCount(), 4u);
    Update(cloth, 0.01f);
    EXPECT_NEAR(At(cloth, 3, 0), 0.5f, 1e-5f);
    EXPECT_NEAR(At(cloth, 3, 2), -0.5f, 1e-5f);
}

}  // namespace

}  // namespace GrClothTest_cpp
