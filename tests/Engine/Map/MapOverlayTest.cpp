// Map overlays: shapes, layer params and their pulses, and when the list rebuilds and
// queues an overlay, on the recording renderer back end with the map's neighbours scripted.
#include "Engine/Map/MapOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Map/Map.h"
#include "MapGrFixture.h"
#include "Support/Fatal.h"
#include "fakes/FakeMapWorld.h"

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
        return models.Count();
    }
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

}  // namespace
