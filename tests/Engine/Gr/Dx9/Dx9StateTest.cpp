// The state cache over the stand-in device: blocks against the defaults, stage defaults,
// fatal block errors, constant names and user constants, lights, and the registry of
// material shader objects (with a material shader of the test's own).
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/GrLight.h"
#include "Support/Fatal.h"

#include <bit>
#include <cstring>

namespace Dx9StateTest_cpp {

namespace {

using Dx9StateTest = Dx9DevTest;

std::string Dx9StateRs(uint32_t state, uint32_t value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ") = 0x0";
}
std::string Tss(uint32_t stage, uint32_t state, uint32_t value) {
    return "SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(state) + ", " +
           std::to_string(value) + ") = 0x0";
}

// Gives a state's place inside its mask word, not which word it belongs to: D3DRS_CULLMODE (22) is
// bit 22 of the first word, D3DRS_STENCILPASS (55) is bit 23 of the second. The caller must put
// the result into the right word.
constexpr uint32_t Bit(uint32_t state) {
    return 1u << (state % 32);
}

TEST_F(Dx9StateTest, BlocksCallTheDeviceOnlyForStatesThatChange) {
    Dx9Context* context = MakeDevice();
    // A render block is two mask words followed by one value for each set bit, in ascending state
    // order: cull mode 1, alpha reference 63, stencil pass 3. Its length is therefore 2 + 3 = 5.
    const uint32_t full[] = {Bit(D3DRS_CULLMODE) | Bit(D3DRS_ALPHAREF), Bit(D3DRS_STENCILPASS), 1, 63, 3};
    const uint32_t cullOnly[] = {Bit(D3DRS_CULLMODE), 0, 1};
    const uint32_t empty[] = {0, 0};
    struct Step {
        const char* what;
        const uint32_t* block;
        uint32_t length;
        std::vector<std::string> calls;
        uint32_t dirty0, dirty1;
    };
    // The steps build on each other and cannot be reordered. Going from the full block to cullOnly
    // keeps cull mode at 1 without a call and writes the defaults of the two states that drop out,
    // alpha reference 0 and stencil pass 1.
    const Step steps[] = {
        {"the first application", full, 5,
         {Dx9StateRs(D3DRS_CULLMODE, 1), Dx9StateRs(D3DRS_ALPHAREF, 63), Dx9StateRs(D3DRS_STENCILPASS, 3)}, full[0], full[1]},
        {"the same block again", full, 5, {}, full[0], full[1]},
        {"a block keeping one value resets the others", cullOnly, 3,
         {Dx9StateRs(D3DRS_ALPHAREF, 0), Dx9StateRs(D3DRS_STENCILPASS, 1)}, cullOnly[0], 0},
        {"the full block again", full, 5, {Dx9StateRs(D3DRS_ALPHAREF, 63), Dx9StateRs(D3DRS_STENCILPASS, 3)}, full[0], full[1]},
        {"the empty block resets exactly the dirty states", empty, 2,
         {Dx9StateRs(D3DRS_CULLMODE, 3), Dx9StateRs(D3DRS_ALPHAREF, 0), Dx9StateRs(D3DRS_STENCILPASS, 1)}, 0, 0},
        {"and again costs nothing", empty, 2, {}, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Dx9ApplyRenderStateBlock(context, s.length, s.block);
        // Reading the calls also takes them out of the log, so a step is compared with its own
        // calls alone.
        EXPECT_EQ(Calls("SetRenderState"), s.calls);
        EXPECT_EQ(context->rsDirty[0], s.dirty0);
        EXPECT_EQ(context->rsDirty[1], s.dirty1);
    }
    // One state through the cache: a value equal to the current one costs nothing, the
    // default clears the dirty bit.
    Dx9SetRenderState(context, D3DRS_ALPHAFUNC, 4);
    Dx9SetRenderState(context, D3DRS_ALPHAFUNC, 4);
    Dx9SetRenderState(context, D3DRS_ALPHAFUNC, 8);
    // Three sets make two calls, because the repeated 4 is dropped. The last value, 8, is this
    // state's default, so the dirty word ends at 0; the empty block above had already cleared the
    // other bits.
    EXPECT_EQ(Calls("SetRenderState"), (std::vector<std::string>{Dx9StateRs(D3DRS_ALPHAFUNC, 4), Dx9StateRs(D3DRS_ALPHAFUNC, 8)}));
    EXPECT_EQ(context->rsDirty[0], 0u);

    // The blit state: blending from the source's alpha, point filtering, a modulated stage.
    Dx9StateSetBlit(context);
    EXPECT_EQ(D3d9DeviceRenderState(context->device, D3DRS_SRCBLEND), 5u);
    EXPECT_EQ(D3d9DeviceRenderState(context->device, D3DRS_DESTBLEND), 6u);
    EXPECT_EQ(D3d9DeviceRenderState(context->device, D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(D3d9DeviceStageState(context->device, 0, D3DTSS_ALPHAOP), 4u);
    // The whole word is compared, so an extra stage state left dirty by the blit fails here just
    // as a missing one does.
    EXPECT_EQ(context->tssDirty[0], Bit(D3DTSS_COLOROP) | Bit(D3DTSS_COLORARG1) | Bit(D3DTSS_COLORARG2) |
                                        Bit(D3DTSS_ALPHAOP) | Bit(D3DTSS_ALPHAARG1));
}

TEST_F(Dx9StateTest, StageBlocksResetToTheirStagesDefaults) {
    Dx9Context* context = MakeDevice();
    // A reset device has every stage at its column's defaults, each stage on its own
    // coordinate set only where it was left there.
    EXPECT_EQ(D3d9DeviceStageState(context->device, 0, D3DTSS_COLOROP), 4u);
    EXPECT_EQ(D3d9DeviceStageState(context->device, 5, D3DTSS_COLOROP), 1u);
    // A stage block has a single mask word, so its length is 1 plus the set bits: COLOROP (bit 1)
    // takes 7 and TEXCOORDINDEX (bit 11) takes 0, three words in all.
    const uint32_t block[] = {Bit(D3DTSS_COLOROP) | Bit(D3DTSS_TEXCOORDINDEX), 7, 0};
    const uint32_t none[] = {0};
    struct Case {
        uint32_t stage;
        std::vector<std::string> resets;
    };
    // TEXCOORDINDEX goes back to the stage's own number, 3 for stage 3 and 0 for stage 0. Stage 0
    // expects that call even though the block had set the same value, 0.
    const Case cases[] = {
        {3, {Tss(3, D3DTSS_COLOROP, 1), Tss(3, D3DTSS_TEXCOORDINDEX, 3)}},
        {0, {Tss(0, D3DTSS_COLOROP, 4), Tss(0, D3DTSS_TEXCOORDINDEX, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        Dx9ApplyStageBlock(context, c.stage, 3, block);
        // Drops the calls made by applying the block, so that the comparison below sees the resets
        // alone.
        D3d9StandInTakeLog();
        Dx9ApplyStageBlock(context, c.stage, 1, none);
        EXPECT_EQ(Calls("SetTextureStageState"), c.resets);
        EXPECT_EQ(context->tssDirty[c.stage], 0u);
    }
    const uint32_t sampler[] = {Bit(D3DSAMP_MIPFILTER), 2};
    Dx9ApplySamplerBlock(context, 2, 2, sampler);
    Dx9ApplySamplerBlock(context, 2, 1, none);
    // The log is not taken between the two applications, so both calls show up together: sampler
    // 2, state 7 (D3DSAMP_MIPFILTER), first set to 2, then back to its default 0.
    EXPECT_EQ(Calls("SetSamplerState"), (std::vector<std::string>{"SetSamplerState(2, 7, 2) = 0x0",
                                                                   "SetSamplerState(2, 7, 0) = 0x0"}));
}

TEST_F(Dx9StateTest, InconsistentBlocksAndStatesWithoutDefaultsAreFatal) {
    Dx9Context* context = MakeDevice();
    // Two set bits need 2 + 2 = 4 words, but the length given is 3. A length of 1 does not even
    // cover both mask words, which is a check of its own.
    const uint32_t twoBitsOneValue[] = {Bit(D3DRS_CULLMODE) | Bit(D3DRS_FILLMODE), 0, 1};
    const uint32_t oneBitTwoValues[] = {Bit(D3DSAMP_MIPFILTER), 1, 2};
    EXPECT_FATAL(Dx9ApplyRenderStateBlock(context, 3, twoBitsOneValue), "count == 2 + bits");
    EXPECT_FATAL(Dx9ApplyRenderStateBlock(context, 1, twoBitsOneValue), "count >= 2");
    EXPECT_FATAL(Dx9ApplySamplerBlock(context, 0, 3, oneBitTwoValues), "count == 1 + bits");
    EXPECT_FATAL(Dx9ApplyStageBlock(context, 0, 3, oneBitTwoValues), "count == 1 + bits");
    EXPECT_FATAL(Dx9RenderStateDefault(7), "result != NODEF");  // the depth test is not managed
    // An index past its table fails the range check, while 7 above and stage state 12 below lie
    // inside their tables and fail because the entry holds no default.
    EXPECT_FATAL(Dx9RenderStateDefault(64), "index < SHADER_RS_COUNT");
    EXPECT_FATAL(Dx9SamplerStateDefault(32), "index < SHADER_SAMPLER_STATE_COUNT");
    EXPECT_FATAL(Dx9StageStateDefault(1, 12), "result != NODEF");
    // Setting a state looks up its default as well, so a state without one cannot go through the
    // cache at all.
    EXPECT_FATAL(Dx9SetRenderState(context, 9, 1), "result != NODEF");
}

TEST_F(Dx9StateTest, ConstantNamesAndUserConstantsOverridesFirst) {
    struct Name {
        const char* name;
        uint32_t id;
    };
    // 54 comes back for a name outside the built-in set: an unknown one, the bare prefix, one
    // without the prefix, and one that differs just in case (grbones against grBones).
    const Name names[] = {
        {"grProjection", 0},   {"grWorldViewProj", 5}, {"grLightDirDiffuse0", 7}, {"grLightDirDir3", 18},
        {"grLightPtPos7", 38}, {"grTexTrans7", 46},    {"grHazeParams", 52},      {"grBones", 53},
        {"grFoo", 54},         {"gr", 54},             {"myTint", 54},            {"grbones", 54},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(Dx9ConstantIdByName(n.name), n.id);
    }

    Dx9Context* context = MakeDevice();
    m_core.constants = {1, 2, 3, 4, 5, 6, 7, 8};  // user constants 0 and 1 of the device
    // Pairs of constant id and register. Ids from 54 up are user constants, so 54 + 3 is user
    // constant 3. The first pair is built-in constant 5; its register word has 0 in the low half
    // and 4 in the high half, 0x40000, and is kept whole in builtinConstRegs.
    const uint32_t map[] = {5, 0 | 4 << 16, 54 + 0, 10, 54 + 1, 11, 54 + 3, 12, 54 + 7, 13};
    const Dx9ConstOverride overrides[] = {{1, {9, 9, 9, 9}}, {3, {-1, -2, -3, -4}}};
    Dx9ShaderSetUserConstants(context, map, 5, overrides, 2);
    struct Reg {
        uint32_t reg;
        std::vector<float> value;
    };
    const Reg regs[] = {
        {10, {1, 2, 3, 4}},     // the device's value
        {11, {9, 9, 9, 9}},     // the draw's override wins
        {12, {-1, -2, -3, -4}},  // an override beyond the device's constants
        {13, {0, 0, 0, 0}},     // beyond both: untouched
    };
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.reg);
        float v[4];
        D3d9DeviceVertexConstant(context->device, r.reg, v);
        EXPECT_EQ(std::vector<float>(v, v + 4), r.value);
    }
    EXPECT_EQ(context->builtinConstRegs[5], 0x40000);
    EXPECT_EQ(context->builtinConstRegs[0], -1);
    // Registers 10, 11 and 12 take one call each. The built-in pair sends nothing here, and user
    // constant 7 has no value to send.
    EXPECT_EQ(Calls("SetVertexShaderConstantF").size(), 3u);
    // Unchanged values are not sent again.
    Dx9ShaderSetUserConstants(context, map, 5, overrides, 2);
    EXPECT_EQ(Calls("SetVertexShaderConstantF").size(), 0u);
}

TEST_F(Dx9StateTest, ALightKeepsItsColoursInReverseWordOrderWithItsRangeScale) {
    Dx9Context* context = MakeDevice();
    struct Case {
        float range;
        float scale, kept;
    };
    // The scale is 32 divided by the range as given, so 32 / 8 = 4. A range of 1e30 is cut to 1e19
    // when kept, but its scale still comes from 1e30.
    const Case cases[] = {{8.0f, 4.0f, 8.0f}, {1e30f, 32.0f / 1e30f, 1e19f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // Word 0 is the type, 1 to 3 the diffuse colour, 4 to 6 the ambient colour, 7 to 9 the
        // position and 11 the range. A colour sent as 0.1, 0.2, 0.3 is stored as 0.3, 0.2, 0.1
        // with a fourth component of 0.
        const float words[12] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 2, 3, 99, c.range};
        DdiTestCommands cmds;
        auto* light = cmds.Add<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
        light->slot = 4;
        std::memcpy(light->data, words, sizeof(words));
        light->data[0] = GR_LIGHT_OMNI;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        const Dx9Light& l = context->lights[4];
        EXPECT_EQ(l.type, GR_LIGHT_OMNI);
        EXPECT_EQ(std::vector<float>(l.position, l.position + 3), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(std::vector<float>(l.diffuse, l.diffuse + 4), (std::vector<float>{0.3f, 0.2f, 0.1f, 0}));
        EXPECT_EQ(std::vector<float>(l.ambient, l.ambient + 4), (std::vector<float>{0.6f, 0.5f, 0.4f, 0}));
        EXPECT_FLOAT_EQ(l.rangeScale, c.scale);
        EXPECT_EQ(l.range, c.kept);
    }
}

// A material of the test's own: a number of passes, each applying one render block.
class TestShader : public Dx9Shader {
public:
    // The counter belongs to the test and is written from the destructor, so it must outlive the
    // object, even one that lasts until the device is destroyed.
    TestShader(Dx9Context* context, uint32_t id, uint32_t passes, uint32_t* destroyed)
        : Dx9Shader(context, id), m_passes(passes), m_destroyed(destroyed) {}
    ~TestShader() override { ++*m_destroyed; }
    // A pass past the end is refused before the device or info is touched. Otherwise cull mode
    // becomes pass + 1, so the test can read from the device which pass ran last.
    bool ApplyPass(uint32_t pass, Dx9PassInfo* info) override {
        if (pass >= m_passes)
            return false;
        const uint32_t block[] = {Bit(D3DRS_CULLMODE), 0, pass + 1};
        Dx9ApplyRenderStateBlock(m_context, 3, block);
        info->passFlags = SHADER_PASS_ALPHA_ONLY;
        return true;
    }
    uint32_t PassCount() override { return m_passes; }
    void VertexProgram(uint32_t, Dx9VertexProgram*) override {}
    bool IsReady() override { return m_passes != 0; }

private:
    uint32_t m_passes;
    uint32_t* m_destroyed;
};

TEST_F(Dx9StateTest, MaterialObjectsApplyTheirPassesUntilReleased) {
    Dx9Context* context = MakeDevice();
    uint32_t destroyed = 0;
    // Installing hands the object over: the registry deletes it on release or with the device, and
    // the test must not.
    Dx9ShaderInstall(context, new TestShader(context, 70, 2, &destroyed));
    Dx9ShaderInstall(context, new TestShader(context, 3, 0, &destroyed));
    // The array reaches the highest id, 70 + 1 entries; the smaller id 3 fits into it without
    // changing the size.
    EXPECT_EQ(context->shaderArray.size(), 71u);
    struct Case {
        uint32_t id, pass;
        uint32_t applied, last, cull;
    };
    // The last flag is 1 for pass 1, the final one of two. Pass 2 is refused and clears the flag,
    // while the object that is not ready leaves the 7 put there beforehand. After both refusals
    // cull mode is still 2.
    const Case cases[] = {{70, 0, 1, 0, 1}, {70, 1, 1, 1, 2}, {70, 2, 0, 0, 2}, {3, 0, 0, 7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id * 10 + c.pass);
        Dx9PassInfo info;
        uint32_t last = 7;
        EXPECT_EQ(Dx9ShaderApplyPass(context, c.id, c.pass, &info, &last), c.applied);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(D3d9DeviceRenderState(context->device, D3DRS_CULLMODE), c.cull);
    }
    DdiTestCommands release;
    auto* rec = release.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
    rec->type = DDI_TYPE_MATERIAL;
    rec->id = 70;
    // Taken before the second Add, so it is the offset at which that record will start, and its id
    // can be set through it afterwards.
    const size_t second = release.Size();
    release.Add<DdiCmdRelease>(DDI_CMD_RELEASE)->type = DDI_TYPE_MATERIAL;
    release.At<DdiCmdRelease>(second)->id = 500;  // past the array: nothing
    EXPECT_EQ(Run(release), DDI_STATUS_OK);
    EXPECT_EQ(destroyed, 1u);
    EXPECT_EQ(Dx9ShaderGet(context, 70), nullptr);
    // The device's destruction takes the rest.
    Destroy();
    EXPECT_EQ(destroyed, 2u);
}

}  // namespace

}  // namespace Dx9StateTest_cpp
