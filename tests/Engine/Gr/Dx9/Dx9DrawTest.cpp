// Draw batches over the stand-in device: the order of items and passes, vertex-format
// chains inside a layer, lights, per-draw render states, constants and their shadows,
// and a driver error that ends a batch.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/Dx9TestChunk.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <bit>
#include <cstring>

namespace Dx9DrawTest_cpp {

namespace {

// Texture, modulated by the diffuse colour; alpha from the texture.
const GrMatStage kTextured = GrMatStage{0x1 | 0x400 | 0x2 | 0x800, 13, 13, 0, 0, 0, -1, -1, -1};
// Ends the stage list of each pass the tests build, after the one stage that does the texturing.
const GrMatStage kClosing = GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1};

// A batch as the renderer core writes it.
class Dx9TestBatch {
public:
    // The batch record goes in first, so that Run and Status find it again at offset 0. Its byte
    // count stays open here because it covers the records still to be added.
    explicit Dx9TestBatch(uint32_t ambient = 0) {
        m_cmds.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH)->ambient = ambient;
    }
    // Opens a new material group: the draws added after it belong to it until the next call. The
    // collage id is 1 throughout, which the fixture's SetUp maps to texture 7.
    Dx9TestBatch& Shader(uint32_t id, uint32_t flags) {
        auto* rec = m_cmds.Add<DdiCmdBatchMaterial>(DDI_CMD_BATCH_MATERIAL);
        rec->materialId = id;
        rec->stateFlags = flags;
        m_cmds.Add<DdiCmdBatchCollage>(DDI_CMD_BATCH_COLLAGE)->collageId = 1;
        return *this;
    }
    // A geoset draw; the model id names it in the palette calls.
    Dx9TestBatch& Geoset(uint32_t model, uint32_t geoset, uint32_t layer = 0, uint32_t flags = 0,
                         uint32_t lights = 0, uint32_t color = 0xFFFFFFFF) {
        // The record carries the shared defaults of a draw; Params and Dynaset go back to it and
        // change single fields, so they need it to be the last record in the buffer.
        auto* rec = m_cmds.Add<DdiCmdBatchDraw>(DDI_CMD_BATCH_DRAW_GEOSET);
        rec->modelId = model;
        rec->geometryId = geoset;
        rec->sequence = layer;
        rec->materialFlags = flags;
        rec->lightSet = lights;
        rec->color = color;
        return *this;
    }
    // The last draw's constant overrides.
    Dx9TestBatch& Params(const GrDdiParam* params, uint32_t count) {
        // The last record is found by stepping back from the end by the padded size of a draw
        // record. This holds only directly after Geoset or Dynaset; after Shader the step would
        // land inside other records. Only the pointer is stored, so the array has to live until
        // the batch has run.
        auto* rec = m_cmds.At<DdiCmdBatchDraw>(m_cmds.Size() - DdiCmdSize(sizeof(DdiCmdBatchDraw)));
        rec->params = params;
        rec->paramCount = count;
        return *this;
    }
    // A dynaset draw uses the same record as a geoset draw. It is written as one, with the dynaset
    // id in geometryId, and then its command is changed and the frustum id filled in.
    Dx9TestBatch& Dynaset(uint32_t model, uint32_t dynaset, uint32_t frustum) {
        Geoset(model, dynaset);
        auto* rec = m_cmds.At<DdiCmdBatchDraw>(m_cmds.Size() - DdiCmdSize(sizeof(DdiCmdBatchDraw)));
        rec->hdr.cmd = DDI_CMD_BATCH_DRAW_DYNASET;
        rec->frustumId = frustum;
        return *this;
    }
    int32_t Run(uint32_t deviceIndex) {
        // The size is written at each run, not once, so a batch can be run again or grow between
        // runs.
        m_cmds.At<DdiCmdDrawBatch>(0)->bytes = static_cast<uint32_t>(m_cmds.Size());
        return Dx9DdiEntry(deviceIndex, static_cast<uint32_t>(m_cmds.Size()), m_cmds.Data());
    }
    // The handler's own status (the entry counts 2 and 3 as done).
    int32_t Status(Dx9Context* context) {
        // The same size has to be patched in here, since this path goes straight to the dispatcher
        // and does not pass through Run.
        m_cmds.At<DdiCmdDrawBatch>(0)->bytes = static_cast<uint32_t>(m_cmds.Size());
        uint32_t bytes = 0;
        return Dx9DdiDispatch(context->deviceIndex, context, m_cmds.At<DdiCmdRecord>(0), &bytes);
    }

private:
    // Kept after a run, which lets a test send the very same batch twice and compare what the
    // second one causes.
    DdiTestCommands m_cmds;
};

// The common scene for the draw tests: texture 7 in collage 1, materials 1 to 3 with one pass
// each, and the position-only geoset 1. Tests replace an entry, or add others under new ids,
// before they run a batch that names it.
class Dx9DrawTest : public Dx9DevTest {
protected:
    void SetUp() override {
        Dx9DevTest::SetUp();
        m_core.textures[7] = {16, 16, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0};
        // This is the collage that each Shader call names, so stage 0 finds texture 7.
        m_core.textureSets[1] = {7};
        for (uint32_t id = 1; id <= 3; ++id)
            Material(id, 1);
        Geoset(1, GR_FVF_POSITION);
    }
    // A triangle geoset of a vertex format (zeros past the position).
    void Geoset(uint32_t id, uint32_t fvf) {
        // An existing id is overwritten in place. The vertex bytes are all zero, 36 of them for a
        // position-only format at 12 bytes a vertex; the tests look at calls and states, so the
        // shape of the triangle doesn't matter.
        DdiFakeGeoset& g = m_core.geosets[id];
        g.fvf = fvf;
        g.vertexCount = 3;
        g.vertices.assign(size_t{GrFvfGetVertexSize(fvf)} * 3, 0);
        g.indices = {0, 1, 2};
    }
    // All passes are equal copies, so differences between the draws of one item come from the pass
    // number and the flags alone.
    void Material(uint32_t id, uint32_t passes) { m_core.materials[id].passes.assign(passes, {kTextured, kClosing}); }
    // The device opens its scene with the first batch and keeps it to the present.
    std::vector<D3d9DrawRecord> Draws() { return D3d9StandInTakeDraws(); }
};

// Passes are the outer loop and items the inner one, within one material. Material 1 gives 11, 12
// for its first pass and 11, 12 again for its second; then material 2 gives 21 twice. That makes 2
// x 2 + 2 x 1 = 6 draws, from 2 materials with 2 + 2 = 4 passes.
TEST_F(Dx9DrawTest, EachShaderRunsAllItsPassesOverItsItemsBeforeTheNext) {
    Dx9Context* context = MakeDevice();
    Material(1, 2);
    Material(2, 2);
    Dx9TestBatch batch;
    batch.Shader(1, 0).Geoset(11, 1).Geoset(12, 1).Shader(2, 0).Geoset(21, 1);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(m_core.paletteCalls, (std::vector<uint32_t>{11, 12, 11, 12, 21, 21}));
    EXPECT_EQ(Draws().size(), 6u);
    EXPECT_EQ(m_core.counters[GR_COUNTER_DRAW_CALLS], 6u);
    EXPECT_EQ(m_core.counters[GR_COUNTER_MATERIALS], 2u);
    EXPECT_EQ(m_core.counters[GR_COUNTER_MATERIAL_PASSES], 4u);
    // The batch leaves nothing bound.
    EXPECT_EQ(context->drawInBatch, 0u);
    EXPECT_EQ(context->currentVertexShader, nullptr);
    EXPECT_EQ(context->drawState.shaderRecord, nullptr);
    EXPECT_EQ(context->drawState.frustumId, DDI_INVALID_ID);
    // Only the tail of the log counts here, the calls that unbind everything. The size is asserted
    // first because stepping back five from the end of a shorter list would leave the vector.
    std::vector<std::string> calls = Calls("");
    ASSERT_GE(calls.size(), 5u);
    calls.erase(calls.begin(), calls.end() - 5);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetStreamSource(0, 0, 0, 0) = 0x0", "SetIndices(0) = 0x0",
                                               "SetTexture(0, 0) = 0x0", "SetPixelShader(null) = 0x0",
                                               "SetVertexShader(null) = 0x0"}));
}

// Inside a layer, items are grouped by vertex format, with the groups in the order their formats
// first appear. An item thus may overtake earlier ones of the same layer, but never one of an
// earlier layer.
TEST_F(Dx9DrawTest, ItemsOfALayerDrawByVertexFormatInFourChains) {
    MakeDevice();
    const uint32_t formats[] = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), GR_FVF_POSITION | GR_FVF_TEXCOORDS(2)};
    // Geosets 10 to 14 get one format each, so the geoset id in a case stands for a format.
    for (uint32_t i = 0; i < 5; ++i)
        Geoset(10 + i, formats[i]);
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> items;  // (geoset, layer); the model is the item's number
        std::vector<uint32_t> order;
    };
    // In the first case item 5 has the format of item 1 and is drawn right behind it. In the
    // second, item 6 brings a fifth format and comes after item 4 in the last chain. In the third,
    // layer 1 starts afresh: items 3 and 5 share a format and precede item 4, though layer 0 had
    // met the formats the other way round.
    const Case cases[] = {
        {"formats 1 2 3 4 1", {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {10, 0}}, {1, 5, 2, 3, 4}},
        {"a fifth format joins the fourth chain",
         {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {10, 0}, {14, 0}},
         {1, 5, 2, 3, 4, 6}},
        {"a new layer starts new chains after the last",
         {{10, 0}, {11, 0}, {11, 1}, {10, 1}, {11, 1}},
         {1, 2, 3, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The palette calls pile up over all batches of a test, so each case has to start with an
        // empty list.
        m_core.paletteCalls.clear();
        Dx9TestBatch batch;
        batch.Shader(1, 0);
        uint32_t model = 0;
        // The model id is raised before use, so items count from 1 and the palette calls read
        // directly as item numbers.
        for (auto [geoset, layer] : c.items)
            batch.Geoset(++model, geoset, layer);
        ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        EXPECT_EQ(m_core.paletteCalls, c.order);
    }
}

TEST_F(Dx9DrawTest, ALitDrawListsTheEightHighestDirectionalLightsAndSumsEveryAmbient) {
    Dx9Context* context = MakeDevice();
    DdiTestCommands lights;
    for (uint32_t slot = 0; slot < 10; ++slot) {
        auto* light = lights.Add<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
        light->slot = slot;
        // Directional; diffuse and ambient in reversed word order.
        const float data[12] = {0, 0.5f, 0.25f, 0.125f, 0.03f, 0.02f, 0.01f, 0, 0, -1, 0, 100};
        std::memcpy(light->data, data, sizeof data);
    }
    ASSERT_EQ(Run(lights), DDI_STATUS_OK);
    Geoset(2, GR_FVF_POSITION | GR_FVF_NORMAL);
    Geoset(3, GR_FVF_POSITION | GR_FVF_DIFFUSE);
    // A lit texture stage.
    m_core.materials[1].passes = {{GrMatStage{0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0x60, 0, 0, -1, -1, -1}, kClosing}};
    struct Case {
        const char* what;
        uint32_t geoset, drawFlags;
        uint32_t dirCount;
        float ambientRed;
    };
    // The draw flag of the second case removes the directional lights but leaves the ambient sum.
    // A geoset with vertex colours gets neither, even though its light set is full.
    const Case cases[] = {
        {"ten directional lights", 2, 0, 8, 0.1f},
        {"no directional lights by draw flag", 2, 0x1000, 0, 0.1f},
        {"vertex colours: unlit", 3, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9TestBatch batch;
        // The light set is a mask with one bit per slot: 0x3FF has bits 0 to 9 set and so names
        // all ten lights.
        batch.Shader(1, 0x80000).Geoset(1, c.geoset, 0, c.drawFlags, 0x3FF);
        ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        // The light list and the ambient sum stay in the draw state after the batch has ended,
        // unlike the shader and frustum bindings, and can be read here.
        const Dx9DrawState& ds = context->drawState;
        ASSERT_EQ(ds.dirCount, c.dirCount);
        for (uint32_t i = 0; i < ds.dirCount; ++i)
            EXPECT_EQ(ds.dirLights[i], 9 - i);
        EXPECT_EQ(ds.omniCount, 0u);
        EXPECT_NEAR(ds.ambient[0], c.ambientRed, 1e-6);
        EXPECT_NEAR(ds.ambient[2], c.ambientRed * 3, 1e-6);
        // The bound shader reads at most seven directional lights.
        const uint32_t read = std::min(c.dirCount, 7u);
        // Entries 15 to 22 belong to the eight places of the light list, and -1 marks one without
        // a register. With eight lights listed, 15 to 21 have registers and 22 has none; with none
        // listed, all eight are -1.
        for (uint32_t j = 0; j < 8; ++j)
            EXPECT_EQ(context->builtinConstRegs[15 + j] != -1, j < read) << j;
    }
}

// The first pass normally tests less-equal and the later ones equal, so that those only touch
// pixels whose depth the first pass laid down. In Direct3D 9 numbers that is ZFUNC 4, then 3; 8 is
// always. With the bias flag, pass p is moved by -p / 65535, which leaves the first pass at 0.
TEST_F(Dx9DrawTest, DepthStateFollowsThePassAndTheShaderAndDrawFlags) {
    Dx9Context* context = MakeDevice();
    Material(1, 3);
    const float bias1 = -(1.0f / 65535.0f), bias2 = -(2.0f / 65535.0f);
    struct Case {
        const char* what;
        uint32_t shaderFlags, drawFlags;
        bool depthDisabled;
        // Per pass: ZFUNC, ZWRITEENABLE, ZENABLE, DEPTHBIAS
        std::vector<std::array<uint32_t, 4>> passes;
    };
    // Render states are 32-bit words and the depth bias travels as the bits of its float, so the
    // expected values are bit patterns too, not converted numbers.
    const uint32_t b1 = std::bit_cast<uint32_t>(bias1), b2 = std::bit_cast<uint32_t>(bias2);
    const Case cases[] = {
        {"bias on later passes", 0x40000000, 0, false, {{4, 1, 1, 0}, {3, 1, 1, b1}, {3, 1, 1, b2}}},
        {"no bias flag", 0, 0, false, {{4, 1, 1, 0}, {3, 1, 1, 0}, {3, 1, 1, 0}}},
        {"less-equal on every pass", 0, 0x40, false, {{4, 1, 1, 0}, {4, 1, 1, 0}, {4, 1, 1, 0}}},
        {"equal in every case", 0, 0x4, false, {{3, 1, 1, 0}, {3, 1, 1, 0}, {3, 1, 1, 0}}},
        {"no depth test, no writes", 0x180, 0, false, {{4, 0, 0, 0}, {3, 0, 0, 0}, {3, 0, 0, 0}}},
        {"writes off by rule", 0x800000, 0, false, {{4, 0, 1, 0}, {3, 0, 1, 0}, {3, 0, 1, 0}}},
        {"writes only unsorted: unsorted", 0x4400000, 0, false, {{4, 1, 1, 0}, {3, 1, 1, 0}, {3, 1, 1, 0}}},
        {"writes only unsorted: sorted", 0x4400000, 0x20000, false, {{4, 0, 1, 0}, {3, 0, 1, 0}, {3, 0, 1, 0}}},
        {"no depth surface", 0, 0, true, {{8, 0, 1, 0}, {8, 0, 1, 0}, {8, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set directly in the context and in each case, so that the last case's value is the only
        // one that turns depth off and none carries over.
        context->depthDisabled = c.depthDisabled ? 1 : 0;
        Dx9TestBatch batch;
        batch.Shader(1, c.shaderFlags).Geoset(1, 1, 0, c.drawFlags);
        // Taking the draws empties the log, so the three counted below come from this batch alone.
        Draws();
        ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        const std::vector<D3d9DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 3u);
        for (size_t p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            // The record shows the states in force at the draw, including those set earlier and
            // not sent again, which is why each case can look up all four.
            const auto& rs = draws[p].renderStates;
            EXPECT_EQ((std::array<uint32_t, 4>{rs.at(D3DRS_ZFUNC), rs.at(D3DRS_ZWRITEENABLE), rs.at(D3DRS_ZENABLE),
                                               rs.at(D3DRS_DEPTHBIAS)}),
                      c.passes[p]);
        }
    }
}

TEST_F(Dx9DrawTest, TextureFactorFogAndColourWritesFollowTheFlags) {
    Dx9Context* context = MakeDevice();
    struct Case {
        const char* what;
        uint32_t shaderFlags, drawFlags, color;
        bool haze;
        uint32_t textureFactor, fog;
    };
    // The order of the cases matters, because the factor stays in the device between batches. The
    // third case keeps the 0 the second one set, and the last keeps 0x11223344 from the fourth,
    // although both have a model colour of their own.
    const Case cases[] = {
        {"model colour as factor", 0x20000, 0, 0x80FF0000, true, 0x80FF0000, 1},
        {"factor reset to zero", 0x60000, 0, 0x80FF0000, true, 0, 1},
        {"factor kept", 0, 0, 0x12345678, true, 0, 1},
        {"fog off by draw flag", 0x20000, 0x100, 0x11223344, true, 0x11223344, 0},
        {"fog off without haze", 0, 0, 0xFFFFFFFF, false, 0x11223344, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context->hazeEnabled = c.haze ? 1 : 0;
        Dx9TestBatch batch;
        batch.Shader(1, c.shaderFlags).Geoset(1, 1, 0, c.drawFlags, 0, c.color);
        Draws();
        ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        const std::vector<D3d9DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].renderStates.at(D3DRS_TEXTUREFACTOR), c.textureFactor);
        EXPECT_EQ(draws[0].renderStates.at(D3DRS_FOGENABLE), c.fog);
        EXPECT_EQ(draws[0].renderStates.at(D3DRS_COLORWRITEENABLE), 15u);
    }
}

// The colour is packed as alpha, red, green, blue, while the constant is in red, green, blue,
// alpha order. 0x80FF0000 therefore becomes 1, 0, 0 and 128 / 255 = 0.50196.
TEST_F(Dx9DrawTest, ABinaryPassReadsTheModelColourAsAPixelConstant) {
    MakeDevice();
    DdiFakeMaterial& m = m_core.materials[5];
    // The last argument names the constant the pixel code reads; here it is the built-in model
    // colour in place of a user constant.
    m.chunk = Chunk({TestTechnique{"high"}}, {}, kVertexTokens, "grModelColor");
    m.passes = {{kTextured, kClosing}};
    Dx9TestBatch batch;
    batch.Shader(5, 0).Geoset(1, 1, 0, 0, 0, 0x80FF0000);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    const std::vector<D3d9DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].pixelShader);
    EXPECT_EQ(draws[0].psConstants.at(0), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.501960814f}));
}

TEST_F(Dx9DrawTest, AUserPixelConstantTakesTheDrawsOverrideElseTheDevicesValueElseZero) {
    MakeDevice();
    DdiFakeMaterial& m = m_core.materials[5];
    m.chunk = Chunk({TestTechnique{"high"}}, {});  // "myTint" at c0: user constant 0
    m.passes = {{kTextured, kClosing}};
    // Overrides are matched by constant index, not by place. The entry for constant 2 is there to
    // show that it leaves constant 0 alone.
    static const GrDdiParam kOverrides[] = {{0, {1, 2, 3, 4}}, {2, {9, 9, 9, 9}}};
    struct Case {
        const char* what;
        uint32_t overrides;
        std::vector<float> device;
        std::array<float, 4> c0;
    };
    // The first case supplies an override and a device value together, which proves the
    // precedence. In the last, the register is written with zeros instead of keeping the 5, 6, 7,
    // 8 of the case before.
    const Case cases[] = {
        {"the draw's override", 2, {5, 6, 7, 8}, {1, 2, 3, 4}},
        {"the device's value", 0, {5, 6, 7, 8}, {5, 6, 7, 8}},
        {"neither", 0, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_core.constants = c.device;
        Dx9TestBatch batch;
        batch.Shader(5, 0).Geoset(1, 1).Params(kOverrides, c.overrides);
        ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        const std::vector<D3d9DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].psConstants.at(0), c.c0);
    }
}

// The entry 0x100 names slot 0; the slot is replaced by its transform, 3, and the flag is kept, so
// the core is asked for 0x103. The four matrix values it answers go to stage 0, and the limits 1
// and -1 themselves are accepted.
TEST_F(Dx9DrawTest, BumpPassesSetTheStagesMatricesAndCheckTheirRange) {
    MakeDevice();
    TestTechnique tech{"high"};
    tech.samplers = {0};
    tech.codes = {0};
    tech.entries = {0x100};    // slot 0 with the bump flag
    tech.passFlags = 0x400;
    DdiFakeMaterial& m = m_core.materials[5];
    m.chunk = Chunk({tech}, {{0, {}}});
    m.genValues = {3};  // slot 0 is transform 3
    m.passes = {{kTextured, kClosing}};
    m_core.bumpPalette = {0.5f, -0.25f, 1.0f, -1.0f};
    Dx9TestBatch batch;
    batch.Shader(5, 0).Geoset(1, 1);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(m_core.bumpIndices, std::vector<uint32_t>{0x103});
    const std::vector<D3d9DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The four matrix states have consecutive numbers, so k walks through them; each holds the
    // bits of a float.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(draws[0].stageStates.at({0, D3DTSS_BUMPENVMAT00 + k}),
                  std::bit_cast<uint32_t>(m_core.bumpPalette[k]));
    struct Case {
        float value;
        const char* text;
    };
    // 0xFFFFFFFF read as a float is not a number and would fail the range check as well. Its own
    // message shows that the check for an unfilled matrix comes first.
    const Case cases[] = {
        {std::bit_cast<float>(0xFFFFFFFFu), "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1"},
        {1.5f, "fabs(perturbMatrix[coord][0][0]) <= 1.0f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the first value is spoilt and the other three stay in range, so the stop must name
        // element [0][0].
        m_core.bumpPalette[0] = c.value;
        EXPECT_FATAL(batch.Run(kIndex), c.text);
        // The stop left the batch half done: start the next from a clean draw state.
        Context()->drawInBatch = 0;
        Context()->drawState = Dx9DrawState{};
    }
}

// The shader takes dot products with the columns of the matrix, so register r holds column r. With
// the cells numbered 1 to 16 row by row, the first register is 1, 5, 9, 13 and the third 3, 7, 11,
// 15.
TEST_F(Dx9DrawTest, ATransformedCoordinateGetsItsMatrixTransposedOverTheRowsItsShaderReads) {
    Dx9Context* context = MakeDevice();
    Geoset(2, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1));
    TestTechnique tech{"high"};
    tech.samplers = {0};
    tech.codes = {0x8000};  // coordinate set 0 through a 2D transform
    tech.entries = {0};
    tech.passFlags = 0x800;
    tech.vertexShader = 2;  // generated
    DdiFakeMaterial& m = m_core.materials[5];
    m.chunk = Chunk({tech}, {{0, {}}});
    m.genValues = {5};  // slot 0 is transform 5
    m.passes = {{kTextured, kClosing}};
    // Each cell has its own value, so a matrix sent without transposing, or from the wrong row,
    // can't pass by chance.
    for (uint32_t i = 0; i < 16; ++i)
        m_core.texTransform.push_back(float(i + 1));
    Dx9TestBatch batch;
    batch.Shader(5, 0).Geoset(1, 2);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(m_core.texTransformIndices, std::vector<uint32_t>{5});
    const std::vector<D3d9DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // A bound entry packs two numbers: the count of registers in the high 16 bits and the first
    // register in the low 16. -1 means the shader doesn't read the constant, so that is ruled out
    // before the word is split.
    const int32_t word = context->builtinConstRegs[39];
    ASSERT_NE(word, -1);
    ASSERT_EQ(static_cast<uint32_t>(word) >> 16, 3u);
    const uint32_t reg = static_cast<uint32_t>(word) & 0xFFFF;
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(draws[0].vsConstants.at(reg + r), (std::array<float, 4>{float(r + 1), float(r + 5), float(r + 9),
                                                                           float(r + 13)}))
            << r;
}

TEST_F(Dx9DrawTest, ConstantShadowsSkipUnchangedRangesButNotRegistersFrom53) {
    Dx9Context* context = MakeDevice();
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // These two writes fill the shadows: vertex registers 50 and 51 and pixel registers 6 and 7
    // now hold 1 to 8. The unchanged cases below compare against them, so they have to come first
    // in the table, before later cases write over the same registers.
    Dx9SetVertexConstants(context, 50, a, 2);
    Dx9SetPixelConstants(context, 6, a, 2);
    Calls("");
    struct Case {
        const char* what;
        bool pixel;
        uint32_t reg, count;
        float first;
        bool sent;
    };
    const Case cases[] = {
        {"an unchanged vertex range", false, 50, 2, 1, false},
        {"a range reaching register 53", false, 52, 2, 5, true},
        {"register 60 again", false, 60, 1, 1, true},
        {"one register of a range differs", false, 49, 2, 1, true},
        {"an unchanged pixel range", true, 6, 2, 1, false},
        {"a pixel range reaching register 8", true, 7, 2, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float values[8];
        std::memcpy(values, a, sizeof values);
        values[0] = c.first;
        if (c.pixel)
            Dx9SetPixelConstants(context, c.reg, values, c.count);
        else
            Dx9SetVertexConstants(context, c.reg, values, c.count);
        // A range goes out whole in one call or not at all, so the count is 1 even where two
        // registers are sent.
        EXPECT_EQ(Calls(c.pixel ? "SetPixelShaderConstantF" : "SetVertexShaderConstantF").size(), c.sent ? 1u : 0u);
    }
    // The shadowed part of a range that was sent is kept.
    EXPECT_EQ(context->vsConstants[49][0], 1.0f);
    EXPECT_EQ(context->vsConstants[52][0], 5.0f);

    // A second batch like the first sends no state and no constant again.
    Dx9TestBatch batch;
    batch.Shader(1, 0x80000).Geoset(1, 1);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    // Drops what the first run logged; the checks below then see the second run only.
    Calls("");
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(Calls("SetRenderState"), std::vector<std::string>{});
    EXPECT_EQ(Calls("SetVertexShaderConstantF"), std::vector<std::string>{});
}

// Without user clip planes, the plane takes the place of the projection's z column. The third
// register becomes 0, 1, 0, -2, so a vertex gets z = y - 2, which is 0 on the plane, and the near
// test at z = 0 cuts what lies below. Otherwise the column stays 0, 0, 2, 0 and the device gets
// the plane transformed: 0, 0.5, 0, -2.
TEST_F(Dx9DrawTest, OneClipPlaneBecomesTheProjectionsNearPlaneWithoutUserClipPlanes) {
    // View: scale 2; projection: identity. The plane y = 2 in the world is y = 1 for the
    // inverse transpose of view x projection.
    m_core.view = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // Three positions of 12 bytes and no indices, which is why the draw is a plain DrawPrimitive
    // of one triangle.
    m_core.dynasets[4] = DdiFakeGeoset{GR_FVF_POSITION, std::vector<uint8_t>(36), 3, {}};
    struct Case {
        const char* what;
        uint32_t compat;
        std::array<float, 4> wvpColumn2;       // third register of grWorldViewProj
        std::vector<float> devicePlane;         // clip plane 0 as the device has it; empty: none
    };
    const Case cases[] = {
        {"emulated", COMPAT_NO_USER_CLIP_PLANES, {0, 1, 0, -2}, {}},
        {"user clip planes", 0, {0, 0, 2, 0}, {0, 0.5f, 0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9Context* context = MakeDevice(Adapter(), c.compat);
        DdiTestCommands planes;
        // The 16 extra bytes hold the four floats of one plane, which follow the fixed part of the
        // record.
        auto* rec = planes.Add<DdiCmdSetClipPlanes>(DDI_CMD_SET_CLIP_PLANES, 16);
        rec->count = 1;
        rec->inFrame = 1;
        const float plane[4] = {0, 1, 0, -2};
        std::memcpy(DdiCmdClipPlanes(rec), plane, sizeof plane);
        ASSERT_EQ(Run(planes), DDI_STATUS_OK);
        Dx9TestBatch draw;
        draw.Shader(1, 0).Dynaset(9, 4, 5);
        Draws();
        ASSERT_EQ(draw.Run(kIndex), DDI_STATUS_OK);
        const std::vector<D3d9DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].call, "DrawPrimitive");
        EXPECT_EQ(draws[0].primitiveCount, 1u);
        const int32_t word = context->builtinConstRegs[5];
        ASSERT_NE(word, -1);
        // The low half of the word is the first register of the matrix; two further on is the
        // register with its z column.
        EXPECT_EQ(draws[0].vsConstants.at((static_cast<uint32_t>(word) & 0xFFFF) + 2), c.wvpColumn2);
        if (c.devicePlane.empty()) {
            EXPECT_EQ(context->clipFrustumId, DDI_INVALID_ID);
        } else {
            EXPECT_EQ(context->clipFrustumId, 5u);
            const std::array<float, 4> p = draws[0].clipPlanes.at(0);
            EXPECT_EQ(std::vector<float>(p.begin(), p.end()), c.devicePlane);
        }
        // The compatibility flags are given when the device is made, so each case needs a device
        // of its own and must remove it before the next.
        Destroy();
    }
}

// Two items are queued so that the stop shows: the first draw fails, is still counted, and the
// second is never tried. The error flag then holds back whole batches, which answer OK without
// drawing, until the present posts the message and clears the flag.
TEST_F(Dx9DrawTest, ADriverErrorOnADrawEndsTheBatchAndThePresentPostsIt) {
    Dx9Context* context = MakeDevice();
    Dx9TestBatch batch;
    batch.Shader(1, 0).Geoset(1, 1).Geoset(2, 1);
    D3d9StandInFault("DrawIndexedPrimitive", D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(batch.Status(context), DDI_STATUS_SKIPPED);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 1u);
    EXPECT_EQ(context->driverError, 1u);
    EXPECT_EQ(m_core.counters[GR_COUNTER_DRAW_CALLS], 1u);
    // Inside the scene the next batch is skipped whole.
    EXPECT_EQ(batch.Status(context), DDI_STATUS_OK);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 0u);
    // Emptied right before the present, so that the message found afterwards is the one it posts.
    m_os.messages.clear();
    Present();
    EXPECT_EQ(m_os.messages, std::vector<uint32_t>{DX9_MSG_DRIVER_ERROR});
    EXPECT_EQ(context->driverError, 0u);
}

// State 139 is the ambient render state. The second batch carries the same ambient and sends
// nothing.
TEST_F(Dx9DrawTest, ABatchOpensTheSceneAndAnAmbientChangeIsSentOnce) {
    Dx9Context* context = MakeDevice();
    ASSERT_EQ(context->inScene, 0u);
    Dx9TestBatch batch(0x00404040);
    batch.Shader(1, 0).Geoset(1, 1);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(context->inScene, 1u);
    EXPECT_EQ(Calls("SetRenderState(139, ").size(), 1u);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(Calls("SetRenderState(139, ").size(), 0u);
    // A lost device that cannot be reset yet answers 2; the next batch resets it and draws.
    D3d9StandInFault("Present", D3DERR_DEVICELOST);
    Present();
    ASSERT_EQ(context->devLost, 1u);
    D3d9StandInFault("Reset", D3DERR_DEVICELOST, 2);
    Draws();
    // The inner status is needed here, since Run reports a batch turned away by a lost device as
    // done. No scene may be left open by such a batch.
    EXPECT_EQ(batch.Status(context), DDI_STATUS_DEVICE_LOST);
    EXPECT_EQ(context->inScene, 0u);
    EXPECT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_EQ(Draws().size(), 1u);
}

}  // namespace

}  // namespace Dx9DrawTest_cpp
