// Binary materials over the stand-in device, from "DX9S" chunks the test builds: the
// technique for the device and the shader quality, pass records (cull, layers, mapped
// texture entries, shaders), the anisotropic upgrade, fog colours, and the chunks refused
// at load in favour of the stage material.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/Dx9TestChunk.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/GrDev.h"
#include "Support/LogCapture.h"

namespace Dx9ShaderBinaryTest_cpp {

namespace {

// Each test writes a fake material into the core with Material, loads it with
// Dx9ShaderGetOrCreate, applies pass 0 and reads the outcome from the pass info or the context's
// state caches. The order matters: the chunk, the device versions and the quality have to be in
// place before the material is loaded. The stage material that Material adds gives a refused or
// unsuitable chunk something to draw with, so a test can tell the two outcomes apart.
class Dx9ShaderBinaryTest : public Dx9DevTest {
protected:
    // A binary material with a one-stage stage material to fall back on.
    void Material(uint32_t id, std::vector<uint8_t> chunk, uint32_t flags = 0) {
        DdiFakeMaterial& m = m_core.materials[id];
        m.chunk = std::move(chunk);
        m.stateFlags = flags;
        m.passes = {{GrMatStage{0x1 | 0x2, 0, 0, 0, 0, 0, -1, -1, -1}, GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1}}};
    }
    // The pass flags of the material's pass 0, or -1 when it drew as a stage material.
    int64_t Drawn(Dx9Context* context, uint32_t id) {
        Dx9PassInfo info{};
        uint32_t last = 0;
        // A failed apply gives -2, so it cannot be mistaken for the stage material's -1.
        if (Dx9ShaderApplyPass(context, id, 0, &info, &last) != 1)
            return -2;
        // Only a binary pass sets constMap here. Widening the flags to 64 bits keeps them
        // non-negative, so even a pass with all 32 bits set would not read as -1.
        return info.constMap ? int64_t{info.passFlags} : -1;
    }
};

struct ChoiceCase {
    const char* what;
    std::vector<std::pair<const char*, uint32_t>> techniques;  // name, minimum pixel shader version
    uint32_t pixelVersion, quality;
    int64_t drawn;  // the technique's index, or -1 for the stage material
    uint32_t logged;
};

TEST_F(Dx9ShaderBinaryTest, TheTechniqueSuitsTheDeviceAndTheQuality) {
    Dx9Context* context = MakeDevice();
    // Versions hold the major number in the high byte and the minor in the low one: 3.0, 2.0 and
    // 1.1, from the most demanding technique down.
    const std::vector<std::pair<const char*, uint32_t>> hml = {{"high", 0x0300}, {"medium", 0x0200}, {"low", 0x0101}};
    // Device and quality each rule techniques out. At quality 3 a 2.0 device cannot run "high"
    // (3.0), so index 1 is drawn; at quality 1 a 3.0 device could run all three but takes "low",
    // index 2. A lone "high" is still used at quality 1, while quality 0 gives the stage material
    // whatever the device can run.
    const ChoiceCase cases[] = {
        {"a 2.0 device at quality 3 takes m", hml, 0x0200, 3, 1, 0},
        {"a 3.0 device at quality 1 takes l", hml, 0x0300, 1, 2, 0},
        {"a lone h at quality 1 is the fallback", {{"high", 0x0200}}, 0x0300, 1, 0, 0},
        {"quality 0 takes the stage material", hml, 0x0300, 0, -1, 0},
        {"nothing the device runs", {{"high", 0x0300}}, 0x0200, 3, -1, 0},
        {"an unknown letter is taken and logged", {{"xtra", 0x0101}, {"low", 0x0101}}, 0x0300, 1, 0, 1},
    };
    // Each case has its own id, so none of them meets the shader object of an earlier case.
    uint32_t id = 10;
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestTechnique> techniques;
        for (size_t t = 0; t < c.techniques.size(); ++t) {
            TestTechnique tech{c.techniques[t].first, c.techniques[t].second};
            // Every technique gets its own flag bit: 0x10000, 0x20000, 0x40000. The pass flags
            // that come back therefore tell which technique was chosen; index 1 must give 0x20000.
            tech.passFlags = 0x10000u << t;
            techniques.push_back(tech);
        }
        Material(id, Chunk(techniques, {}));
        // The high word 0xFFFF marks a pixel shader version, as in a shader's first token; the
        // case supplies only the low word.
        context->adapterInfo.pixelShaderVersion = 0xFFFF0000 | c.pixelVersion;
        context->shaderQuality = c.quality;
        CLogCapture log;
        Dx9ShaderGetOrCreate(context, id);
        const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        // This has to stop the test on a mismatch, because lines[0] is read below.
        ASSERT_EQ(lines.size(), c.logged);
        if (c.logged) {
            EXPECT_NE(lines[0].find("Invalid shader technique name for " + std::to_string(id) + "."),
                      std::string::npos);
        }
        EXPECT_EQ(Drawn(context, id), c.drawn < 0 ? -1 : int64_t{0x10000} << c.drawn);
        ++id;
    }
    // The vertex shader version counts as well.
    TestTechnique vs3{"high", 0x0101, 0x0300};
    // This technique needs only pixel shader 1.1 but vertex shader 3.0. The pixel version left by
    // the last case is 3.0 and quality 3 shuts nothing out, so the 2.0 vertex version set next is
    // the one thing that rules it out.
    Material(id, Chunk({vs3}, {}));
    context->adapterInfo.vertexShaderVersion = 0xFFFE0200;
    context->shaderQuality = 3;
    Dx9ShaderGetOrCreate(context, id);
    EXPECT_EQ(Drawn(context, id), -1);
}

TEST_F(Dx9ShaderBinaryTest, PassRecordsTakeCullLayersMappedEntriesAndShaders) {
    Dx9Context* context = MakeDevice();
    TestTechnique tech{"high"};
    // These are indexes into the chunk's sampler records, not layers. Stage 0 takes record 1,
    // which has layer 6 and the address state, and stage 1 takes record 0 with layer 4.
    tech.samplers = {1, 0};
    tech.codes = {0x100 | 0x0, 0x1, 0xFFFFFFFF};
    // The low bits of an entry are a slot in the material's layer map. 0x101 keeps its 0x100 and
    // swaps slot 1 for layer 9, giving 0x109; slot 5 lies outside the two-entry map and 0xFFFFFFFF
    // names no slot, so both give -1.
    tech.entries = {0x101, 0x5, 0xFFFFFFFF};
    tech.passFlags = 0x2;
    tech.vertexFlags = 0x1;
    Material(3, Chunk({tech}, {{4, {}}, {6, {1u << D3DSAMP_ADDRESSU, 3}}}), 0x1000);
    m_core.materials[3].genValues = {7, 9};  // the layer map: slot 0 is layer 7, slot 1 layer 9
    Dx9Shader* shader = Dx9ShaderGetOrCreate(context, 3);
    ASSERT_TRUE(shader->IsReady());
    // Reading the calls also empties the record, so the count of SetPixelShader below starts from
    // this point.
    Calls("");
    Dx9PassInfo info{};
    uint32_t last = 0;
    ASSERT_EQ(Dx9ShaderApplyPass(context, 3, 0, &info, &last), 1u);
    EXPECT_EQ(last, 1u);
    ASSERT_EQ(info.stageCount, 2u);
    EXPECT_EQ(info.stageLayers[0], 6u);
    EXPECT_EQ(info.stageLayers[1], 4u);
    // Texture coordinates are counted by the codes, not by the samplers: three codes against two
    // stages.
    ASSERT_EQ(info.texCoordCount, 3u);
    EXPECT_EQ(info.stageTextures[0], 0x109);
    EXPECT_EQ(info.stageTextures[1], -1);  // slot 5 is beyond the map
    EXPECT_EQ(info.stageTextures[2], -1);
    EXPECT_EQ(context->rsValue[D3DRS_CULLMODE], 2u);
    EXPECT_EQ(context->rsValue[D3DRS_ALPHABLENDENABLE], 1u);
    // 256 is D3DTTFF_PROJECTED. Stage 0, whose code and entry carry 0x100, gets it; stage 1, whose
    // code and entry do not, keeps the default and so has no dirty bit.
    EXPECT_EQ(context->tssValue[0][D3DTSS_TEXTURETRANSFORMFLAGS], 256u);
    EXPECT_FALSE(context->tssDirty[1] & (1u << D3DTSS_TEXTURETRANSFORMFLAGS));
    EXPECT_EQ(context->samplerValue[0][D3DSAMP_ADDRESSU], 3u);
    ASSERT_EQ(info.constPairs, 1u);
    EXPECT_NE(context->currentPixelShader, nullptr);
    EXPECT_EQ(Calls("SetPixelShader").size(), 1u);
    // The same shader again is not set again.
    Dx9ShaderApplyPass(context, 3, 0, &info, &last);
    EXPECT_TRUE(Calls("SetPixelShader").empty());

    Dx9VertexProgram program;
    shader->VertexProgram(0, &program);
    EXPECT_GE(program.vertexShaderId, 0);
    EXPECT_EQ(program.flags, 0x1u | 0x10u);
    EXPECT_EQ(program.texCoordCount, 3u);
    EXPECT_EQ(program.texCoordCodes[0], 0x100u);

    // The material's own cull flag wins over the pass's; an index past the shaders is generated.
    tech.vertexShader = 2;
    Material(4, Chunk({tech}, {{4, {}}, {6, {}}}), 0x4);
    Dx9ShaderGetOrCreate(context, 4)->VertexProgram(0, &program);
    EXPECT_EQ(program.vertexShaderId, -1);
    Dx9ShaderApplyPass(context, 4, 0, &info, &last);
    // Material 3 left the cull mode at 2, so a clear dirty bit shows that this pass put the state
    // back and did not merely leave it alone.
    EXPECT_FALSE(context->rsDirty[0] >> D3DRS_CULLMODE & 1);  // back at its default, 3

    // Releasing the materials frees their shader ids.
    Dx9ShaderRelease(context, 3);
    Dx9ShaderRelease(context, 4);
    // A released id leaves an empty slot in the array, so the slots are checked and not the
    // array's size.
    for (DxShaderSlot* slot : context->shaderCache->m_shaderData)
        EXPECT_EQ(slot, nullptr);
}

TEST_F(Dx9ShaderBinaryTest, AnisotropyUpgradesEachBlockThatAllowsIt) {
    Dx9Context* context = MakeDevice();
    m_core.metrics[GR_METRIC_TEX_FILTER_MODE] = 1;
    m_core.metrics[GR_METRIC_CAPS] = 0x4;  // level 8
    TestTechnique tech{"high"};
    tech.samplers = {0, 1, 2, 3};
    // Values follow the mask in ascending state order, so in the third block 2 is the mip filter
    // and 16 the anisotropy. A block that sets its own minification filter or anisotropy is left
    // as it is: the first stays at point filtering and the third keeps 16. The other two are
    // raised to anisotropic minification (3), linear mips (2) and level 8, even the empty one.
    Material(5, Chunk({tech}, {{0, {1u << D3DSAMP_MINFILTER, 1}},
                               {1, {1u << D3DSAMP_MIPFILTER, 2}},
                               {2, {1u << D3DSAMP_MAXANISOTROPY | 1u << D3DSAMP_MIPFILTER, 2, 16}},
                               {3, {}}}));
    Dx9PassInfo info{};
    uint32_t last = 0;
    Dx9ShaderGetOrCreate(context, 5);
    ASSERT_EQ(Dx9ShaderApplyPass(context, 5, 0, &info, &last), 1u);
    struct Expected {
        uint32_t minFilter, mipFilter, anisotropy;
    } expected[] = {{1, 0, 1}, {3, 2, 8}, {1, 2, 16}, {3, 2, 8}};
    for (uint32_t s = 0; s < 4; ++s) {
        // A state without a dirty bit is at its default, and its cached value is not to be relied
        // on, so the default is looked up instead.
        auto value = [&](uint32_t state) {
            return (context->samplerDirty[s] >> state & 1) ? context->samplerValue[s][state]
                                                           : Dx9SamplerStateDefault(state);
        };
        EXPECT_EQ(value(D3DSAMP_MINFILTER), expected[s].minFilter) << s;
        EXPECT_EQ(value(D3DSAMP_MIPFILTER), expected[s].mipFilter) << s;
        EXPECT_EQ(value(D3DSAMP_MAXANISOTROPY), expected[s].anisotropy) << s;
    }
}

TEST_F(Dx9ShaderBinaryTest, PassFlagsChooseTheFogColour) {
    Dx9Context* context = MakeDevice();
    context->hazeEnabled = 1;
    context->hazeColorArgb = 0xFF203040;
    // Three pass flags replace the haze colour with a fixed one; with no flag set the context's
    // haze colour is used. From the second case on the expected colour differs from the one
    // before, so a value left over would fail.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x80, 0}, {0x100, 0xFF7F7F7F}, {0x200, 0xFFFFFFFF}, {0, 0xFF203040}};
    uint32_t id = 30;
    for (const auto& [flags, fog] : cases) {
        TestTechnique tech{"high"};
        tech.passFlags = flags;
        Material(id, Chunk({tech}, {}));
        Dx9ShaderGetOrCreate(context, id);
        Dx9PassInfo info{};
        uint32_t last = 0;
        // The id moves on only after this apply, which must use the material just created.
        ASSERT_EQ(Dx9ShaderApplyPass(context, id++, 0, &info, &last), 1u);
        EXPECT_EQ(context->rsValue[D3DRS_FOGCOLOR], fog) << std::hex << flags;
    }
}

TEST_F(Dx9ShaderBinaryTest, ChunksADrawWouldStopOnAreRefusedForTheStageMaterial) {
    Dx9Context* context = MakeDevice();
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
    };
    TestTechnique unknownState{"high"};
    unknownState.renderStates = {1u << 9, 0, 2};  // a state the cache does not manage
    TestTechnique unknownSampler{"high"};
    unknownSampler.samplers = {0};
    TestTechnique shortBlock{"high"};
    // Two mask words come first, then one value for each bit set. Two states are named here but
    // only one value follows.
    shortBlock.renderStates = {1u << D3DRS_CULLMODE | 1u << D3DRS_FILLMODE, 0, 1};
    TestTechnique eight{"high"};
    // All eight refer to the same sound record, so the count is the only thing wrong.
    eight.samplers = {0, 0, 0, 0, 0, 0, 0, 0};
    TestTechnique threeColours{"high"};
    // Index 2 is past the chunk's shaders, so the vertex program would be generated. Its three
    // codes each ask for a colour output, and a vertex shader has only oD0 and oD1.
    threeColours.vertexShader = 2;
    threeColours.codes = {0x2002C, 0x2002C, 0x2002C};
    threeColours.entries = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<uint8_t> corrupt = Chunk({TestTechnique{"high"}}, {});
    corrupt[0x18] = 0xFF;  // more techniques than the table holds
    const Case cases[] = {
        {"a render state without a default", Chunk({unknownState}, {})},
        {"a sampler state without a default", Chunk({unknownSampler}, {{0, {1u << 12, 0}}})},
        {"a block shorter than its mask", Chunk({shortBlock}, {})},
        {"eight samplers in a pass", Chunk({eight}, {{0, {}}})},
        {"a vertex shader the device refuses", Chunk({TestTechnique{"high"}}, {}, {0xFFFE0101, 0x31, 0x0000FFFF})},
        {"a pixel shader where the vertex shader goes", Chunk({TestTechnique{"high"}}, {}, kPixelTokens)},
        {"three colour outputs from generated coordinates", Chunk({threeColours}, {})},
        {"a chunk that does not validate", corrupt},
    };
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material(id, c.chunk);
        CLogCapture log;
        // Taken before the load, because checking a chunk can create shaders on the device; the
        // count must be the same once the material has been loaded and drawn.
        const uint32_t live = D3d9StandInLiveObjects();
        Dx9Shader* shader = Dx9ShaderGetOrCreate(context, id);
        // A refused chunk does not make the load fail: the shader is ready, with the stage
        // material's passes.
        EXPECT_TRUE(shader->IsReady());
        const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Invalid shader data for " + std::to_string(id) + "."), std::string::npos);
        EXPECT_EQ(Drawn(context, id), -1);
        EXPECT_EQ(D3d9StandInLiveObjects(), live);  // no probe left behind
        ++id;
    }
    // The same material with a sound chunk draws as a binary one.
    Material(id, Chunk({TestTechnique{"high"}}, {}));
    Dx9ShaderGetOrCreate(context, id);
    // 0 is the pass flags of a default technique, which differs from the -1 of the stage material.
    EXPECT_EQ(Drawn(context, id), 0);
    DdiTestCommands cmds;
    // The command stream must accept the binary material too, not only the direct calls above.
    cmds.Add<DdiCmdPrepareMaterial>(DDI_CMD_PREPARE_MATERIAL)->materialId = id;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
}

}  // namespace

}  // namespace Dx9ShaderBinaryTest_cpp
