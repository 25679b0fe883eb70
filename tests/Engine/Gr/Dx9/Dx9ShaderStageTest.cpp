// Stage materials over the stand-in device: what the renderer core is asked for, the
// blocks a pass compiles to (seen as the device calls its application makes from the
// defaults), alpha tests, retries with fewer stages, generation codes, fog colours, and
// DDI_CMD_PREPARE_MATERIAL.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Support/Fatal.h"

#include <algorithm>

namespace Dx9ShaderStageTest_cpp {

namespace {

// Builds a stage with its last two fields at -1. A test that needs a program sets the field
// afterwards.
GrMatStage Stage(int32_t inputs, int32_t colorOp, int32_t alphaOp, int32_t flags = 0, int32_t layer = 0,
                 int32_t array = 0, int32_t transform = -1) {
    return GrMatStage{inputs, colorOp, alphaOp, flags, layer, array, transform, -1, -1};
}
// Builds the entry that ends a pass. Its blend mode travels in the field that holds the colour
// operation in an ordinary stage, and its layer, array and transform are -1.
GrMatStage Closing(int32_t mode, int32_t flags = 0) {
    return GrMatStage{0, mode, 24, flags, -1, -1, -1, -1, -1};
}

// Spells a call as the device log does, result included, so a call that failed would not match.
// Rs(D3DRS_CULLMODE, 1) gives "SetRenderState(22, 1) = 0x0".
std::string Rs(uint32_t state, uint32_t value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ") = 0x0";
}

// Texture, modulated by the diffuse colour; alpha from the texture.
const GrMatStage kDx9ShaderStageTextured = Stage(0x1 | 0x400 | 0x2 | 0x800, 13, 13);

// What one application left behind, gathered by Apply: its result, the pass description and the
// render states it sent, in order.
struct Applied {
    uint32_t result;
    Dx9PassInfo info;
    std::vector<std::string> renderStates;  // the device calls of the application
};

class Dx9ShaderStageTest : public Dx9DevTest {
protected:
    // Makes the material's object, then applies a pass from there.
    static Applied Apply(Dx9Context* context, uint32_t material, uint32_t pass = 0) {
        Applied a{};
        // Compiling comes first so that the calls it makes are dropped by the next line. What is
        // logged afterwards belongs to the application alone.
        Dx9ShaderGetOrCreate(context, material);
        Calls("");
        uint32_t last = 0;
        a.result = Dx9ShaderApplyPass(context, material, pass, &a.info, &last);
        a.renderStates = Calls("SetRenderState");
        // Drops the other kinds of call, so the next reading starts from an empty log.
        Calls("");
        return a;
    }
};

// The core is asked for one entry more than the device has stages, because the closing entry takes
// a place too: 2 stages give 3.
TEST_F(Dx9ShaderStageTest, ADevicesStagesBoundWhatTheCoreIsAskedFor) {
    D3d9StandInAdapter adapter = Adapter();
    adapter.caps.maxSimultaneousTextures = 2;
    Dx9Context* context = MakeDevice(adapter);
    ASSERT_EQ(context->adapterInfo.maxTextureStages, 2u);
    m_core.materials[3].passes = {{kDx9ShaderStageTextured, Closing(0)}};
    m_core.passLimits.clear();
    Dx9ShaderGetOrCreate(context, 3);
    ASSERT_FALSE(m_core.passLimits.empty());
    EXPECT_EQ(m_core.passLimits[0], 3u);
}

TEST_F(Dx9ShaderStageTest, OneTexturedStageWithBlendZeroLeavesOnlyCullingAndStencilInItsRenderBlock) {
    Dx9Context* context = MakeDevice();
    m_core.materials[3].passes = {{kDx9ShaderStageTextured, Closing(0)}};
    Calls("");
    Dx9ShaderGetOrCreate(context, 3);
    // Compiling may call the device as well, so its calls are dropped before the pass is applied.
    Calls("");
    Dx9PassInfo info{};
    uint32_t last = 0;
    ASSERT_EQ(Dx9ShaderApplyPass(context, 3, 0, &info, &last), 1u);
    EXPECT_EQ(last, 1u);
    const std::vector<std::string> calls = Calls("");
    // rfind from position 0 matches at the start of the line only. The comma in the prefixes below
    // ends the stage number, so stage 1 would not also match 10.
    auto count = [&](const std::string& prefix) {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    std::vector<std::string> rs;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(rs),
                 [](const std::string& c) { return c.rfind("SetRenderState", 0) == 0; });
    // States that equal the device defaults are left out of the block, so the whole list can be
    // compared. Culling is set to none and the stencil pass operation to replace.
    EXPECT_EQ(rs, (std::vector<std::string>{Rs(D3DRS_CULLMODE, 1), Rs(D3DRS_STENCILPASS, 3)}));
    // Stage 0: modulate (its default) with the diffuse colour as argument 2 (not current)
    // and the texture's alpha; the sampler filters linearly with point mips.
    EXPECT_GT(count("SetTextureStageState(0, "), 0);
    EXPECT_EQ(count("SetTextureStageState(1, "), 0);
    EXPECT_EQ(count("SetSamplerState(1, "), 0);
    EXPECT_EQ(context->tssValue[0][D3DTSS_COLORARG2], 0u);
    EXPECT_EQ(context->tssValue[0][D3DTSS_ALPHAOP], 4u);
    EXPECT_EQ(context->samplerValue[0][D3DSAMP_MINFILTER], 2u);
    EXPECT_EQ(context->samplerValue[0][D3DSAMP_MIPFILTER], 1u);
    EXPECT_EQ(info.stageCount, 1u);
    EXPECT_EQ(info.texCoordCount, 1u);
    EXPECT_EQ(info.texCoordCodes[0], 0u);
    EXPECT_EQ(info.stageLayers[0], 0u);
    EXPECT_EQ(info.stageTextures[0], -1);
    EXPECT_EQ(info.constMap, nullptr);
}

// func is a D3DCMP value: 4 passes alpha up to and including ref, 7 passes alpha from ref upwards.
struct AlphaCase {
    int32_t mode;
    int32_t stageFlags;
    uint32_t func, ref;
};

TEST_F(Dx9ShaderStageTest, AlphaTestsFollowTheBlendModeAndTheHighReference) {
    Dx9Context* context = MakeDevice();
    // The flag 0x40000 selects the high reference: mode 7 then tests from 192 up. Mode 2 tests
    // from the other side, where the reference is 255 - 192 = 63 with the flag and 255 - 128 = 127
    // without. Mode 5 keeps a reference of 0 even with it.
    const AlphaCase cases[] = {
        {2, 0x40000, 4, 63}, {2, 0, 4, 127}, {1, 0, 7, 128}, {5, 0x40000, 7, 0},
        {8, 0, 4, 254},      {7, 0x40000, 7, 192}, {12, 0, 7, 1},
    };
    // A new number for each case, so no case is served the shader compiled for an earlier one.
    uint32_t material = 10;
    for (const AlphaCase& c : cases) {
        m_core.materials[material].passes = {{Stage(0x1 | 0x2, 0, 0, c.stageFlags), Closing(c.mode)}};
        Applied a = Apply(context, material);
        ASSERT_EQ(a.result, 1u) << c.mode;
        EXPECT_EQ(context->rsValue[D3DRS_ALPHATESTENABLE], 1u) << c.mode;
        EXPECT_EQ(context->rsValue[D3DRS_ALPHABLENDENABLE], 1u) << c.mode;
        // ALPHAFUNC's default is 8 and ALPHAREF's 0: a value at its default is left out.
        const uint32_t funcBit = 1u << D3DRS_ALPHAFUNC, refBit = 1u << D3DRS_ALPHAREF;
        // A value counts only while its dirty bit is set; otherwise the default stands in for it.
        // Both states are numbered below 32, so their bits are in the first word. The mode 5 case
        // needs this for its reference of 0.
        EXPECT_EQ((context->rsDirty[0] & funcBit) ? context->rsValue[D3DRS_ALPHAFUNC] : 8u, c.func) << c.mode;
        EXPECT_EQ((context->rsDirty[0] & refBit) ? context->rsValue[D3DRS_ALPHAREF] : 0u, c.ref) << c.mode;
        ++material;
    }
}

TEST_F(Dx9ShaderStageTest, ARefusedStageMakesThePassAskAgainWithAStageLess) {
    // The compatibility flag 0x400 makes this device refuse the bump stage, although its limits
    // would allow it.
    Dx9Context* context = MakeDevice(Adapter(), 0x400);
    const GrMatStage bump = Stage(0x1 | 0x2, 23, 13);
    m_core.materials[4].passes = {{bump, kDx9ShaderStageTextured, Closing(0)}};
    // What the core hands out when it is asked for fewer entries than the full chain has.
    m_core.materials[4].smaller = {kDx9ShaderStageTextured, Closing(0)};
    m_core.passLimits.clear();
    Applied a = Apply(context, 4);
    ASSERT_EQ(a.result, 1u);
    // The first request is the device's own limit. The chain that came back had three entries, so
    // the second request is for one less, 2: a textured stage and its closing entry.
    EXPECT_EQ(m_core.passLimits, (std::vector<uint32_t>{5, 2}));
    EXPECT_EQ(a.info.stageCount, 1u);

    // Without the compatibility flag the bump stage is taken.
    Dx9ShaderDestroyAll(context);
    Dx9StateReset(context);
    // The flag is read when a material is compiled. The shaders were destroyed above, so the next
    // Apply compiles again and sees the change.
    context->adapterInfo.compatFlags = 0;
    m_core.passLimits.clear();
    a = Apply(context, 4);
    EXPECT_EQ(m_core.passLimits, (std::vector<uint32_t>{5}));
    EXPECT_EQ(a.info.stageCount, 2u);
    // Colour operation 23 of the material becomes 22 on the device, D3DTOP_BUMPENVMAP.
    EXPECT_EQ(context->tssValue[0][D3DTSS_COLOROP], 22u);

    // A chain with no usable stage at any count leaves the material unready.
    m_core.materials[5].passes = {{Stage(0x1, 1, 13), Closing(0)}};
    DdiTestCommands cmds;
    cmds.Add<DdiCmdPrepareMaterial>(DDI_CMD_PREPARE_MATERIAL)->materialId = 5;
    EXPECT_EQ(Run(cmds), DDI_STATUS_NULL);
    // The same command is pointed at the material that compiled, so the two statuses differ by the
    // material alone.
    cmds.At<DdiCmdPrepareMaterial>(0)->materialId = 4;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
}

TEST_F(Dx9ShaderStageTest, GenerationCodesComeFromTheCoordinateSourcesAndTextureEntries) {
    Dx9Context* context = MakeDevice();
    // The negative array values choose generated coordinates: -3 gives 0x2228, -2 gives 0x22B and
    // -1 gives 0x22C. The last stage has array 1 and transform 2, and its code is 0x8001.
    m_core.materials[6].passes = {{Stage(0x1 | 0x2, 0, 0, 0, 0, -3), Stage(0x1 | 0x2, 13, 13, 0, 1, -2),
                                   Stage(0x1 | 0x2, 13, 13, 0, 2, -1), Stage(0x1 | 0x2, 13, 13, 0x800000, 3, 1, 2),
                                   Closing(0)}};
    m_core.materials[6].stateFlags = 0x40;  // cull clockwise in the pass flags
    Dx9Shader* shader = Dx9ShaderGetOrCreate(context, 6);
    ASSERT_TRUE(shader->IsReady());
    Dx9VertexProgram program;
    shader->VertexProgram(0, &program);
    // With -1 the pass names no vertex program of its own, and the codes and flags describe the
    // one to generate.
    EXPECT_EQ(program.vertexShaderId, -1);
    ASSERT_EQ(program.texCoordCount, 4u);
    EXPECT_EQ(std::vector<uint32_t>(program.texCoordCodes, program.texCoordCodes + 4),
              (std::vector<uint32_t>{0x2228, 0x22B, 0x22C, 0x8001}));
    EXPECT_EQ(program.flags, 0u);  // no stage reads the vertex colour
    Applied a = Apply(context, 6);
    EXPECT_EQ(a.info.stageTextures[3], 0x102);
    EXPECT_EQ(a.info.passFlags, 0x8u | 0x800u | 0x400u);
    // The core must see the material held while its shader exists.
    EXPECT_NE(std::find(m_core.held.begin(), m_core.held.end(), std::make_pair(uint32_t{DDI_TYPE_MATERIAL}, 6u)),
              m_core.held.end());

    // A stage reading the diffuse colour asks the vertex program for it.
    m_core.materials[7].passes = {{Stage(0x1 | 0x10, 0, 0), Closing(0)}};
    // Input bit 0x10 reads the diffuse colour, which turns on flag 1. The four stages above lack
    // that bit and left the flags at 0.
    Dx9ShaderGetOrCreate(context, 7)->VertexProgram(0, &program);
    EXPECT_EQ(program.flags, 1u);
}

TEST_F(Dx9ShaderStageTest, HazeTakesTheBlendModesFogColour) {
    Dx9Context* context = MakeDevice();
    context->hazeEnabled = 1;
    context->hazeColorArgb = 0xFF112233;
    struct Case {
        int32_t mode;
        uint32_t fog;
    } cases[] = {{7, 0xFF112233}, {14, 0xFF7F7F7F}, {13, 0xFFFFFFFF}, {3, 0}, {0, 0xFF112233}};
    uint32_t material = 20;
    for (const Case& c : cases) {
        m_core.materials[material].passes = {{kDx9ShaderStageTextured, Closing(c.mode)}};
        Applied a = Apply(context, material++);
        EXPECT_EQ(context->rsValue[D3DRS_FOGCOLOR], c.fog) << c.mode;
    }
    // The same colour again is not sent.
    m_core.materials[material].passes = {{kDx9ShaderStageTextured, Closing(7)}};
    Applied a = Apply(context, material);
    // The mode 0 case already left 0xFF112233 in place, so applying mode 7 must not send it a
    // second time.
    EXPECT_EQ(std::count(a.renderStates.begin(), a.renderStates.end(), Rs(D3DRS_FOGCOLOR, 0xFF112233)), 0);
}

TEST_F(Dx9ShaderStageTest, PassesCompiledBeforeAnUndeliverableOneStayDrawable) {
    Dx9Context* context = MakeDevice();
    // Pass 1 closes with a program: no stage count serves it.
    GrMatStage programmed = Closing(0);
    // This pass cannot be delivered with any number of stages, so asking again with fewer does not
    // help.
    programmed.pixelProgram = 4;
    m_core.materials[8].passes = {{kDx9ShaderStageTextured, Closing(0)}, {kDx9ShaderStageTextured, programmed}};
    Dx9Shader* shader = Dx9ShaderGetOrCreate(context, 8);
    // Compilation stops at the failing pass and keeps those before it. Pass 0 therefore also
    // reports itself as the last one below, although the material lists two.
    EXPECT_EQ(shader->PassCount(), 1u);
    EXPECT_TRUE(shader->IsReady());
    Dx9PassInfo info{};
    uint32_t last = 0;
    EXPECT_EQ(Dx9ShaderApplyPass(context, 8, 0, &info, &last), 1u);
    EXPECT_EQ(last, 1u);
    Dx9ShaderRelease(context, 8);
    // Dx9ShaderGet looks up without creating, so a null result shows that the release removed the
    // object.
    EXPECT_EQ(Dx9ShaderGet(context, 8), nullptr);
}

}  // namespace

namespace {

// Sets state through a material pass and through direct device calls, then draws once and checks
// that the draw's record holds both.
TEST_F(Dx9ShaderStageTest, ADrawsSnapshotHoldsThePassesStagesSamplersConstantsAndPlanes) {
    Dx9Context* context = MakeDevice();
    m_core.materials[3].passes = {{kDx9ShaderStageTextured, Closing(7)}};
    ASSERT_EQ(Apply(context, 3).result, 1u);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f}, plane[4] = {0, 1, 0, -2};
    ASSERT_EQ(D3d9DeviceSetPixelShaderConstantF(context->device, 2, tint, 1), D3D_OK);
    ASSERT_EQ(D3d9DeviceSetClipPlane(context->device, 1, plane), D3D_OK);
    // Three vertices of four floats, matching the stride of 16 passed to the draw. Their values do
    // not matter, since the test looks at the recorded state.
    const float vertices[3][4] = {};
    ASSERT_EQ(D3d9DeviceBeginScene(context->device), D3D_OK);
    // Taking the draws empties the record, so the count of 1 below covers this draw alone.
    D3d9StandInTakeDraws();
    ASSERT_EQ(D3d9DeviceDrawPrimitiveUP(context->device, D3DPT_TRIANGLELIST, 1, vertices, 16), D3D_OK);
    ASSERT_EQ(D3d9DeviceEndScene(context->device), D3D_OK);
    const std::vector<D3d9DrawRecord> draws = D3d9StandInTakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    const D3d9DrawRecord& d = draws[0];
    // at() throws when a state is missing from the record, so a state that was never captured
    // fails the test instead of reading as 0.
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLORARG2}), 0u);  // the diffuse colour
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_ALPHAOP}), 4u);
    EXPECT_EQ(d.samplerStates.at({0, D3DSAMP_MINFILTER}), 2u);
    EXPECT_EQ(d.renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(d.psConstants.at(2), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(d.clipPlanes.at(1), (std::array<float, 4>{0, 1, 0, -2}));
}

}  // namespace

}  // namespace Dx9ShaderStageTest_cpp
