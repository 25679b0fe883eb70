// Map overlays: shapes, layer params and their pulses, and when the list rebuilds and
// queues an overlay, on the recording renderer back end with the map's neighbours scripted.
#include "Engine/Map/MapOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelFixture.h"
#include "MapGrFixture.h"
#include "Support/Fatal.h"
#include "fakes/FakeMapWorld.h"

namespace MapOverlayTest_cpp {

namespace {

TEST(MapOverlayPulseTest, TheScalePulseRunsFromOneToOneOverOneLessDepthAndIsCapped) {
    float p[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
    // Frequency 2: cosine 1 at t = 0, -1 at t = 0.25.
    EXPECT_FLOAT_EQ(MapOverlayScalePulse(0.25, p), 1.0f);
    EXPECT_NEAR(MapOverlayScalePulse(0.0, p), 1.0f / 0.9f, 1e-6f);
    EXPECT_NEAR(MapOverlayScalePulse(0.125, p), 2.0f / 1.9f, 1e-6f);
    p[3] = 1.0f;  // the divisor reaches 0 at the top of the pulse
    EXPECT_EQ(MapOverlayScalePulse(0.0, p), 1000.0f);
    EXPECT_FLOAT_EQ(MapOverlayScalePulse(0.25, p), 1.0f);
    // The alpha pulse (frequency 0.5): full at cosine -1, 1 - depth at cosine 1.
    EXPECT_FLOAT_EQ(MapOverlayAlphaPulse(1.0, p), 1.0f);
    EXPECT_FLOAT_EQ(MapOverlayAlphaPulse(0.0, p), 0.5f);
    p[0] = 1.0f;
    EXPECT_FLOAT_EQ(MapOverlayAlphaPulse(0.0, p), 0.0f);
}

class MapOverlayTest : public MapGrFixture {
protected:
    void SetUp() override {
        MapGrFixture::SetUp();
        world = &FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    }
    void TearDown() override {
        for (HMapOverlay overlay : m_overlays)
            HandleClose(overlay);
        MapUnload();
        FakeMapWorldRemove();
        MapGrFixture::TearDown();
    }
    HMapOverlay Square(float halfSize, uint32_t layers = 1, const uint32_t* flags = nullptr) {
        HandleRec* textures[2] = {GrTextureCreateSolid(0xFFFFFFFFu), GrTextureCreateSolid(0xFF00FF00u)};
        m_overlays.push_back(MapOverlayCreate(halfSize, layers, textures, flags));
        for (HandleRec* texture : textures)
            HandleClose(texture);
        return m_overlays.back();
    }
    // Draws the list; the number of models queued.
    uint32_t Render() {
        MapModelList models(8);
        MapOverlayListRender(MapGet(), 0.1f, &models);
        m_last = models.Count() ? models[0] : nullptr;
        return models.Count();
    }
    HandleRec* m_last = nullptr;  // the first model the last render queued
    FakeMapWorld* world;
    std::vector<HMapOverlay> m_overlays;
};

TEST_F(MapOverlayTest, SquaresAndRectanglesAreAtLeastOneUnit) {
    struct Case {
        bool square;
        float size, rect[4];
        float shape[4], halfSize;
    };
    const Case cases[] = {
        {true, 0.3f, {}, {-1, -1, 1, 1}, 1.0f},
        {true, 5.0f, {}, {-5, -5, 5, 5}, 5.0f},
        {false, 0, {0, 0, 0.5f, 10}, {0, 0, 1, 10}, 0.5f * std::sqrt(101.0f)},
        {false, 0, {-3, 2, 3, 2.25f}, {-3, 2, 3, 3}, 0.5f * std::sqrt(37.0f)},
    };
    for (const Case& c : cases) {
        HMapOverlay overlay = c.square ? Square(c.size) : MapOverlayCreateRect(c.rect, 0, nullptr, nullptr);
        if (!c.square)
            m_overlays.push_back(overlay);
        float shape[4], halfSize;
        MapOverlayGetShape(overlay, shape, &halfSize);
        EXPECT_EQ(std::vector<float>(shape, shape + 4), std::vector<float>(c.shape, c.shape + 4));
        EXPECT_FLOAT_EQ(halfSize, c.halfSize);
    }
    const float empty[4] = {0, 0, 0, 5};
    EXPECT_FATAL(MapOverlayCreateRect(empty, 0, nullptr, nullptr), "!MathRectIsEmpty(rect)");
}

TEST_F(MapOverlayTest, OnlyAChangeOrACameraMoveRebuildsAndAnInvisibleOverlayIsSkipped) {
    HMapOverlay overlay = Square(10);
    // A new overlay has no geometry until it is placed.
    EXPECT_EQ(Render(), 0u);
    EXPECT_EQ(world->geoQueries, 0u);
    MapOverlayMove(overlay, {100, 200, 0, 1}, {0, 1});
    EXPECT_EQ(Render(), 1u);
    EXPECT_EQ(world->geoQueries, 1u);
    // Only the fourth value: not dirty.
    MapOverlayMove(overlay, {100, 200, 0, 2}, {0, 1});
    EXPECT_EQ(Render(), 1u);
    EXPECT_EQ(world->geoQueries, 1u);
    // Alpha 0: neither rebuilt nor drawn, even when dirty or invalidated.
    MapOverlaySetAlpha(overlay, 0);
    MapOverlaySetSize(overlay, 12);
    MapOverlayListInvalidate(MapGet());
    EXPECT_EQ(Render(), 0u);
    EXPECT_EQ(world->geoQueries, 1u);
    MapOverlaySetAlpha(overlay, 0x80);
    EXPECT_EQ(Render(), 1u);
    EXPECT_EQ(world->geoQueries, 2u);
    // Hidden keeps its geometry and is not drawn.
    MapOverlayHide(overlay);
    EXPECT_EQ(Render(), 0u);
    MapOverlayShow(overlay);
    EXPECT_EQ(Render(), 1u);
    EXPECT_EQ(world->geoQueries, 2u);
    // No ground under it: no model.
    world->noGround = true;
    MapOverlaySetScale(overlay, 0.5f);
    EXPECT_EQ(Render(), 0u);
    EXPECT_FATAL(MapOverlaySetScale(overlay, 1.5f), "scale <= 1.0f");
}

TEST_F(MapOverlayTest, APropPlaneWithoutAPropModelKeepsTheGeometry) {
    HMapOverlay overlay = Square(10);
    MapOverlayMove(overlay, {100, 200, 0, 0}, {0, 1});
    EXPECT_EQ(Render(), 1u);
    world->trace.clear();
    MapOverlayMove(overlay, {100, 200, 3, 0}, {0, 1});
    EXPECT_EQ(Render(), 1u);
    EXPECT_EQ(world->geoQueries, 1u);
    EXPECT_EQ(world->trace, std::vector<std::string>{"prGetPropModel 7"});
}

TEST_F(MapOverlayTest, PulsingLayersMustAgreeAndStayInRange) {
    const uint32_t flags[2] = {MAP_OVERLAY_LAYER_PULSE, MAP_OVERLAY_LAYER_PULSE | MAP_OVERLAY_LAYER_SCALE_PULSE};
    HMapOverlay overlay = Square(4, 2, flags);
    struct Case {
        std::vector<MapOverlayParam> params;
        bool valid;
    };
    const Case cases[] = {
        {{{0, 0, 0.7f}}, false},               // p0 differs from layer 1's
        {{{0, 0, 0.7f}, {1, 0, 0.7f}}, true},  // both 0.7
        {{{1, 2, 0.6f}}, false},               // p2 differs
        {{{0, 1, 0.2f}, {1, 1, 0.2f}}, true},
        {{{0, 0, 0.0f}, {1, 0, 0.0f}}, false},  // p0 = 0
        {{{0, 2, -1.0f}, {1, 2, -1.0f}}, false},
        {{{1, 3, 0.0f}}, false},  // scale pulse depth 0
        {{{1, 3, 1.0f}}, true},
        {{{1, 5, -1.0f}}, false},
        {{{1, 5, 0.0f}}, true},
    };
    // The params in force: a refused value is still stored, so the test puts it back.
    float current[2][MAP_OVERLAY_PARAMS] = {{0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f},
                                            {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f}};
    for (const Case& c : cases) {
        const uint32_t n = uint32_t(c.params.size());
        if (c.valid) {
            MapOverlaySetParams(overlay, n, c.params.data());
            for (const MapOverlayParam& p : c.params)
                current[p.layerIndex][p.param] = p.value;
        } else {
            EXPECT_FATAL(MapOverlaySetParams(overlay, n, c.params.data()), "validated");
            std::vector<MapOverlayParam> back;
            for (const MapOverlayParam& p : c.params)
                back.push_back({p.layerIndex, p.param, current[p.layerIndex][p.param]});
            MapOverlaySetParams(overlay, n, back.data());
        }
    }
    const MapOverlayParam outside[2] = {{2, 0, 0.5f}, {0, 7, 0.5f}};
    EXPECT_FATAL(MapOverlaySetParams(overlay, 1, &outside[0]), "ptr->layerIndex < m_layerArray.Count()");
    EXPECT_FATAL(MapOverlaySetParams(overlay, 1, &outside[1]), "ptr->param < MAP_OVERLAY_PARAMS");
}

// The material's layers follow the layer flags, and each layer's texture transform maps
// the footprint, turned with the overlay and shrunk by its scale, onto 0..1.
TEST_F(MapOverlayTest, TheMaterialAndTextureTransformsFollowTheLayersAndPlacement) {
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const uint32_t flags[2] = {MAP_OVERLAY_LAYER_OP_BIT | MAP_OVERLAY_LAYER_ALT_TEXFLAGS, 0};
    HMapOverlay overlay = Square(10, 2, flags);
    struct Case {
        Coord2f orientation;  // (sin, cos)
        float scale;
        Coord3f point;  // relative to the placement
        float s, t;
    };
    const Case cases[] = {
        {{0, 1}, 1.0f, {-10, -10, 0}, 0.0f, 0.0f},   {{0, 1}, 1.0f, {10, 10, -5}, 1.0f, 1.0f},
        {{0, 1}, 1.0f, {0, 0, 0}, 0.5f, 0.5f},       {{0, 1}, 0.5f, {10, -10, 0}, 1.5f, -0.5f},
        {{1, 0}, 1.0f, {10, 0, 0}, 0.5f, 1.0f},      {{1, 0}, 1.0f, {0, 10, 0}, 0.0f, 0.5f},
    };
    const Coord3f at = {300, -200, 0};
    for (const Case& c : cases) {
        MapOverlayMove(overlay, {at.x, at.y, 0, 0}, c.orientation);
        MapOverlaySetScale(overlay, c.scale);
        ASSERT_EQ(Render(), 1u);
        const CGrModel* model = IGrModelFromHandle(m_last);
        ASSERT_EQ(model->m_texTransform.size(), 2u);
        const float p[3] = {at.x + c.point.x, at.y + c.point.y, c.point.z};
        for (const GrMatrix& m : model->m_texTransform) {
            EXPECT_NEAR(m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2] + m.m[0][3], c.s, 1e-4f);
            EXPECT_NEAR(m.m[1][0] * p[0] + m.m[1][1] * p[1] + m.m[1][2] * p[2] + m.m[1][3], c.t, 1e-4f);
        }
    }
    const CIGrMaterial* material = IGrModelFromHandle(m_last)->m_submodel[0].material;
    ASSERT_NE(material->m_shader->m_data, nullptr);
    const CIGrMaterialData* data = material->m_shader->m_data;
    EXPECT_EQ(data->m_texOp, (std::vector<uint32_t>{15, 7}));
    ASSERT_EQ(data->m_texFlags.size(), 2u);
    EXPECT_EQ(data->m_texFlags[0] & 0xFFFF, 0x99Au);  // the builder adds bits of its own above
    EXPECT_EQ(data->m_texFlags[1] & 0xFFFF, 0x980u);
    EXPECT_EQ(data->m_texTransform, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(data->m_texArray, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(material->m_sortOrder, 4u);
    EXPECT_TRUE(material->m_flags & 0x40);
}

// The overlay's colour rides on its model; a layer combines it with the texture (the back end
// takes it as the texture factor) only with the factor flag, otherwise the texture shows as is.
TEST_F(MapOverlayTest, TheColourTintsTheTextureOnlyWithTheFactorFlag) {
    struct Case {
        uint32_t flags;
        bool tinted;
    };
    const Case cases[] = {{0, false},
                          {MAP_OVERLAY_LAYER_OP_BIT, false},
                          {MAP_OVERLAY_LAYER_ALT_TEXFLAGS, true},
                          {MAP_OVERLAY_LAYER_ALT_TEXFLAGS | MAP_OVERLAY_LAYER_OP_BIT, true}};
    for (const Case& c : cases) {
        HMapOverlay overlay = Square(10, 1, &c.flags);
        MapOverlayMove(overlay, {100, 200, 0, 0}, {0, 1});
        MapOverlaySetColor(overlay, 0xC0204080u);
        ASSERT_EQ(Render(), 1u) << c.flags;
        const GrSubmodel& submodel = IGrModelFromHandle(m_last)->m_submodel[0];
        EXPECT_EQ(submodel.colour, 0xC0204080u) << c.flags;
        uint32_t shader, state, collage, flags, sort;
        IGrMaterialGetRenderInfo(submodel.material, &shader, &state, &collage, &flags, &sort);
        EXPECT_EQ((state & GR_SHADER_FACTOR) != 0, c.tinted) << c.flags;
        MapOverlayHide(overlay);
    }
}

// An overlay on a prop's layer takes the triangles of the model's collision layer under it.
class MapOverlayPropTest : public ModelTest::ModelObjTest {
protected:
    void SetUp() override {
        ModelObjTest::SetUp();
        world = &FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    }
    void TearDown() override {
        HandleCloseSafe(m_overlay);
        MapUnload();
        FakeMapWorldRemove();
        ModelObjTest::TearDown();
    }
    FakeMapWorld* world;
    HMapOverlay m_overlay = nullptr;
};

TEST_F(MapOverlayPropTest, APropPlaneTakesThePropsCollisionPatch) {
    ModelTest::XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.meshHeights = {0.0f, -10.0f};
    world->propModelHandle = Create(Expanded(0x1100, geometry.Chunk(), ModelTest::XSkeleton{}.Chunk()));
    world->propLayer = 1;  // the path map of plane 3 is the prop's layer 1: collision layer 2
    HandleRec* texture = GrTextureCreateSolid(0xFFFFFFFFu);
    m_overlay = MapOverlayCreate(5, 1, &texture, nullptr);
    HandleClose(texture);
    MapOverlayMove(m_overlay, {0, 0, 3, 0}, {0, 1});
    MapModelList models(4);
    MapOverlayListRender(MapGet(), 0.1f, &models);
    ASSERT_EQ(models.Count(), 1u);
    const CGrGeoset* patch = IGrModelFromHandle(models[0])->m_submodel[0].geoset;
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(IGrGeosetGetVertexCount(patch), 3u);
    EXPECT_EQ(world->geoQueries, 0u);  // the terrain was not asked
    // Off the prop's triangles: no geometry, nothing drawn.
    MapOverlayMove(m_overlay, {5000, 0, 3, 0}, {0, 1});
    models.SetCount(models.Alloc(), 0);
    MapOverlayListRender(MapGet(), 0.1f, &models);
    EXPECT_EQ(models.Count(), 0u);
}

}  // namespace

}  // namespace MapOverlayTest_cpp
