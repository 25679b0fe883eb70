/*
 * Checks the sky of an environment: how many layers the dome blends and with what weights, cloud
 * scrolling, the sun, the materials used with and without shaders, ramps read from an archive, and
 * the changes a fireworks show makes. A test fills the layout, loads it, and calls Update for a
 * camera position, which selects the sky zones and rebuilds the sky to match. Queued then collects
 * the models to draw. Some tests write to the base parameters of the loaded environment, and these
 * edits show after the next Update.
 */
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/EnvSky.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"

#include "MapGrFixture.h"
#include "MapWriter/EnvWriter.h"

#include <cmath>
#include <memory>

namespace EnvSkyTest_cpp {

namespace {

const float ENV_SKY_RECT[4] = {0, 0, 3072, 3072};
// Sky rows refer to these names by position: 0 is the sun, 1 and 2 are the clouds.
const char16_t ENV_SKY_NAMES[] = u"sun.tga\0cloud1.tga\0cloud2.tga\0";
// Marks a texture slot of a sky row as unused.
constexpr uint16_t NONE = 0xFFFF;

struct EnvSkyEnvDeleter {
    void operator()(CEnvironment* environment) const { EnvDestroy(environment); }
};
using EnvSkyEnvPtr = std::unique_ptr<CEnvironment, EnvSkyEnvDeleter>;

// A sky row without textures (or with the sun's), scroll 1 raw (32768 ~ 0, 0 = -1).
EnvWriterBytes Sky(uint16_t scroll1 = 32768, uint8_t sunSize = 0, uint16_t sun = NONE) {
    // The sun is the fourth slot; the two cloud textures are the second and third.
    const uint16_t strings[4] = {NONE, NONE, NONE, sun};
    return EnvWriterSky(128, strings, 0, scroll1, 32768, sunSize, false, 0);
}

class EnvSkyTest : public MapGrFixture {
protected:
    void SetUp() override {
        MapGrFixture::SetUp();
        EnvWriterAddDefaults(&m_layout);
    }
    void TearDown() override {
        // The environment is released while the strings and the graphics fixture still exist.
        m_env.reset();
        EnvStrReset();
        MapGrFixture::TearDown();
    }
    CEnvironment* Load() {
        EnvWriterBytes bytes = EnvWriterBuild(m_layout);
        m_env.reset(EnvCreateFromChunk(ENV_SKY_RECT, uint32_t(bytes.size()), bytes.data(), ENV_SKY_NAMES, nullptr, nullptr));
        EXPECT_TRUE(m_env);
        return m_env.get();
    }
    void Update(float x, float y, float dt = 0.1f) { EnvUpdate(m_env.get(), nullptr, dt, {x, y, 0}, {0, 1, 0}); }
    uint32_t Queued() {
        MapModelList list;
        EnvQueueModels(m_env.get(), {0, 0, -100}, &list);
        return list.Count();
    }
    uint32_t DomeState() const {
        uint32_t shader, state, collage, flags, sort;
        IGrMaterialGetRenderInfo(IGrMaterialFromHandle(m_env->sky.domeMaterial), &shader, &state, &collage, &flags,
                                 &sort);
        // Checked on each call, so a test that asks for the state also covers the dome's sort
        // value.
        EXPECT_EQ(sort, 3u);
        return state;
    }

    EnvWriterLayout m_layout;
    EnvSkyEnvPtr m_env;
};

TEST_F(EnvSkyTest, OneSelectedEnvironmentSetsNoBlendConstants) {
    Load();
    Update(100, 100);
    EXPECT_EQ(m_env->sky.layerCount, 1u);
    // A null result means the constant was not set; a single layer has nothing to blend.
    EXPECT_EQ(Constant("skyBlendWeights0"), nullptr);
    EXPECT_EQ(Constant("skyBlendWeights1"), nullptr);
    EXPECT_EQ(Queued(), 1u);  // the dome; no second clouds, no sun
}

TEST_F(EnvSkyTest, OfThreeSkyZonesTheTwoHeaviestAreDrawnReweighted) {
    // Becomes row 1 of the sky table, after the default row 0.
    m_layout.tables[5].push_back(Sky());
    EnvWriterZone full, half, quarter;
    full.row[5] = half.row[5] = quarter.row[5] = 1;
    full.x = 1000, full.y = 1000, full.outer = 200, full.inner = 150;  // weight 1 at the centre
    half.x = 1100, half.y = 1000, half.outer = 200;                    // (40000 - 10000) / 40000 = 0.75
    quarter.x = 850, quarter.y = 1000, quarter.outer = 200;            // (40000 - 22500) / 40000 = 0.4375
    // The heaviest zone is deliberately not first, so the expected indices 1 and 2 show an order
    // by weight and not by position.
    m_layout.zones = {quarter, full, half};
    Load();
    Update(1000, 1000);
    const auto& select = m_env->skySelect;
    ASSERT_EQ(select.size(), 2u);
    EXPECT_EQ(select[0].index, 1);
    EXPECT_EQ(select[1].index, 2);
    // The two kept weights are divided by their own sum, 1 + 0.75 = 1.75, giving about 0.571 and
    // 0.429. The third zone's 0.4375 is dropped and takes no share.
    EXPECT_FLOAT_EQ(select[0].weight, 1.0f / 1.75f);
    EXPECT_FLOAT_EQ(select[1].weight, 0.75f / 1.75f);
    EXPECT_EQ(m_env->sky.layerCount, 2u);
    const float* weights = Constant("skyBlendWeights0");
    ASSERT_TRUE(weights);
    EXPECT_FLOAT_EQ(weights[3], 1.0f / 1.75f);
    EXPECT_FLOAT_EQ(Constant("skyBlendWeights1")[3], 0.75f / 1.75f);

    // Back outside: one layer again, the materials rebuilt for it.
    Update(2800, 2800);
    EXPECT_EQ(m_env->sky.layerCount, 1u);
}

TEST_F(EnvSkyTest, AZoneOverTheBaseGetsTwoLayersAfterTheBaseAlone) {
    m_layout.tables[5].push_back(Sky());
    EnvWriterZone zone;
    zone.row[5] = 1;
    zone.x = 1000, zone.y = 1000, zone.outer = 200;  // 0.75 at 100 from its centre: (zone, base)
    m_layout.zones = {zone};
    Load();
    // Starts with the base alone, so the next update has to go from one layer to two.
    Update(2800, 2800);
    EXPECT_EQ(m_env->sky.layerCount, 1u);
    Update(1100, 1000);
    ASSERT_EQ(m_env->skySelect.size(), 2u);
    // Index -1 stands for the base environment; zones count from 0.
    EXPECT_EQ(m_env->skySelect[1].index, -1);
    EXPECT_EQ(m_env->sky.layerCount, 2u);
}

TEST_F(EnvSkyTest, ANegativeScrollRunsBackwardsThroughFmod) {
    m_layout.tables[5].push_back(Sky(0));  // scroll -1
    m_layout.baseRow[5] = 1;
    Load();
    ASSERT_EQ(m_env->base.params.sky.scroll1, -1.0f);
    Update(100, 100, 4.0f);
    // Four seconds at scroll -1 give -4 / 32 = -0.125.
    EXPECT_FLOAT_EQ(m_env->sky.cloudScroll[0], -4.0f / 32.0f);
    // Called for its side effect: the scroll constant is read after the models have been queued.
    Queued();
    const float* scroll = Constant("skyCloudScroll1");
    ASSERT_TRUE(scroll);
    EXPECT_LT(scroll[0], 0.0f);
    // -0.125 / (2 pi) is about -0.0199. fmod keeps the sign, where wrapping into 0 to 1 would give
    // about 0.980.
    EXPECT_FLOAT_EQ(scroll[0], std::fmod(-0.125f / (2.0f * 3.14159265358979f), 1.0f));
}

TEST_F(EnvSkyTest, ASunSizeOfZeroRemovesTheSun) {
    // Sun size 40 with name 0, so the dome and the sun are both queued.
    m_layout.tables[5].push_back(Sky(32768, 40, 0));
    m_layout.baseRow[5] = 1;
    Load();
    Update(100, 100);
    ASSERT_TRUE(m_env->sky.sun);
    EXPECT_EQ(Queued(), 2u);
    // Changes the loaded parameters directly; the sun is removed by the update that follows.
    m_env->base.params.sky.sunSize = 0.0f;
    Update(100, 100);
    EXPECT_FALSE(m_env->sky.sun);
    EXPECT_EQ(Queued(), 1u);
}

TEST_F(EnvSkyTest, WithoutProgramsTheDomeTakesALayeredMaterial) {
    struct Case {
        const char* name;
        int32_t caps;
        bool refuse;
        bool program;
    };
    const Case cases[] = {
        {"programs", MAP_GR_ALL_CAPS, false, true},
        {"a refused program", MAP_GR_ALL_CAPS, true, false},
        {"no shaders", 0x100000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh device, so the fixture is torn down and set up by hand. The last
        // case is left standing for the framework's own TearDown.
        TearDown();
        SetUp();
        // Capabilities have to be set before Load, as the sky picks its kind of material from
        // them.
        SetMetric(GR_METRIC_CAPS, c.caps);
        // Makes a material preparation fail although the capabilities allow programs, so the dome
        // has to fall back.
        if (c.refuse)
            m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, 1);
        Load();
        Update(100, 100);
        EXPECT_EQ((DomeState() & GR_SHADER_PROGRAM) != 0, c.program);
        // The cloud dome depends on the capabilities alone: it is still made when the dome's
        // program was refused.
        EXPECT_EQ(m_env->sky.cloudDome != nullptr, c.caps == MAP_GR_ALL_CAPS);
    }
}

// Without shaders a sky ramp named by its archive file id is read from the archive and kept
// in 16-bit colour with its mip levels; a ramp the archive lacks is the placeholder.
TEST_F(EnvSkyTest, WithoutShadersAnArchiveRampIsKeptIn16BitsWithItsMips) {
    CTempFolder temp;
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                       nullptr);
    ASSERT_NE(archive, nullptr);
    // Id paths do not name an archive, so the one just opened is made the default for looking them
    // up.
    FileSetDefaultArchive(archive);
    // One colour throughout, so averaging leaves each mip level with that same colour.
    const MdlBytes dds = ModelWriterDds(16, 8, std::vector<uint32_t>(16 * 8, 0xFF2040C0u));
    HFile file = FileOpenArchiveId(archive, 0x2200, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, dds.data(), uint32_t(dds.size()));
    HandleClose(file);
    char16_t ramp[FILE_ID_PATH_CHARS], missing[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x2200, ramp);
    // Nothing is written under 0x2201, so this path leads to no file.
    FileMakeIdPath(0x2201, missing);

    SetMetric(GR_METRIC_CAPS, 0x100000);
    Load();
    Update(100, 100);
    // The rest checks the path without shaders and would mean nothing if they were in use.
    ASSERT_FALSE(m_env->sky.m_useShaders);
    SkyPreloadRamp(&m_env->sky, ramp);
    SkyPreloadRamp(&m_env->sky, missing);
    CIGrTexture* texture = IGrTextureFromHandle(m_env->sky.rampCache.at(ramp));
    EXPECT_EQ(texture->m_data->GetFormat(), uint32_t(GR_FORMAT_RGB565));
    Coord2u dims{};
    uint32_t levels = 0, flags = 0;
    texture->m_data->GetInfo(&dims, &levels, &flags);
    EXPECT_EQ(dims.x, 16u);
    EXPECT_EQ(dims.y, 8u);
    // 16x8, 8x4, 4x2, 2x1 and 1x1 make five levels.
    EXPECT_EQ(levels, 5u);
    // Every level holds the ramp's one colour: red 4 of 31, green 16 of 63, blue 23 or 24.
    for (uint32_t level = 0; level < levels; ++level) {
        void* bits = nullptr;
        uint32_t format = 0;
        IGrTextureGetLevel(texture, level, &bits, &format, &dims);
        const uint16_t pixel = *static_cast<const uint16_t*>(bits);
        EXPECT_EQ(pixel >> 11, 4) << level;
        EXPECT_EQ(pixel >> 5 & 63, 16) << level;
        // Blue 0xC0 is 192: dropping the low bits gives 192 / 8 = 24, scaling gives 192 * 31 / 255
        // = 23.3. Either rounding is accepted.
        EXPECT_NEAR(pixel & 31, 23.5, 0.5) << level;
    }
    // The handles may differ, so the texture data behind them is compared.
    EXPECT_EQ(IGrTextureFromHandle(m_env->sky.rampCache.at(missing))->m_data,
              IGrTextureFromHandle(m_env->sky.m_placeHolderTexture)->m_data);
    // The environment is released before the archive is closed, and file work has to finish before
    // the temporary folder goes at the end of the scope.
    m_env.reset();
    HandleClose(archive);
    EXPECT_TRUE(WaitFilesIdle());
}

TEST_F(EnvSkyTest, DuringFireworksTheBaseLosesItsCloudsAndGetsANightLook) {
    const uint16_t strings[4] = {NONE, 1, 2, NONE};
    m_layout.tables[5].push_back(EnvWriterSky(128, strings, 0, 32768, 32768, 0, false, 0));
    m_layout.baseRow[5] = 1;
    Load();
    Update(100, 100);
    EXPECT_TRUE(m_env->sky.hasSecondClouds);
    EXPECT_EQ(Queued(), 2u);  // dome and cloud dome
    // Kept for comparison, because starting the show overwrites the base parameters in place.
    const EnvParams before = m_env->base.params;

    EnvStartFireworks(m_env.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    CFireworks* show = m_env->fireworks;
    ASSERT_TRUE(show);
    // Passes another selector while a show is running; the same show with selector 0 must remain.
    EnvStartFireworks(m_env.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);  // changes nothing
    EXPECT_EQ(m_env->fireworks, show);
    EXPECT_EQ(show->selector, 0u);
    EXPECT_EQ(m_env->base.params.sky.cloud1, nullptr);
    EXPECT_EQ(m_env->base.params.fog.colour[0], 0);
    EXPECT_EQ(m_env->base.params.post.bloom, 0.6f);
    Update(100, 100);
    EXPECT_FALSE(m_env->sky.hasSecondClouds);
    EXPECT_EQ(m_env->sky.layerTextures.size(), 2u);  // the ramp and the second clouds' placeholders
    EXPECT_EQ(Queued(), 2u);  // the dome and the show; no cloud dome

    // Puts the saved base parameters back at once, but the second clouds return with the next
    // Update.
    EnvStopFireworks(m_env.get());
    EXPECT_FALSE(m_env->fireworks);
    EXPECT_EQ(m_env->base.params.sky.cloud1, before.sky.cloud1);
    EXPECT_EQ(m_env->base.params.fog.colour[0], before.fog.colour[0]);
    Update(100, 100);
    EXPECT_TRUE(m_env->sky.hasSecondClouds);
}

}  // namespace

}  // namespace EnvSkyTest_cpp
