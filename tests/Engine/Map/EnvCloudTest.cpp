/*
 * Checks the cloud layers of an environment: the alpha textures built from terrain altitude, how
 * equal heights share them, which planes are queued at a given camera height, and how wind scrolls
 * them. A test edits the chunk layout first and then calls Load, which serialises and imports it,
 * so later edits to the layout have no effect. EnvUpdate then selects cloud rows for a camera
 * position, and the checks read the selection and planes it leaves behind.
 */
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Gr/GrTex2d.h"

#include "MapGrFixture.h"
#include "MapWriter/EnvWriter.h"
#include "fakes/FakeMapWorld.h"

#include <cmath>
#include <memory>

namespace EnvCloudTest_cpp {

namespace {

const float RECT[4] = {0, 0, 6144, 6144};
// The written terminator and the implicit one together end the name list with an empty name.
const char16_t NAMES[] = u"cloud.tga\0";

struct EnvDeleter {
    void operator()(CEnvironment* environment) const { EnvDestroy(environment); }
};
using EnvPtr = std::unique_ptr<CEnvironment, EnvDeleter>;

// Intensity 1, the fade in 256ths, the height, tiling 1, speed 0.5.
EnvWriterBytes Cloud(uint8_t fade, uint32_t height, uint16_t texture = 0) {
    return EnvWriterCloud(255, fade, height, 0, 128, texture);
}

class EnvCloudTest : public MapGrFixture {
protected:
    void SetUp() override {
        MapGrFixture::SetUp();
        // The fake world must be in place before Load, because the alpha textures take their
        // altitudes from it while the environment is being created.
        m_world = &FakeMapWorldInstall();
        m_world->rampSlope = 10.0f;  // altitude 10 x along the samples
        EnvWriterAddDefaults(&m_layout);
    }
    void TearDown() override {
        // The environment goes first, while the strings, the fake world and the graphics fixture
        // it was built on are still there.
        m_env.reset();
        EnvStrReset();
        FakeMapWorldRemove();
        MapGrFixture::TearDown();
    }
    CEnvironment* Load() {
        EnvWriterBytes bytes = EnvWriterBuild(m_layout);
        // The address passed as the terrain is not a CTerrain object, so nothing reached from this
        // call may read through it.
        m_env.reset(EnvCreateFromChunk(RECT, uint32_t(bytes.size()), bytes.data(), NAMES,
                                       reinterpret_cast<CTerrain*>(&m_layout), nullptr));
        EXPECT_TRUE(m_env);
        return m_env.get();
    }
    // A zone with its own cloud row around (x, 1000).
    void Zone(uint16_t row, int32_t x, uint32_t outer = 100) {
        EnvWriterZone zone;
        // Column 0 of a zone's rows is an index into tables[0], the cloud table.
        zone.row[0] = row;
        zone.x = x, zone.y = 1000, zone.outer = outer;
        m_layout.zones.push_back(zone);
    }
    uint32_t Alphas() const {
        uint32_t n = 0;
        for (const auto& a : m_env->clouds.alpha)
            n += a.texture != nullptr;
        return n;
    }
    // The cloud planes queued (the sky follows them).
    uint32_t Queued(float cameraZ) {
        MapModelList list;
        EnvQueueModels(m_env.get(), {1000, 1000, cameraZ}, &list);
        uint32_t n = 0;
        // Comparing with the two plane models keeps the sky's own models out of the count.
        for (uint32_t i = 0; i < list.Count(); ++i)
            n += list[i] == m_env->clouds.planes[0].model || list[i] == m_env->clouds.planes[1].model;
        return n;
    }

    FakeMapWorld* m_world = nullptr;
    EnvWriterLayout m_layout;
    EnvPtr m_env;
};

TEST_F(EnvCloudTest, AlphaTexelsFollowTheTerrainRamp) {
    m_layout.tables[0][0] = Cloud(128, 400);  // fade 0.5: the layer thins from altitude 0 up to 400
    Load();
    ASSERT_EQ(Alphas(), 1u);
    HandleRec* texture = m_env->clouds.alpha[0].texture;
    // 65 samples give 64 texels; texel i samples x = i * 65 / 64, altitude 10 x.
    for (uint32_t i : {0u, 8u, 20u, 30u, 40u, 62u}) {
        // The division is in integers: texel 20 gives 1300 / 64 = 20, so altitude 200 and alpha (1
        // - 200 / 400) * 255 = 127.5. From altitude 400 upwards the clamp gives 0.
        float altitude = 10.0f * float(i * 65 / 64);
        float expected = std::clamp(1.0f - altitude / 400.0f, 0.0f, 1.0f) * 255.0f;
        const float uv[2] = {(i + 0.25f) / 63.0f, 0.5f};
        EXPECT_NEAR(float(GrTextureSampleAlpha(texture, uv, 0)), expected, 4.0f) << i;
    }
}

TEST_F(EnvCloudTest, HeightsShareAlphaTexturesUpToFive) {
    m_layout.tables[0][0] = Cloud(128, 400);
    m_layout.tables[0].push_back(Cloud(128, 400));  // 1: the base's height again
    m_layout.tables[0].push_back(Cloud(0, 900));    // 2: no fade, no texture
    // With the base's 400, the heights 500 to 900 make six that need a texture, one over the
    // limit. The slots fill in row order, so 900 is the one left out.
    for (uint32_t h = 0; h < 5; ++h)
        m_layout.tables[0].push_back(Cloud(64, 500 + 100 * h));  // 3..7: five more heights
    // The zones stand 300 apart with a radius of 100, so they never overlap and a camera at one
    // centre selects just that zone.
    for (uint16_t row = 1; row < 8; ++row)
        Zone(row, 300 * row);
    Load();
    EXPECT_EQ(Alphas(), 5u);
    EXPECT_EQ(m_env->clouds.alpha[0].height, 400.0f);
    EXPECT_EQ(m_env->clouds.alpha[4].height, 800.0f);
    std::vector<std::string> perf = m_log.Take(LOG_TYPE_PERF);
    ASSERT_EQ(perf.size(), 1u);
    EXPECT_EQ(perf[0], "Maps can have a maximum of 5 cloud alpha textures.");

    // The sixth height is drawn unmasked; the shared height is masked.
    EnvUpdate(m_env.get(), nullptr, 0.1f, {2100, 1000, 0}, {0, 1, 0});
    // Zone 6 uses row 7, height 900. Zone 0 below uses row 1, which shares the texture made for
    // the base's 400.
    ASSERT_EQ(m_env->cloudSelect[0].index, 6);
    EXPECT_TRUE(m_env->clouds.planes[0].model);
    EXPECT_FALSE(m_env->clouds.planes[0].alpha);
    EnvUpdate(m_env.get(), nullptr, 0.1f, {300, 1000, 0}, {0, 1, 0});
    ASSERT_EQ(m_env->cloudSelect[0].index, 0);
    EXPECT_TRUE(m_env->clouds.planes[0].alpha);
}

TEST_F(EnvCloudTest, FadeZeroBuildsNoAlphaTextureAndDrawsUnmasked) {
    m_layout.tables[0][0] = Cloud(0, 400);
    Load();
    EXPECT_EQ(Alphas(), 0u);
    EnvUpdate(m_env.get(), nullptr, 0.1f, {100, 100, 0}, {0, 1, 0});
    EXPECT_TRUE(m_env->clouds.planes[0].model);
    EXPECT_FALSE(m_env->clouds.planes[0].alpha);
}

TEST_F(EnvCloudTest, ACameraAtAPlanesAltitudeHidesItAndThePlanesAfterIt) {
    m_layout.tables[0][0] = Cloud(0, 400);
    m_layout.tables[0].push_back(Cloud(0, 2000));
    Zone(1, 1000, 200);  // weight 1 at its centre: the base is not selected
    Zone(1, 1100, 200);
    // Both zones were added with row 1, so the second is switched to row 0 before loading. At 100
    // from its centre its weight is (40000 - 10000) / 40000 = 0.75.
    m_layout.zones[1].row[0] = 0;  // the second zone shows the base's plane at 0.75
    Load();
    EnvUpdate(m_env.get(), nullptr, 0.1f, {1000, 1000, 0}, {0, 1, 0});
    ASSERT_EQ(m_env->cloudSelect.size(), 2u);
    ASSERT_EQ(m_env->cloudSelect[0].index, 0);
    // Up is negative z, so a camera at z -400 is at altitude 400. The heavier zone's plane at 2000
    // comes first in the list, the base's at 400 second.
    EXPECT_EQ(Queued(-5000), 2u);
    EXPECT_EQ(Queued(-400), 1u);   // the second plane's altitude hides only that one
    EXPECT_EQ(Queued(-2000), 0u);  // the first plane's altitude hides both
}

TEST_F(EnvCloudTest, OnlyHorizontalWindMovesTheTexture) {
    m_layout.tables[0][0] = Cloud(0, 400);
    Load();
    EnvUpdate(m_env.get(), nullptr, 0.1f, {100, 100, 0}, {0, 1, 0});
    const float up[3] = {0, 0, 1}, east[3] = {1, 0, 0};
    float before[2] = {m_env->clouds.scroll[0], m_env->clouds.scroll[1]};
    // A vertical wind has no part along the texture, so neither scroll value may move.
    CloudPlaneUpdate(&m_env->clouds, 2.0f, up);
    EXPECT_EQ(m_env->clouds.scroll[0], before[0]);
    EXPECT_EQ(m_env->clouds.scroll[1], before[1]);
    // The step of 2 at cloud speed 0.5 moves the texture by 2 * 0.5 * 0.01 = 0.01 along the wind.
    CloudPlaneUpdate(&m_env->clouds, 2.0f, east);
    EXPECT_FLOAT_EQ(m_env->clouds.scroll[0], before[0] + 2.0f * 0.5f * 0.01f);
}

}  // namespace

}  // namespace EnvCloudTest_cpp
