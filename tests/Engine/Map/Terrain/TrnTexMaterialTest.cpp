// Texture phase 5 on the recording back end: the costs of finishing a chunk, the shiny
// condition, the material each device capability word and validation answer leads to, and
// the overlay display mode.
#include <gtest/gtest.h>

#include <vector>

#include "../MapGrFixture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnShaderData.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexMaterial.h"
#include "Support/Fatal.h"

namespace TrnTexMaterialTest_cpp {

namespace {

// The cube source is a lambda without captures, so it reaches the texture through this static and
// not through the fixture.
HandleRec* s_cube = nullptr;

// Supplies the images that earlier phases would have made, so a test can set the capability word,
// queue a chunk at phase 5, finish it and look at the material it was given.
class TrnTexMaterialTest : public MapGrFixture {
protected:
    void SetUp() override {
        MapGrFixture::SetUp();
        MapParams params{};
        params.rect[2] = params.rect[3] = 3072.0f;
        m_terrain = TrnCreateTerrain(&params, 0);
        s_cube = GrTextureCreateSolid(0xFF336699u);
        TrnTexSetCubeSource([](const Coord3f&) { return s_cube; });
    }
    void TearDown() override {
        // The source is unset before its texture is closed. The terrain goes before the handles
        // the test holds, and the base fixture comes last because all of these calls still need
        // its back end.
        TrnTexSetCubeSource(nullptr);
        TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
        TrnTexAbandon(&m_terrain->tex);
        TrnDestroy(m_terrain);
        for (HandleRec* h : m_held)
            HandleClose(h);
        HandleClose(s_cube);
        MapGrFixture::TearDown();
    }
    void Caps(int32_t caps) { SetMetric(GR_METRIC_CAPS, caps); }
    // Queues phase 5 of the chunk with its images made.
    CTrnChunk* Queue(int32_t texLevel, bool hi, float maxZ = -10.0f) {
        // Clears what an earlier call left, so the new task is the head of the queue and a test
        // may call this repeatedly.
        TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
        TrnTexAbandon(&m_terrain->tex);  // images a refused step left
        CTrnChunk* chunk = TrnChunkGet(&m_terrain->chunkMgr, {0, 0});
        chunk->texLevel = texLevel;
        chunk->flags = hi ? CHUNK_FLAG_HI_DETAIL : 0;
        chunk->maxZ = maxZ;
        TrnTaskAdd(&m_terrain->taskMgr, TASK_TEXTURE, 1, {0, 0});
        reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&m_terrain->taskMgr, TASK_TEXTURE))->phase = 5;
        CTrnTex& tex = m_terrain->tex;
        // A low quality chunk has a colour image of 1024 >> level and a light map a quarter as
        // wide: 512 and 128 at level 1. A high detail chunk has just the 256 light map, as it
        // draws from the atlas.
        uint32_t d = 1024u >> texLevel;
        tex.m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, {hi ? 256u : d / 4, hi ? 256u : d / 4}, 0, nullptr);
        if (!hi)
            tex.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {d, d}, 0, nullptr);
        return chunk;
    }
    // The hi argument must match the one given to Queue. The result is null if the chunk was left
    // without a pending material.
    CIGrMaterial* Finish(bool hi) {
        // More than any finish costs, so a refusal here is a failure.
        int32_t allowance = 2000;
        bool ran = hi ? TrnTexFinishHi(&m_terrain->tex, m_terrain, &allowance)
                      : TrnTexFinishLo(&m_terrain->tex, m_terrain, &allowance);
        EXPECT_TRUE(ran);
        // Finishing uses up both images; the light map lives on as the chunk's light texture.
        EXPECT_EQ(m_terrain->tex.m_lightMap, nullptr);
        EXPECT_EQ(m_terrain->tex.m_loResBuffer, nullptr);
        CTrnChunk* chunk = TrnChunkFind(m_terrain, {0, 0});
        EXPECT_NE(chunk->lightTexture, nullptr);
        return chunk->pendingMaterial ? IGrMaterialFromHandle(chunk->pendingMaterial) : nullptr;
    }
    // A built-in material file over the chunk's textures, kept until the test ends.
    CIGrMaterial* File(uint32_t id, std::vector<HandleRec*> textures, uint32_t flags) {
        TrnShaderBlob blob = TrnShaderGet(id);
        // Holding the handle keeps the returned material alive for comparison until TearDown
        // closes it.
        m_held.push_back(GrMaterialCreateFromData(blob.size, blob.data, uint32_t(textures.size()), textures.data(), 0,
                                                  nullptr, flags));
        return IGrMaterialFromHandle(m_held.back());
    }
    HandleRec* Atlas() const { return m_terrain->tex.atlas.atlasTexture; }
    HandleRec* Light() const { return TrnChunkFind(m_terrain, {0, 0})->lightTexture; }
    // Counts the prepare commands recorded since the back end was last cleared, one for each
    // material put to the device.
    size_t Validations() const { return m_fake.Records(DDI_CMD_PREPARE_MATERIAL).size(); }
    uint32_t MaterialFlags(CIGrMaterial* material) const {
        uint32_t shader, state, collage, flags, sort;
        IGrMaterialGetRenderInfo(material, &shader, &state, &collage, &flags, &sort);
        return flags;
    }
    // The number of texture ids in the material's collage, that is, how many textures it samples.
    uint32_t Layers(CIGrMaterial* material) const {
        uint32_t shader, state, collage, flags, sort, count = 0;
        const uint32_t* ids;
        IGrMaterialGetRenderInfo(material, &shader, &state, &collage, &flags, &sort);
        IGrIdObjectQuery(collage, &count, &ids);
        return count;
    }

    CTerrain* m_terrain = nullptr;
    std::vector<HandleRec*> m_held;
};

constexpr int32_t NO_PROGRAMS = 0x2008000 | 0x1000000;
// Differs from NO_PROGRAMS in the bit 0x200 alone, so that bit is what separates the program path
// from the built-in materials in these tests.
constexpr int32_t PROGRAMS = 0x200 | 0x8000 | 0x1000000 | 0x2000000;

TEST_F(TrnTexMaterialTest, FinishingAChunkCostsItsLevel) {
    // The field needs is the smallest allowance accepted, and left is what remains of the given
    // allowance afterwards.
    struct Case {
        int32_t level;
        bool hi;
        int32_t needs, allowance, left;
    };
    // Level 0 at low quality starts with 1000 but costs 1300, so it leaves −300. The others cost
    // exactly what they need: level 2 takes 90 of 100 and leaves 10.
    const Case cases[] = {
        {1, false, 900, 900, 0}, {0, false, 1000, 1000, -300}, {2, false, 90, 100, 10},
        {3, false, 50, 50, 0},   {0, true, 500, 700, 200},
    };
    Caps(NO_PROGRAMS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level * 10 + c.hi);
        Queue(c.level, c.hi);
        int32_t allowance = c.needs - 1;
        // Captures the allowance by reference, so each call sees the value set just before it.
        auto finish = [&] {
            return c.hi ? TrnTexFinishHi(&m_terrain->tex, m_terrain, &allowance)
                        : TrnTexFinishLo(&m_terrain->tex, m_terrain, &allowance);
        };
        EXPECT_FALSE(finish());
        // The refused step must keep the light map, because the second call finishes the same task
        // from it.
        EXPECT_NE(m_terrain->tex.m_lightMap, nullptr);
        allowance = c.allowance;
        EXPECT_TRUE(finish());
        EXPECT_EQ(allowance, c.left);
    }
    // High detail exists at level 0 only, so this combination is fatal.
    Queue(1, true);
    int32_t allowance = 1000;
    EXPECT_FATAL(TrnTexFinishHi(&m_terrain->tex, m_terrain, &allowance), "level == 0");
    m_terrain->tex.m_displayMode = 2;
    Queue(1, false);
    allowance = 1000;
    EXPECT_FATAL(TrnTexFinishLo(&m_terrain->tex, m_terrain, &allowance),
                 "No valid case for switch variable 'm_displayMode'");
    // Mode 1 is valid but needs an overlay texture, and none is set here.
    m_terrain->tex.m_displayMode = 1;
    Queue(1, false);
    allowance = 1000;
    EXPECT_FATAL(TrnTexFinishLo(&m_terrain->tex, m_terrain, &allowance), "m_overlayTexture");
    m_terrain->tex.m_displayMode = 0;
}

TEST_F(TrnTexMaterialTest, OnlyGroundBelowTheShinyHeightOfAShinyTerrainGetsAShinyMaterial) {
    struct Case {
        float strength, height;
        uint32_t quality;
        bool shiny;
        uint32_t file;
    };
    // The chunk's maxZ of −50 counts as a height of 50, as heights grow towards negative z. A
    // shiny height of 49 misses it and 50 just includes it, while a strength of 0 rules shine out
    // whatever the height.
    const Case cases[] = {
        {0.0f, 1000.0f, 0, false, TRN_SHADER_HI_PLAIN_MAT0},
        {0.5f, 49.0f, 0, false, TRN_SHADER_HI_PLAIN_MAT0},
        {0.5f, 50.0f, 0, true, TRN_SHADER_HI_SHINY_SIMPLE_MAT},
        {0.5f, 50.0f, 3, true, TRN_SHADER_HI_SHINY_MAT},
    };
    Caps(NO_PROGRAMS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height + c.strength);
        CTrnTex& tex = m_terrain->tex;
        tex.shinyStrength = c.strength;
        tex.shinyHeight = c.height;
        TrnTexSetQuality(&tex, c.quality);
        Queue(0, true, -50.0f);
        CIGrMaterial* material = Finish(true);
        // The order has to match the stages of the material file: three times the atlas, the
        // light, then the shiny texture for the full variant only, and the cube last.
        std::vector<HandleRec*> textures = {Atlas(), Atlas(), Atlas(), Light()};
        if (c.file == TRN_SHADER_HI_SHINY_MAT)
            textures.push_back(tex.shinyTexture);
        if (c.shiny)
            textures.push_back(s_cube);
        // Compares pointers, which works because an identical file, texture list and flags yield
        // the same material object.
        EXPECT_EQ(material, File(c.file, textures, c.shiny ? 0x1000000 : 0));
    }
    // Without the shiny capabilities the plain material serves.
    Caps(0x1000000);
    // Strength, height and quality still hold the last row's values, which gave a shiny material,
    // so the change comes from the capability word alone.
    Queue(0, true, -50.0f);
    CIGrMaterial* plain = Finish(true);
    EXPECT_EQ(plain, File(TRN_SHADER_HI_PLAIN_MAT0, {Atlas(), Atlas(), Atlas(), Light()}, 0));
    TrnTexSetQuality(&m_terrain->tex, 0);
}

TEST_F(TrnTexMaterialTest, DevicesWithoutProgramsGetTheBuiltInMaterialOfTheVariant) {
    Caps(NO_PROGRAMS);
    // The variant selects between the two plain files for high detail; the low quality material
    // keeps two layers and no flags under both.
    for (uint32_t variant = 0; variant < 2; ++variant) {
        m_terrain->tex.materialVariant = variant;
        Queue(0, true);
        CIGrMaterial* hi = Finish(true);
        EXPECT_EQ(hi, File(variant ? TRN_SHADER_HI_PLAIN_MAT1 : TRN_SHADER_HI_PLAIN_MAT0,
                           {Atlas(), Atlas(), Atlas(), Light()}, 0));
        Queue(2, false);
        CIGrMaterial* material = Finish(false);
        EXPECT_EQ(MaterialFlags(material), 0u);
        EXPECT_EQ(Layers(material), 2u);
    }
    // Built-in materials are used without asking the device.
    EXPECT_EQ(Validations(), 0u);
}

TEST_F(TrnTexMaterialTest, ARefusedProgramCostsOneValidationAndLaterChunksTakeThePasses) {
    Caps(PROGRAMS);
    // One nonzero status makes the device refuse the next material; the one after it gets the
    // default answer and is accepted.
    m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, 7);
    Queue(0, true);
    CIGrMaterial* first = Finish(true);
    EXPECT_EQ(Validations(), 2u);  // the program refused, the passes accepted
    // Points at the live array, so later checks read current values. An entry is 1 while untried,
    // 0 once refused and 2 once accepted; entry 0 is the high detail program, entry 1 the passes.
    const uint32_t* state = m_terrain->tex.programState;
    EXPECT_EQ(state[0], 0u);
    EXPECT_EQ(state[1], 2u);
    EXPECT_EQ(MaterialFlags(first), 0x1000000u);
    EXPECT_EQ(Layers(first), 3u);  // the fourth stage samples nothing
    Queue(0, true);
    EXPECT_EQ(Finish(true), first);  // without the light texture, one material serves every chunk
    // The remembered answers spare the second chunk any validation.
    EXPECT_EQ(Validations(), 2u);
    // A device that takes the program material: one validation, then none.
    m_terrain->tex.programState[0] = m_terrain->tex.programState[1] = 1;
    // Resets the record so that the count of 1 below covers just the two chunks that follow.
    m_fake.Clear();
    Queue(0, true);
    CIGrMaterial* program = Finish(true);
    EXPECT_EQ(MaterialFlags(program), 0x1000400u);
    EXPECT_EQ(Layers(program), 4u);
    Queue(0, true);
    EXPECT_EQ(MaterialFlags(Finish(true)), 0x1000400u);
    EXPECT_EQ(Validations(), 1u);
    EXPECT_EQ(state[0], 2u);
    // Both refused: the three fixed layers.
    m_terrain->tex.programState[0] = m_terrain->tex.programState[1] = 1;
    // One refusal for the program and one for the passes, which leaves the layered material that
    // needs no validation.
    m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, 7);
    m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, 7);
    Queue(0, true);
    CIGrMaterial* layered = Finish(true);
    EXPECT_EQ(MaterialFlags(layered), 0u);
    EXPECT_EQ(Layers(layered), 3u);
    // Low-quality chunks: their own program state.
    Queue(1, false);
    // Entries 0 and 1 both hold a refusal by now, yet the low quality program is still tried,
    // because its answer is kept in entry 2.
    EXPECT_EQ(MaterialFlags(Finish(false)), 0x1000400u);
    EXPECT_EQ(state[2], 2u);
}

TEST_F(TrnTexMaterialTest, TheOverlayModeDrawsTheOverlayWithoutTheLightTexture) {
    Caps(PROGRAMS);
    HandleRec* overlay = GrTextureCreateSolid(0xFF00FF00u);
    m_terrain->tex.m_displayMode = 1;
    // Has to be set before a chunk is finished, since mode 1 without an overlay is fatal.
    m_terrain->tex.m_overlayTexture = overlay;
    Queue(1, false);
    CIGrMaterial* low = Finish(false);
    EXPECT_EQ(Layers(low), 2u);
    EXPECT_EQ(MaterialFlags(low), 0u);
    Queue(0, true);
    // One layer more than the plain layered material has for high detail.
    EXPECT_EQ(Layers(Finish(true)), 4u);
    // The device could run programs, but the overlay mode goes past them, so nothing is put to
    // validation.
    EXPECT_EQ(Validations(), 0u);
    m_terrain->tex.m_displayMode = 0;
}

}  // namespace

}  // namespace TrnTexMaterialTest_cpp
